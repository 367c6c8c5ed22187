#pragma once

#include "units/unit_line_edit.h"

// Temperature field, value in °C, shown with a fixed number of decimals.
class CelsiusLineEdit : public UnitLineEdit {
    Q_OBJECT
  public:
    explicit CelsiusLineEdit(QWidget* parent = nullptr);

    int decimal_places() const { return decimal_places_; }
    // Also shows the present value again with the new number of decimals.
    void set_decimal_places(int decimal_places);

  protected:
    QString format(double value) const override;

  private:
    int decimal_places_ = kTemperatureDecimals;
};
