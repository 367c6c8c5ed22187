#include "gain_states.h"

#include "number_text.h"

namespace {

std::string normalised(std::string_view text) {
    std::string out(trim(text));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

const std::vector<GainState>& gain_states() {
    static const std::vector<GainState> states{{"High", "HI"}, {"Low", "LO"}};
    return states;
}

std::optional<std::string> find_gain_state_by_scpi(std::string_view scpi) {
    const std::string wanted = normalised(scpi);
    for (const auto& state : gain_states())
        if (normalised(state.scpi) == wanted) return state.name;
    return std::nullopt;
}

std::optional<std::string> gain_state_scpi(const std::string& name) {
    for (const auto& state : gain_states())
        if (state.name == name) return state.scpi;
    return std::nullopt;
}
