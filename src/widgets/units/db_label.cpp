#include "units/db_label.h"

#include "unit_text.h"

dBLabel::dBLabel(QWidget* parent) : QLabel(parent) {}

std::optional<double> dBLabel::value() const {
    return parse_quantity(text().toStdString(), Unit::dB);
}

void dBLabel::set_value(std::optional<double> value) {
    if (!value) {
        clear();
        return;
    }
    std::string text = shown_number(*value, Unit::dB);
    text += ' ';
    text += unit_symbol(Unit::dB);
    setText(QString::fromStdString(text));
}
