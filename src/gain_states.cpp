/*
 * Holds the fixed table of gain states and looks names and SCPI values up in it. Matching ignores
 * letter case, and each lookup scans the table in order, returning the first match.
 */
#include "gain_states.h"

#include "names.h"
#include "number_text.h"

const std::vector<GainState>& gain_states() {
    static const std::vector<GainState> states{{"High", "HI"}, {"Low", "LO"}};
    return states;
}

std::optional<std::string> find_gain_state_by_scpi(std::string_view scpi) {
    // Blanks are trimmed only on the SCPI side; names are matched as given.
    const std::string_view wanted = trim(scpi);
    for (const auto& state : gain_states())
        if (same_name(state.scpi, wanted)) return state.name;
    return std::nullopt;
}

const GainState* find_gain_state(std::string_view name) {
    for (const auto& state : gain_states())
        if (same_name(state.name, name)) return &state;
    return nullptr;
}

std::optional<std::string> gain_state_scpi(const std::string& name) {
    if (const GainState* state = find_gain_state(name)) return state->scpi;
    return std::nullopt;
}
