#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

// The named failure kinds of the program. Lower layers throw them and never swallow them;
// every Qt slot catches at its boundary (see controller/guarded.h).

// Where on the bench a failure happened, filled in on its way up by the layers that know: the
// link its address, the message it was sending or waiting on and its answer time-out; the model
// which instrument it was. What no layer knew stays empty.
struct FailureSite {
    std::string instrument;  // "IF generator", "LO generator", "XMU"
    std::string address;     // "127.0.0.1:5025"
    std::string message;     // the SCPI header it failed at, "SOUR1:FREQ:CW" or "MEAS:TEMP1?"
    int timeout_ms = 0;      // for an answer that did not come: how long it was waited for
};

// A failure that can say where it happened. The layers add to the site of the failure they let
// through (catch by reference, fill in, rethrow), so the front ends find the instrument from the
// failure itself, never from its text.
class SitedFailure {
  public:
    const FailureSite& site() const { return site_; }
    FailureSite& site() { return site_; }

  private:
    FailureSite site_;
};

// A problem with an instrument link: refused, unknown host, closed link, write error.
// Carries the system's own message.
class InstrumentError : public std::runtime_error, public SitedFailure {
  public:
    using std::runtime_error::runtime_error;
};

// An answer (or a block, or a connection) that did not come in time. The link stays usable.
class InstrumentTimeout : public InstrumentError {
  public:
    using InstrumentError::InstrumentError;
    InstrumentTimeout(const std::string& message, std::string detail)
        : InstrumentError(message), detail_(std::move(detail)) {}

    // How far the transfer got when it stopped ("incomplete: 3 of 10 bytes"); empty when
    // nothing at all came.
    const std::string& detail() const { return detail_; }

  private:
    std::string detail_;
};

// An instrument that answers nothing: after a time-out, not even the marker query that settles
// the late answer came back. Its next query would wait as long again.
class InstrumentSilent : public InstrumentTimeout {
  public:
    using InstrumentTimeout::InstrumentTimeout;
};

// The peer went away (end of stream, reset): never mistaken for a time-out or an empty answer.
class InstrumentConnectionLost : public InstrumentError {
  public:
    using InstrumentError::InstrumentError;
};

// An IEEE 488.2 block that cannot be framed (bad header, too long, cut short).
class BlockFormatError : public InstrumentError {
  public:
    using InstrumentError::InstrumentError;
};

// A text that should hold a number but does not (an instrument answer, a temperature field...).
class ParseError : public std::runtime_error, public SitedFailure {
  public:
    using std::runtime_error::runtime_error;
};

// An action stopped on the operator's request: Ctrl-C or a termination signal between two
// messages, or the window's Cancel or RF Off (signal number 0), which also breaks off a wait.
class ActionInterrupted : public std::runtime_error {
  public:
    ActionInterrupted(const std::string& message, int signal_number)
        : std::runtime_error(message), signal_number_(signal_number) {}
    int signal_number() const { return signal_number_; }

  private:
    int signal_number_;
};

// What an action writes for its operator (a sweep's rows) could not be written: a full disk, a
// reader that has gone. The action ends there, in the safe state.
class OutputNotWritten : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Levelling the output with a power sensor could not reach the requested level: the sensor
// reads its floor or does not follow the IF level, a step would break a limit, or the steps ran
// out. what() says which, in the operator's words.
class LevellingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A band name missing from a band table, or a key missing from a band definition.
class MissingKeyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A call outside an operation's precondition (a programming error in the caller).
class PreconditionError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// A Touchstone text or file that cannot be read; `what()` gives the reason.
class TouchstoneError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A set-up file that cannot be read: what() names the file, the line and column where the
// fault lies (when it lies in the file) and the reason:
// "bench.yaml: line 4, column 16: port '70000' is not 1 to 65535".
class SetupFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The plain name of a failure's kind, as a person reads it ("InstrumentTimeout",
// "std::runtime_error"), for the descriptions written to standard error.
std::string failure_kind(const std::exception& e);

// A short word for what kind of failure it is, for machine-readable reports and messages:
// "timeout", "connection-lost", "instrument", "block-format", "unreadable-answer",
// "missing-key", "touchstone", "interrupted", "output-not-written", "levelling", "failure" for
// the rest. Never a
// C++ type name.
const char* failure_category(const std::exception& e);

// The failure as the operator reads it: the instrument, its address and the cause in plain
// words when the failure knows where it happened ("XMU 127.0.0.1:5027 did not answer
// MEAS:TEMP1? within 5 s", "IF generator 127.0.0.1:5025 closed the link at SOUR1:FREQ:CW"),
// its own text otherwise.
std::string failure_text(const std::exception& e);
