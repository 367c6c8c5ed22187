#pragma once

#include <optional>

class QCheckBox;

namespace widgets {

// A check box that shows a state read from an instrument (RF on, modulation, IQ swap): ticked,
// clear, or unknown (no value). Unknown is the partially checked look with the tool tip
// "unknown", never a plain clear box that would pass for "off".
void set_read_state(QCheckBox* box, std::optional<bool> state);
// Ticked: fully checked. An unknown box counts as not ticked.
bool is_ticked(const QCheckBox* box);
// The operator's click on an unknown box ticks it, and every later click toggles it between
// ticked and clear: unknown is shown, never chosen.
void follow_operator_clicks(QCheckBox* box);

}  // namespace widgets
