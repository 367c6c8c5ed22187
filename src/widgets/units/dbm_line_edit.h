#pragma once

#include "units/unit_line_edit.h"

// Level field, value in dBm.
class dBmLineEdit : public UnitLineEdit {
    Q_OBJECT
  public:
    explicit dBmLineEdit(QWidget* parent = nullptr) : UnitLineEdit(Unit::dBm, parent) {}
};
