#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "model.h"

// Actions that change the bench, and how one ends when it breaks off. An action whose plan was
// checked whole may still fail while it sends (a time-out, a closed link, an answer that cannot
// be read, the operator's Ctrl-C). Once it has begun to change the bench, a half-set output
// must not stay on: RF goes off on each generator that can still be reached, and the failure
// says so.

// What the safe state reached: the generators whose RF was switched off, and those that could
// not be reached with the reason.
struct SafeState {
    std::vector<std::string> rf_off;                               // "IF generator", ...
    std::vector<std::pair<std::string, std::string>> not_reached;  // name, failure text
};

// Switches RF off on the IF generator, then on the LO generator, each while its link is there;
// a failure on one does not keep the other from being tried. Never throws for an instrument
// failure; no interruption check stops it.
SafeState make_bench_safe(Model& model);

// "RF switched off on the IF generator and the LO generator", "RF switched off on the LO
// generator; the IF generator could not be reached (closed the link)".
// The generator named `failed` (the one whose failure broke the action off) is left out of
// those not reached: its failure is told already.
std::string safe_state_text(const SafeState& state, const std::string& failed = {});

// An action that stopped after it had begun to change the bench; the bench has been made safe.
// what(): "Apply stopped: IF generator 127.0.0.1:5025 closed the link at SOUR1:FREQ:CW; RF
// switched off on the LO generator".
class ActionBrokenOff : public std::runtime_error {
  public:
    ActionBrokenOff(const std::string& action, const std::exception& cause, SafeState safe);

    const std::string& action() const { return action_; }
    // The failure as the operator reads it, and its kind (failure_category).
    const std::string& cause() const { return cause_; }
    const std::string& category() const { return category_; }
    const FailureSite& site() const { return site_; }
    const SafeState& safe_state() const { return safe_; }
    // The cause was an instrument's failure (a link, an answer), not the program's own.
    bool instrument_failure() const { return instrument_failure_; }
    // The signal that interrupted the action, if one did.
    std::optional<int> signal_number() const { return signal_number_; }
    // The plan, checked again during the send, was refused (the converter's temperature moved).
    bool refused() const { return refused_; }

  private:
    std::string action_;
    std::string cause_;
    std::string category_;
    FailureSite site_;
    SafeState safe_;
    bool instrument_failure_ = false;
    bool refused_ = false;
    std::optional<int> signal_number_;
};

// Runs the sends of `action` ("Apply", "IF apply", ...). A failure before the first message
// that changes the bench passes on as it is; a failure after it makes the bench safe and
// becomes ActionBrokenOff.
template <class Send>
void run_action(Model& model, const std::string& action, Send&& send) {
    const std::size_t before = model.writes_sent();
    try {
        std::forward<Send>(send)();
    } catch (const std::exception& e) {
        if (model.writes_sent() == before) throw;
        throw ActionBrokenOff(action, e, make_bench_safe(model));
    }
}

// After the generators or the converter's band were set directly: the output frequency they
// make, when both generators are on and it lies outside the band in use ("Output 118 GHz lies
// outside band 1 (20–24 GHz)"). Reads both RF states, the converter's band and both
// generators' frequencies (an update cycle's reads); no value when the output is off, lies
// inside the band, or the band is not in the table.
std::optional<std::string> output_outside_band(Model& model);
