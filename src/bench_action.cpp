#include "bench_action.h"

#include <functional>

#include "number_text.h"
#include "output_planner.h"

namespace {

// Tries one generator's RF off; a failure is noted, not passed on.
void switch_off(SafeState& state, const char* name, bool connected,
                const std::function<void()>& off) {
    if (!connected) {
        state.not_reached.emplace_back(name, "its link is closed");
        return;
    }
    try {
        off();
        state.rf_off.emplace_back(name);
    } catch (const std::exception& e) {
        state.not_reached.emplace_back(name, failure_text(e));
    }
}

std::string names_text(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "the " : i + 1 == names.size() ? " and the " : ", the ") + names[i];
    return text;
}

}  // namespace

SafeState make_bench_safe(Model& model) {
    SafeState state;
    // The operator's Ctrl-C must not keep RF on: the check that stopped the action stays off
    // while the bench is made safe.
    struct Suspended {
        Model& model;
        std::function<void()> check;
        ~Suspended() { model.set_interruption_check(std::move(check)); }
    } suspended{model, model.interruption_check()};
    model.set_interruption_check(nullptr);
    switch_off(state, "IF generator", model.is_if_connected(), [&] { model.set_if_on(false); });
    switch_off(state, "LO generator", model.is_lo_connected(), [&] { model.set_lo_on(false); });
    return state;
}

std::string safe_state_text(const SafeState& state, const std::string& failed) {
    std::string text;
    if (!state.rf_off.empty()) text = "RF switched off on " + names_text(state.rf_off);
    for (const auto& [name, why] : state.not_reached)
        if (name != failed)  // its own failure is told already
            text += std::string(text.empty() ? "" : "; ") + "RF not switched off on the " + name +
                    " (" + why + ")";
    return text;
}

namespace {

std::string broken_off_text(const std::string& action, const std::exception& failure,
                            const SafeState& safe) {
    const auto* sited = dynamic_cast<const SitedFailure*>(&failure);
    const std::string safe_text = safe_state_text(safe, sited ? sited->site().instrument : "");
    const std::string cause = failure_text(failure);
    return action + " stopped: " + cause + (safe_text.empty() ? "" : "; " + safe_text);
}

}  // namespace

ActionBrokenOff::ActionBrokenOff(const std::string& action, const std::exception& cause,
                                 SafeState safe)
    : std::runtime_error(broken_off_text(action, cause, safe)),
      action_(action),
      cause_(failure_text(cause)),
      category_(failure_category(cause)),
      safe_(std::move(safe)),
      instrument_failure_(dynamic_cast<const InstrumentError*>(&cause) != nullptr) {
    if (const auto* sited = dynamic_cast<const SitedFailure*>(&cause)) site_ = sited->site();
    refused_ = dynamic_cast<const PlanRefusedDuringSend*>(&cause) != nullptr;
    if (const auto* interrupted = dynamic_cast<const ActionInterrupted*>(&cause))
        signal_number_ = interrupted->signal_number();
}

std::optional<std::string> output_outside_band(Model& model) {
    // Without both generators on there is no output to speak of.
    if (!model.output_on()) return std::nullopt;
    const auto band = model.band_in_use();
    if (!band) return std::nullopt;
    const double frequency_Hz = model.output_frequency_Hz();
    const BandDefinition& definition = model.band_table().definition(*band);
    if (frequency_Hz >= definition.rf_min_frequency_Hz() &&
        frequency_Hz <= definition.rf_max_frequency_Hz())
        return std::nullopt;
    return "Output " + number_text(frequency_Hz / kHzPerGHz) + " GHz lies outside band " + *band +
           " (" + definition.rf_min_frequency_GHz().text() + "–" +
           definition.rf_max_frequency_GHz().text() + " GHz)";
}
