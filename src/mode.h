#pragma once

#include <optional>
#include <string>
#include <vector>

// Control mode of the bench.
enum class Mode {
    LOCKED,  // "Output Control": the program plans generators and converter for an output
    IF_LO,   // "IF, LO Control": the operator drives the generators directly
};

// The text shown for a mode.
std::string to_text(Mode mode);
// The texts of all modes, in declaration order.
std::vector<std::string> mode_str_list();
// The mode whose text equals `text` exactly (case and blanks count), or no value.
std::optional<Mode> mode_from_str(const std::string& text);

// Indexes of the main window's tab pages.
enum class Tabs : int {
    CONNECT = 0,      // "Remote Access"
    CALIBRATION = 1,  // "Calibration"
    CONTROLS = 2,     // "Controls"
    SWEEP = 3,        // "Sweep"
    INFO = 4,         // "XMU Info"
    HELP = 5,         // "Help"
    PLOTS = 6,        // "Plots"
};

constexpr int to_int(Tabs tab) {
    return static_cast<int>(tab);
}
