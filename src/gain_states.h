#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The converter's gain states: what the operator picks and what the converter's SCPI takes.
struct GainState {
    std::string name;
    std::string scpi;
};

// {"High", "HI"}, {"Low", "LO"}, in this order.
const std::vector<GainState>& gain_states();

// The gain-state name for an SCPI value, blanks and line ends around it and letter case
// ignored; no value when none matches.
std::optional<std::string> find_gain_state_by_scpi(std::string_view scpi);

// The gain state of a name, letter case ignored ("low" is "Low"); null for an unknown name.
const GainState* find_gain_state(std::string_view name);

// The SCPI value of a gain-state name, letter case ignored; no value for an unknown name.
std::optional<std::string> gain_state_scpi(const std::string& name);
