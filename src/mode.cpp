/*
 * Maps each control mode to the text shown for it and back, the text itself serving as the key.
 */
#include "mode.h"

std::string to_text(Mode mode) {
    switch (mode) {
        case Mode::LOCKED:
            return "Output Control";
        case Mode::IF_LO:
            return "IF, LO Control";
    }
    return {};
}

std::vector<std::string> mode_str_list() {
    return {to_text(Mode::LOCKED), to_text(Mode::IF_LO)};
}

std::optional<Mode> mode_from_str(const std::string& text) {
    for (Mode mode : {Mode::LOCKED, Mode::IF_LO})
        if (to_text(mode) == text) return mode;
    return std::nullopt;
}
