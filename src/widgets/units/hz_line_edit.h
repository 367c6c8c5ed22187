#pragma once

#include "units/unit_line_edit.h"

// Frequency field, value in Hz.
class HzLineEdit : public UnitLineEdit {
    Q_OBJECT
  public:
    explicit HzLineEdit(QWidget* parent = nullptr) : UnitLineEdit(Unit::Hz, parent) {}
};
