#pragma once

#include "unit_text.h"

#include <QLineEdit>
#include <QString>
#include <optional>

// A line edit holding a number in one unit (see unit_text.h for what it reads and shows).
// hasAcceptableInput() is true only while the text reads as a number in the unit; while
// it does not, the dynamic property "acceptable" is false (acceptable_state.h).
class UnitLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit UnitLineEdit(Unit unit, QWidget* parent = nullptr);

    Unit unit() const { return unit_; }

    // The number the text shows, or no value for an empty or unreadable text. A number set by
    // set_value() comes back exactly, not as its rounded text, until the text changes.
    std::optional<double> value() const;
    // Shows the number in the unit; no value empties the field.
    void set_value(std::optional<double> value);

  protected:
    // The text shown for a number.
    virtual QString format(double value) const;

  private:
    Unit unit_;
    // The number last set by the program and the text it was shown as.
    std::optional<double> exact_;
    QString exact_text_;
};
