#include "units/unit_line_edit.h"

#include "units/acceptable_state.h"

#include <QValidator>

namespace {

// Lets every text be typed; only a number in the unit is acceptable.
class UnitValidator : public QValidator {
  public:
    UnitValidator(Unit unit, QObject* parent) : QValidator(parent), unit_(unit) {}

    State validate(QString& input, int&) const override {
        return parse_quantity(input.toStdString(), unit_) ? Acceptable : Intermediate;
    }

  private:
    Unit unit_;
};

}  // namespace

UnitLineEdit::UnitLineEdit(Unit unit, QWidget* parent) : QLineEdit(parent), unit_(unit) {
    setValidator(new UnitValidator(unit, this));
    track_acceptable_input(this);
    // Any edit by the operator, even one that ends on the same text, makes the text the value.
    connect(this, &QLineEdit::textEdited, this, [this] { exact_.reset(); });
}

std::optional<double> UnitLineEdit::value() const {
    if (exact_ && text() == exact_text_) return exact_;
    return parse_quantity(text().toStdString(), unit_);
}

void UnitLineEdit::set_value(std::optional<double> value) {
    setText(value ? format(*value) : QString());
    exact_ = value;
    exact_text_ = text();
}

QString UnitLineEdit::format(double value) const {
    return QString::fromStdString(shown_quantity(value, unit_));
}
