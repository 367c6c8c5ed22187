/*
 * A label that shows a dB value as text and reads it back by parsing that text; no value empties
 * it.
 */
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
    setText(QString::fromStdString(shown_quantity(*value, Unit::dB)));
}
