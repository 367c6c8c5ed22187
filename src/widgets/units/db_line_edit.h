#pragma once

#include "units/unit_line_edit.h"

// Gain or loss field, value in dB.
class dBLineEdit : public UnitLineEdit {
    Q_OBJECT
  public:
    explicit dBLineEdit(QWidget* parent = nullptr) : UnitLineEdit(Unit::dB, parent) {}
};
