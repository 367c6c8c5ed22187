/*
 * Parses SCPI program messages for the simulated instruments. A message is split into
 * semicolon-separated program units, and each header is resolved into nodes against the current
 * compound path. Those nodes are matched against command-table patterns with optional nodes and
 * short or long forms. Parameter text is converted to numbers, booleans or choices. Errors are
 * thrown as ScpiError with a SCPI error number, and header_nodes both reads and updates the
 * caller's path, so the units of a message must be resolved in order.
 */
#include "simulated/scpi_parser.h"

#include <cmath>

#include "number_text.h"

namespace simulated {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// `text` cut at each `separator` outside quoted strings and parentheses ("(@1,2)" is one
// piece). ScpiError -102 for a quoted string that never ends.
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    char quote = 0;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;  // a doubled quote closes and opens again
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A stray ")" without its "(" is ignored rather than making depth negative.
            if (depth > 0) --depth;
        } else if (c == separator && depth == 0) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (quote) throw ScpiError(-102, "Syntax error");
    // The last piece is always added, so "A;" gives "A" and an empty piece, and empty text gives
    // one empty piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

ProgramUnit make_unit(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    ProgramUnit unit;
    std::size_t end = 0;
    while (end < text.size() && !is_blank(text[end])) ++end;
    unit.header = std::string(text.substr(0, end));
    if (!unit.header.empty() && unit.header.back() == '?') {
        unit.query = true;
        unit.header.pop_back();
    }
    if (end < text.size()) {
        unit.argument = std::string(text.substr(end + 1));
        // An all-blank argument gives no parameters rather than one empty one.
        if (!trim(unit.argument).empty())
            for (const std::string_view piece : split_outside_quotes(unit.argument, ','))
                unit.parameters.emplace_back(trim(piece));
    }
    return unit;
}

// The multiplier that a suffix's prefix stands for ("K" 1e3, "M" milli, "MA" mega, ...).
std::optional<double> multiplier(std::string_view prefix) {
    struct Prefix {
        const char* name;
        double factor;
    };
    static constexpr Prefix prefixes[] = {
        {"", 1.0},    {"EX", 1e18}, {"PE", 1e15}, {"T", 1e12}, {"G", 1e9},
        {"MA", 1e6},  {"K", 1e3},   {"M", 1e-3},  {"U", 1e-6}, {"N", 1e-9},
        {"P", 1e-12}, {"F", 1e-15}, {"A", 1e-18},
    };
    for (const Prefix& p : prefixes)
        if (prefix == p.name) return p.factor;
    return std::nullopt;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The value of `number` given with `suffix` (upper-cased, not empty), in the unit's own terms.
double with_suffix(double number, const std::string& suffix, ScpiUnit unit) {
    const ScpiError invalid(-131, "Invalid suffix");
    switch (unit) {
        case ScpiUnit::none:
            throw invalid;
        case ScpiUnit::hertz: {
            if (suffix == "MHZ") return number * 1e6;  // mega, by the standard's own exception
            if (!ends_with(suffix, "HZ")) throw invalid;
            // The text before "HZ" must be a known prefix: "KHZ" multiplies by 1e3, while "XHZ"
            // throws -131.
            const auto factor = multiplier(std::string_view(suffix).substr(0, suffix.size() - 2));
            if (!factor) throw invalid;
            return number * *factor;
        }
        case ScpiUnit::dBm: {
            if (suffix == "DBM") return number;
            // dBW is dBm shifted by 30 dB, because 1 W is 1000 mW.
            if (suffix == "DBW") return number + 30.0;
            if (!ends_with(suffix, "W")) throw invalid;
            const auto factor = multiplier(std::string_view(suffix).substr(0, suffix.size() - 1));
            if (!factor) throw invalid;
            // Power suffixes become watts and then dBm: "2MW" is 2e-3 W, which is 10·log10(2) ≈
            // 3.01 dBm.
            const double watts = number * *factor;
            // log10 needs a positive power; the negated test also rejects zero, negative and NaN
            // watts.
            if (!(watts > 0.0)) throw ScpiError(-222, "Data out of range");
            return 10.0 * std::log10(watts / 1e-3);
        }
    }
    throw invalid;
}

// The length of the decimal number that `text` begins with (0 when it begins with none).
std::size_t number_length(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    // At least one digit is needed on either side of the point: ".5" and "5." count, "+." does
    // not.
    if (digits == 0) return 0;
    // The exponent is taken only when a digit follows "E" and its sign; in "5E" or "5E+" the
    // number stops before the "E".
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && is_digit(text[j])) {
            while (j < text.size() && is_digit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

}  // namespace

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::vector<ProgramUnit> program_units(const ScpiMessage& message) {
    std::vector<ProgramUnit> units;
    for (const std::string_view piece : split_outside_quotes(message.text, ';')) {
        // Empty units, as in "A;;B" or after a final ";", are skipped.
        if (trim(piece).empty()) continue;
        units.push_back(make_unit(piece));
    }
    // The block is given to the last unit, since a block ends the message text.
    if (message.block && !units.empty()) units.back().block = message.block;
    return units;
}

std::vector<WrittenNode> header_nodes(std::string_view header, std::vector<WrittenNode>& path) {
    const ScpiError syntax(-102, "Syntax error");
    // Common commands such as "*RST" have no nodes and leave the path unchanged.
    if (!header.empty() && header.front() == '*') return {};
    std::vector<WrittenNode> nodes;
    // A leading ":" starts from the root; otherwise the nodes continue from the path left by the
    // previous unit.
    if (!header.empty() && header.front() == ':')
        header.remove_prefix(1);
    else
        nodes = path;
    if (header.empty()) throw syntax;
    std::size_t start = 0;
    // A header ending in ":" runs the loop once more with an empty word, which throws a syntax
    // error.
    while (start <= header.size()) {
        std::size_t end = header.find(':', start);
        if (end == std::string_view::npos) end = header.size();
        std::string_view word = header.substr(start, end - start);
        if (word.empty() || !is_letter(word.front())) throw syntax;
        std::size_t name_end = word.size();
        while (name_end > 0 && is_digit(word[name_end - 1])) --name_end;
        WrittenNode node;
        node.name = upper(word.substr(0, name_end));
        for (const char c : node.name)
            if (!is_letter(c) && !is_digit(c) && c != '_') throw syntax;
        if (name_end < word.size()) {
            const auto suffix = parse_integer(word.substr(name_end));
            if (!suffix || *suffix > 1000000) throw ScpiError(-114, "Header suffix out of range");
            node.suffix = static_cast<int>(*suffix);
        }
        nodes.push_back(std::move(node));
        start = end + 1;
    }
    // The path becomes every node but the last, so in "SOUR1:FREQ 5;POW 3" the second unit reads
    // as SOUR1:POW.
    path.assign(nodes.begin(), nodes.end() - 1);
    return nodes;
}

HeaderPattern::HeaderPattern(std::string_view pattern) {
    if (!pattern.empty() && pattern.front() == '*') {
        common_ = upper(pattern);
        return;
    }
    bool optional = false;
    std::size_t i = 0;
    // Upper-case letters give the short form and brackets mark optional nodes:
    // "[SOURce]:FREQuency" gives an optional SOUR/SOURCE node and a required FREQ/FREQUENCY one.
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '[') {
            optional = true;
            ++i;
        } else if (c == ']') {
            optional = false;
            ++i;
        } else if (c == ':') {
            ++i;
        } else {
            Node node;
            node.optional = optional;
            while (i < pattern.size() && is_letter(pattern[i])) {
                if (pattern[i] >= 'A' && pattern[i] <= 'Z') node.short_form += pattern[i];
                node.long_form += pattern[i];
                ++i;
            }
            node.long_form = upper(node.long_form);
            std::size_t digits = i;
            while (digits < pattern.size() && is_digit(pattern[digits])) ++digits;
            if (digits > i)
                node.suffix = static_cast<int>(*parse_integer(pattern.substr(i, digits - i)));
            if (node.long_form.empty())
                throw std::logic_error("command table header '" + std::string(pattern) + "'");
            i = digits;
            nodes_.push_back(std::move(node));
        }
    }
}

bool HeaderPattern::matches_common(std::string_view written) const {
    return common() && upper(written) == common_;
}

bool HeaderPattern::matches(const std::vector<WrittenNode>& written) const {
    return !common() && !written.empty() && matches_from(0, written, 0);
}

bool HeaderPattern::matches_from(std::size_t node, const std::vector<WrittenNode>& written,
                                 std::size_t at) const {
    // Once every written node is used, the match holds only if each remaining pattern node is
    // optional.
    if (at == written.size()) {
        for (std::size_t i = node; i < nodes_.size(); ++i)
            if (!nodes_[i].optional) return false;
        return true;
    }
    if (node == nodes_.size()) return false;
    const Node& n = nodes_[node];
    const WrittenNode& w = written[at];
    // A written node without a suffix counts as suffix 1, so "SOUR" matches a pattern node whose
    // suffix is 1.
    if ((w.name == n.short_form || w.name == n.long_form) && w.suffix.value_or(1) == n.suffix &&
        matches_from(node + 1, written, at + 1))
        return true;
    // Otherwise an optional pattern node is skipped and the same written node is tried against the
    // next one, which lets "FREQ" match "[SOURce]:FREQuency".
    return n.optional && matches_from(node + 1, written, at);
}

double numeric_value(std::string_view text, ScpiUnit unit, const std::optional<Range>& range,
                     const std::optional<double>& default_value) {
    text = trim(text);
    if (text.empty()) throw ScpiError(-109, "Missing parameter");
    // A leading letter means a keyword: DEF needs a default, MIN and MAX need a range, and any
    // other word is a type error.
    if (is_letter(text.front())) {
        const std::string word = upper(text);
        if (word == "DEF" || word == "DEFAULT") {
            if (!default_value) throw ScpiError(-224, "Illegal parameter value");
            return *default_value;
        }
        const bool min = word == "MIN" || word == "MINIMUM";
        const bool max = word == "MAX" || word == "MAXIMUM";
        if (!min && !max) throw ScpiError(-104, "Data type error");
        if (!range) throw ScpiError(-224, "Illegal parameter value");
        return min ? range->min : range->max;
    }
    const std::size_t length = number_length(text);
    if (length == 0) throw ScpiError(-104, "Data type error");
    const auto number = parse_double(text.substr(0, length));
    if (!number) throw ScpiError(-222, "Data out of range");
    // Whatever follows the number, once trimmed, must be letters only, a unit suffix.
    const std::string suffix = upper(trim(text.substr(length)));
    for (const char c : suffix)
        if (!is_letter(c)) throw ScpiError(-131, "Invalid suffix");
    double value = *number;
    // A suffix converts the number into the unit's own terms, so "1.5 GHZ" for hertz gives 1.5e9;
    // a bare number is taken as already in those terms.
    if (!suffix.empty()) value = with_suffix(value, suffix, unit);
    // The range is checked after conversion, and infinite results are refused.
    if (!std::isfinite(value) || (range && !range->contains(value)))
        throw ScpiError(-222, "Data out of range");
    return value;
}

bool boolean_value(std::string_view text) {
    text = trim(text);
    const std::string word = upper(text);
    if (word == "ON") return true;
    if (word == "OFF") return false;
    // A number counts only when it is the whole text, and it is rounded: "0.4" is false, while
    // "0.6" and "2" are true.
    if (!text.empty() && number_length(text) == text.size())
        if (const auto number = parse_double(text)) return std::round(*number) != 0.0;
    throw ScpiError(-224, "Illegal parameter value");
}

const std::string& choice_value(std::string_view text, const std::vector<std::string>& choices) {
    const std::string word = upper(trim(text));
    // Case is ignored, whole choices only, and the table's own spelling is returned.
    for (const std::string& choice : choices)
        if (upper(choice) == word) return choice;
    throw ScpiError(-222, "Data out of range");
}

}  // namespace simulated
