#pragma once

// What xmu-ctl's commands share to tell their outcome: the failures a command ends with, and the
// document nodes that tell them.

#include <exception>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "bench_connection.h"
#include "cli/document.h"
#include "errors.h"
#include "output_planner.h"

struct SafeState;

namespace cli {

// A request that a check refused; nothing was set.
struct Refused {
    Refusal refusal;
};

// A failure of the bench: which instrument, at which address, and what went wrong.
struct BenchFailure {
    std::optional<BenchInstrument> instrument;
    std::string address;
    std::string message;  // as the window shows it, or the failure's own text
    std::string kind;     // failure_kind() of what failed underneath, or a name of its own
    std::string reason;   // its text, or ""
};

// A usage problem found only when the command runs (no address to use).
struct UsageProblem {
    std::string message;
};

// Sweep points that did not take their values (told in their rows).
struct NotTaken {};

std::string lower(const char* text);

// As failures name them, the converter said in full for a reader of standard error.
const char* instrument_name(BenchInstrument instrument);

// Throws Refused for a refusal.
void refuse_if(const std::optional<Refusal>& refusal);

// Warnings of an action that was done: "Output 118 GHz lies outside band 1 (20–24 GHz)".
void add_warning(Node& doc, const std::string& warning);

// A warning in the document and on standard error.
void warn(Node& doc, std::ostream& err, const std::vector<std::string>& warnings);

Node error_node(const std::string& kind, const std::optional<BenchInstrument>& instrument,
                const std::string& address, const std::string& message, const std::string& reason);

// A usage error, as a line of a session tells it: {"kind": "usage", "message": ..., the rest
// null}.
Node usage_error_node(const std::string& message);

// The instrument a failure happened at, as the failure itself says.
std::optional<BenchInstrument> instrument_of(const FailureSite& site);

// Where a failure happened, as the failure itself says; an empty site when it does not know.
FailureSite site_of(const std::exception& e);

// The safe state generator by generator: "rf_switched_off" (read back off), "not_confirmed"
// (off sent, not read back off) and "not_reached" (RF state unknown).
Node safe_state_node(const SafeState& safe);

}  // namespace cli
