#pragma once

#include <initializer_list>

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace widgets {

// The enabling rule of the IF and LO settings panels: every input enabled while the panel is
// usable (enabled, "IF, LO Control") with "RF On" checked; while usable with "RF On" unchecked
// only "RF On" and "Apply"; otherwise none. Each input is set explicitly.
void enable_generator_inputs(std::initializer_list<QWidget*> inputs, bool usable, bool rf_on,
                             QWidget* on, QWidget* apply);

// Return in any of `fields` clicks `apply`, as the operator would (nothing while it is disabled).
void apply_on_return(std::initializer_list<QLineEdit*> fields, QAbstractButton* apply);

}  // namespace widgets
