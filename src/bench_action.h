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

// What the safe state reached, generator by generator, each in one of three states:
// - off, read back: "OUTP:STAT 0" went out and the generator reads RF off;
// - off sent, not confirmed: the message went out but the read-back failed or still reads on;
// - unreachable, RF state unknown: no link, or the message could not be sent.
// A generator is never called off unless it was read back off.
struct SafeState {
    std::vector<std::string> rf_off;                                 // "IF generator", ...
    std::vector<std::pair<std::string, std::string>> not_confirmed;  // name, why
    std::vector<std::pair<std::string, std::string>> not_reached;    // name, failure text

    // Every generator read back off.
    bool confirmed() const { return not_confirmed.empty() && not_reached.empty(); }
};

// The bench's safe state: "OUTP:STAT 0" to each generator whose link is open, written at once
// (no pending answer or resynchronisation is waited for), then each generator's RF state read
// back, bounded by its link's time-out. A failure on one never keeps the other from being
// tried. Never throws for an instrument failure; no interruption check stops it.
SafeState make_bench_safe(Model& model);

// The safe state again for each generator it left unconfirmed or unreachable, over a second
// connection to its address (Model::switch_rf_off_over_second_link()): one read back off there
// counts as switched off. Where there is none to be had, the generator stays as it was.
SafeState switch_off_over_second_links(Model& model, SafeState state);

// Every generator by its state: "RF switched off on the IF generator and the LO generator
// (read back)", "RF off sent to the LO generator, not confirmed (no answer to OUTP:STAT? within
// 5 s)", "the IF generator could not be reached, RF state unknown (closed the link)". The
// generator named `failed` (the one whose failure broke the action off) is named without its
// reason: that failure is told already.
std::string safe_state_text(const SafeState& state, const std::string& failed = {});

// The values an action wrote did not all read back as sent; what() lists them.
class NotTakenError : public std::runtime_error {
  public:
    explicit NotTakenError(std::vector<std::string> mismatches);
    const std::vector<std::string>& mismatches() const { return mismatches_; }

  private:
    std::vector<std::string> mismatches_;
};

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
    // What the action wrote for its operator could not be written (OutputNotWritten).
    bool output_lost() const { return output_lost_; }
    // Values the read-back found not taken (empty when that was not the cause).
    const std::vector<std::string>& not_taken() const { return not_taken_; }

  private:
    std::string action_;
    std::string cause_;
    std::string category_;
    FailureSite site_;
    SafeState safe_;
    bool instrument_failure_ = false;
    bool refused_ = false;
    bool output_lost_ = false;
    std::vector<std::string> not_taken_;
    std::optional<int> signal_number_;
};

// The one place that decides how an action ends, for every front end (the window, xmu-ctl):
// an action, or a run of actions (a sweep, a correction fill, a session), knows from its start
// whether it has changed the bench. A failure that ends it before its first message that
// changes the bench passes on as it is: the bench is as it was. From that message on, any
// failure (a link, an answer, a value not taken, a refusal found late, an interruption, output
// that cannot be written) makes the bench safe and becomes ActionBrokenOff. A run nested in
// another (each sweep point, each point of a correction) that broke off has made the bench safe
// already: its ActionBrokenOff passes on as it is.
class BenchRun {
  public:
    BenchRun(Model& model, std::string action);
    ~BenchRun();
    BenchRun(const BenchRun&) = delete;
    BenchRun& operator=(const BenchRun&) = delete;

    const std::string& action() const { return action_; }
    // A message that changes the bench has gone out since the run began.
    bool changed_bench() const;
    // Call within a catch block: ends the run on the exception being handled, by the rule
    // above. Never returns.
    [[noreturn]] void fail() const;
    // The run's own end in the safe state (Stop, the end of a session): RF off on each
    // generator that can be reached, read back, when the run changed the bench; an empty state
    // when it did not.
    SafeState end_safely() const;

  private:
    Model& model_;
    std::string action_;
    std::size_t writes_at_start_;
};

// RF Off, the operator's own: "OUTP:STAT 0" to every generator with an open link, read back,
// whatever runs and whatever it wrote; a generator its own link could not switch off is tried
// over a second connection. Never throws for an instrument failure.
SafeState switch_rf_off(Model& model);

// Runs `action` ("Apply", "IF apply", ...): its sends, then the read-back of every value they
// wrote (Model::confirm_writes()); the action is done only when each reads back as sent. It
// ends by the rule of BenchRun.
//
// `then` (what the front end shows next: the panels, a status) runs within the read-back's
// update cycle, so it reuses what the read-back asked, and counts as part of the action: a
// front end never ends an action in failure with RF left on. An interruption (Cancel, RF Off,
// a closed window, Ctrl-C) that came while `then` ran breaks the action off too, even where
// `then` itself caught the failed reads it caused.
template <class Send, class Then>
void run_action(Model& model, const std::string& action, Send&& send, Then&& then) {
    const BenchRun run(model, action);
    try {
        const std::size_t before = model.writes_sent();
        std::forward<Send>(send)();
        Model::UpdateCycle cycle(model);
        if (model.writes_sent() != before) {
            auto mismatches = model.confirm_writes();
            if (!mismatches.empty()) throw NotTakenError(std::move(mismatches));
            if (const auto& check = model.interruption_check()) check();
        }
        std::forward<Then>(then)();
        if (run.changed_bench())
            if (const auto& check = model.interruption_check()) check();
    } catch (...) {
        run.fail();
    }
}

template <class Send>
void run_action(Model& model, const std::string& action, Send&& send) {
    run_action(model, action, std::forward<Send>(send), [] {});
}

// After the generators or the converter's band were set directly: the output frequency they
// make, when both generators are on and it lies outside the band in use ("Output 118 GHz lies
// outside band 1 (20–24 GHz)"). Reads both RF states, the converter's band and both
// generators' frequencies (an update cycle's reads); no value when the output is off, lies
// inside the band, or the band is not in the table.
std::optional<std::string> output_outside_band(Model& model);
