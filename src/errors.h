#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

// The named failure kinds of the program. Lower layers throw them and never swallow them;
// every Qt slot catches at its boundary (see controller/guarded.h).

// A problem with an instrument link: refused, unknown host, closed link, write error.
// Carries the system's own message.
class InstrumentError : public std::runtime_error {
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
class ParseError : public std::runtime_error {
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

// The plain name of a failure's kind, as a person reads it ("InstrumentTimeout",
// "std::runtime_error"), for the descriptions written to standard error.
std::string failure_kind(const std::exception& e);
