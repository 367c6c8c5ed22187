#include "bench_action.h"

#include <algorithm>
#include <functional>

#include "number_text.h"
#include "output_planner.h"

namespace {

std::string names_text(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "the " : i + 1 == names.size() ? " and the " : ", the ") + names[i];
    return text;
}

// RF off to one generator at once; false (and noted) when it cannot be sent.
bool send_off(Model& model, SafeState& state, BenchInstrument generator) {
    const std::string name = bench_instrument_name(generator);
    if (!model.is_connected(generator)) {
        state.not_reached.emplace_back(name, "its link is closed");
        return false;
    }
    try {
        model.switch_rf_off_now(generator);
        return true;
    } catch (const std::exception& e) {
        state.not_reached.emplace_back(name, failure_text(e));
        return false;
    }
}

// The RF state of a generator it was sent to, read back and noted.
void read_back_off(Model& model, SafeState& state, BenchInstrument generator) {
    const std::string name = bench_instrument_name(generator);
    // One that did not answer in this action is not waited on a second time.
    if (const auto silent = model.silent_failure(generator)) {
        state.not_confirmed.emplace_back(name, *silent);
        return;
    }
    try {
        if (!model.read_rf_on(generator)) {
            state.rf_off.push_back(name);
            return;
        }
        state.not_confirmed.emplace_back(name, "it still reads RF on");
    } catch (const std::exception& e) {
        state.not_confirmed.emplace_back(name, failure_text(e));
    }
}

}  // namespace

SafeState make_bench_safe(Model& model) {
    SafeState state;
    // The operator's Ctrl-C must not keep RF off from going out: the check that stopped the
    // action stays off while the bench is made safe.
    struct Suspended {
        Model& model;
        std::function<void()> check;
        ~Suspended() { model.set_interruption_check(std::move(check)); }
    } suspended{model, model.interruption_check()};
    model.set_interruption_check(nullptr);
    // Both messages go out before either is read back: a silent IF generator does not hold
    // the LO generator's RF on for its time-out.
    std::vector<BenchInstrument> sent;
    for (const auto generator : {BenchInstrument::IF, BenchInstrument::LO})
        if (send_off(model, state, generator)) sent.push_back(generator);
    for (const auto generator : sent) read_back_off(model, state, generator);
    return state;
}

SafeState switch_off_over_second_links(Model& model, SafeState state) {
    const auto retry = [&](std::vector<std::pair<std::string, std::string>>& left) {
        for (auto it = left.begin(); it != left.end();) {
            const auto generator = it->first == bench_instrument_name(BenchInstrument::IF)
                                       ? BenchInstrument::IF
                                       : BenchInstrument::LO;
            bool off = false;
            try {
                off = model.switch_rf_off_over_second_link(generator);
            } catch (const std::exception&) {
                // No second connection: the generator stays as the first attempt left it.
            }
            if (!off) {
                ++it;
                continue;
            }
            state.rf_off.push_back(it->first);
            it = left.erase(it);
        }
    };
    retry(state.not_confirmed);
    retry(state.not_reached);
    // Named in the bench's order, the IF generator first.
    std::stable_sort(state.rf_off.begin(), state.rf_off.end(), [](const auto& a, const auto&) {
        return a == bench_instrument_name(BenchInstrument::IF);
    });
    return state;
}

std::string safe_state_text(const SafeState& state, const std::string& failed) {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    const auto reason = [&](const std::string& name, const std::string& why) {
        return name == failed || why.empty() ? std::string() : " (" + why + ")";
    };
    if (!state.rf_off.empty())
        add("RF switched off on " + names_text(state.rf_off) + " (read back)");
    for (const auto& [name, why] : state.not_confirmed)
        add("RF off sent to the " + name + ", not confirmed" + reason(name, why));
    for (const auto& [name, why] : state.not_reached)
        add("the " + name + " could not be reached, RF state unknown" + reason(name, why));
    return text;
}

namespace {

std::string not_taken_text(const std::vector<std::string>& mismatches) {
    std::string text;
    for (const auto& mismatch : mismatches) text += (text.empty() ? "" : "; ") + mismatch;
    return text;
}

}  // namespace

NotTakenError::NotTakenError(std::vector<std::string> mismatches)
    : std::runtime_error(not_taken_text(mismatches)), mismatches_(std::move(mismatches)) {}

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
    output_lost_ = dynamic_cast<const OutputNotWritten*>(&cause) != nullptr;
    // The output that could not be levelled is the bench's failure, as an instrument's is.
    if (dynamic_cast<const LevellingError*>(&cause)) instrument_failure_ = true;
    if (const auto* not_taken = dynamic_cast<const NotTakenError*>(&cause)) {
        not_taken_ = not_taken->mismatches();
        // An instrument that did not take a value is the instrument's failure.
        instrument_failure_ = true;
        category_ = "not-taken";
    }
    if (const auto* interrupted = dynamic_cast<const ActionInterrupted*>(&cause))
        if (interrupted->signal_number() != 0) signal_number_ = interrupted->signal_number();
}

BenchRun::BenchRun(Model& model, std::string action)
    : model_(model), action_(std::move(action)), writes_at_start_(model.writes_sent()) {
    model_.begin_action();
}

BenchRun::~BenchRun() {
    model_.end_action();
}

bool BenchRun::changed_bench() const {
    return model_.writes_sent() != writes_at_start_;
}

void BenchRun::fail() const {
    const std::exception_ptr failure = std::current_exception();
    if (!failure) throw PreconditionError("BenchRun::fail() outside a catch block");
    try {
        std::rethrow_exception(failure);
    } catch (const ActionBrokenOff&) {
        throw;  // made safe where it broke off
    } catch (const std::exception& e) {
        if (!changed_bench()) throw;
        throw ActionBrokenOff(action_, e, make_bench_safe(model_));
    }
}

SafeState BenchRun::end_safely() const {
    if (!changed_bench()) return {};
    return make_bench_safe(model_);
}

SafeState switch_rf_off(Model& model) {
    return switch_off_over_second_links(model, make_bench_safe(model));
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
