#include "widgets/generator_panel.h"

#include <QAbstractButton>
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

void apply_on_return(std::initializer_list<QLineEdit*> fields, QAbstractButton* apply) {
    for (QLineEdit* field : fields)
        QObject::connect(field, &QLineEdit::returnPressed, apply, &QAbstractButton::click);
}

}  // namespace widgets
