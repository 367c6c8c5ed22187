/*
 * A Celsius field whose text carries a fixed number of decimals; changing that number shows the
 * present value again in the new format.
 */
#include "units/celsius_line_edit.h"

CelsiusLineEdit::CelsiusLineEdit(QWidget* parent) : UnitLineEdit(Unit::Celsius, parent) {}

void CelsiusLineEdit::set_decimal_places(int decimal_places) {
    const auto shown = value();
    // A negative count is taken as 0.
    decimal_places_ = decimal_places < 0 ? 0 : decimal_places;
    if (shown) set_value(shown);
}

QString CelsiusLineEdit::format(double value) const {
    std::string text = format_decimals(value, decimal_places_, false);
    text += ' ';
    text += unit_symbol(Unit::Celsius);
    return QString::fromStdString(text);
}
