#pragma once

#include <QByteArray>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "simulated/scpi_message.h"

namespace simulated {

// A program unit the instrument refuses: the code and text its error queue reports
// ("-222,\"Data out of range\"").
class ScpiError : public std::runtime_error {
  public:
    ScpiError(int code, const char* text) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

// One program unit of a message: "SOUR:FREQ 1 GHz" in "SOUR:FREQ 1 GHz;POW -10".
struct ProgramUnit {
    std::string header;                   // as written, without the "?": ":SOUR1:FREQ", "*ESE"
    bool query = false;                   // the header ends in "?"
    std::string argument;                 // everything after the blank that ends the header
    std::vector<std::string> parameters;  // the argument split at commas, each trimmed
    std::optional<QByteArray> block;      // the block data that end the message's last unit
};

// The units of a message's text, split at the semicolons outside quoted strings; the message's
// block goes with the last one. Blank units are left out. ScpiError -102 for a quoted string
// that never ends.
std::vector<ProgramUnit> program_units(const ScpiMessage& message);

// One header node as written: "SOUR1" is the name "SOUR" with the suffix 1.
struct WrittenNode {
    std::string name;  // upper-cased
    std::optional<int> suffix;
};

// The nodes a unit's header names, and the path the next unit of the message starts from: a
// leading ":" starts at the root, otherwise the header goes on from `path`; afterwards `path`
// is every node written but the last. A common command ("*RST") leaves `path` alone and gives
// no nodes. ScpiError -102 for a header that is not one (an empty node, a stray character).
std::vector<WrittenNode> header_nodes(std::string_view header, std::vector<WrittenNode>& path);

// A command's header as a command table writes it: "[SOURce1]:FREQuency[:CW]". The capitals are
// the short form and the whole word the long form (either is accepted, in any case); a node in
// brackets may be left out; a number after the word is the suffix that node must carry, and a
// node written without one has the suffix 1. "*RST" and the like are common commands.
class HeaderPattern {
  public:
    explicit HeaderPattern(std::string_view pattern);

    bool common() const { return !common_.empty(); }
    // Whether a common command's header as written ("*rst") is this one.
    bool matches_common(std::string_view written) const;
    // Whether the nodes as written name this header.
    bool matches(const std::vector<WrittenNode>& written) const;

  private:
    struct Node {
        std::string short_form;
        std::string long_form;
        int suffix = 1;
        bool optional = false;
    };
    bool matches_from(std::size_t node, const std::vector<WrittenNode>& written,
                      std::size_t at) const;

    std::string common_;  // upper-cased, for a common command
    std::vector<Node> nodes_;
};

// The unit a numeric parameter is given in.
enum class ScpiUnit {
    none,   // a plain number
    hertz,  // "HZ" with a multiplier ("KHZ", "MHZ" and "MAHZ" mega, "GHZ", ...)
    dBm,    // "DBM"; "DBW", and "W" with a multiplier ("MW" milliwatt), turned into dBm
};

struct Range {
    double min = 0.0;
    double max = 0.0;
    bool contains(double value) const { return value >= min && value <= max; }
};

// A numeric parameter: a decimal number with an optional suffix of `unit`, blanks allowed
// between them, MINimum / MAXimum of `range`, or DEFault, the setting's `default_value`. The
// value is in hertz or dBm. ScpiError -104 for what is no number, -131 for a suffix not of
// `unit`, -224 for MIN or MAX without a range or DEFault without a default, -222 for a value
// beyond `range` or beyond any double.
double numeric_value(std::string_view text, ScpiUnit unit, const std::optional<Range>& range,
                     const std::optional<double>& default_value = std::nullopt);

// A boolean parameter: ON or OFF in any case, or a number (true when it rounds to anything but
// 0). ScpiError -224 otherwise.
bool boolean_value(std::string_view text);

// A character parameter that must be one of `choices` (in any case): that choice as the table
// writes it. ScpiError -222 when it is none of them.
const std::string& choice_value(std::string_view text, const std::vector<std::string>& choices);

// Letters upper-cased (ASCII only).
std::string upper(std::string_view text);

}  // namespace simulated
