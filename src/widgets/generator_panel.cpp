#include "widgets/generator_panel.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace widgets {

void enable_generator_inputs(std::initializer_list<QWidget*> inputs, bool usable, bool rf_on,
                             QWidget* on, QWidget* apply) {
    const bool all = usable && rf_on;
    for (QWidget* input : inputs) input->setEnabled(all);
    if (usable && !all) {
        on->setEnabled(true);
        apply->setEnabled(true);
    }
}

namespace {

// Presses the button on Return or Enter in a field it watches. QLineEdit's own returnPressed
// stays silent while the text is not acceptable, and that is just when the operator must be
// told why nothing is applied.
class ReturnPresses : public QObject {
  public:
    explicit ReturnPresses(QAbstractButton* button) : QObject(button), button_(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        button_->click();  // nothing while the button is disabled
        return true;
    }

  private:
    QAbstractButton* button_;
};

}  // namespace

void apply_on_return(std::initializer_list<QLineEdit*> fields, QAbstractButton* apply) {
    auto* presses = new ReturnPresses(apply);
    for (QLineEdit* field : fields) field->installEventFilter(presses);
}

}  // namespace widgets
