/*
 * Turns YAML text or yaml-cpp nodes into BandValue trees and gives checked access to them.
 * parse_yaml loads the text, band_value_from_yaml starts a fresh Budget, and convert walks the
 * nodes recursively, counting every node and the nesting depth, checking collection tags and
 * keying maps by the key's display text. Scalars go through scalar_value_from_yaml, which resolves
 * untagged plain text as null, boolean, number, infinity, NaN or text, and checks explicit core
 * tags against that resolution. The as_* accessors throw ParseError naming the wanted and found
 * kinds, with an excerpt of the value.
 */
#include "bands/band_value.h"

#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cmath>
#include <limits>

#include "errors.h"
#include "number_text.h"

namespace {

const char* kind_name(const BandValue& v) {
    if (v.is_null()) return "nothing";
    if (v.is_bool()) return "a boolean";
    if (v.is_number()) return "a number";
    if (v.is_text()) return "a text";
    if (v.is_map()) return "a map";
    return "a list";
}

// Builds messages such as "expected a number, found a text" followed by an excerpt of the value's
// display text.
[[noreturn]] void wrong_kind(const BandValue& v, const char* wanted) {
    throw ParseError(std::string("expected ") + wanted + ", found " + kind_name(v) + " " +
                     quoted_excerpt(v.display_text()));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// An empty run counts as not digits, so a bare sign or an exponent with no digits ("1e", "1e+")
// fails.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// [-+]? digits, or [-+]? (digits [. digits?] | . digits) [eE [-+]? digits], with a point or
// an exponent present.
enum class NumberShape { none, integer, real };

// Traced: "12" is integer; "1." and ".5" are real; "." has no digits on either side and is none;
// "1e5" is real; "1x" stops with i short of the end and is none.
NumberShape number_shape(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (s.empty()) return NumberShape::none;
    if (all_digits(s)) return NumberShape::integer;
    std::size_t i = 0;
    std::size_t whole = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++whole;
    std::size_t fraction = 0;
    bool point = false;
    if (i < s.size() && s[i] == '.') {
        point = true;
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++fraction;
    }
    if (whole == 0 && fraction == 0) return NumberShape::none;
    bool exponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!all_digits(s.substr(i))) return NumberShape::none;
        exponent = true;
        // all_digits has already accepted the rest, so the whole string is consumed.
        i = s.size();
    }
    if (i != s.size() || (!point && !exponent)) return NumberShape::none;
    return NumberShape::real;
}

// Order decides ties: null words first, then the boolean words, then numbers, then the special
// floats; anything left, such as "20GHz", stays text as written.
BandValue resolve_plain_scalar(const std::string& s) {
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return BandValue();
    static const char* const truths[] = {"true", "True", "TRUE", "yes", "Yes",
                                         "YES",  "on",   "On",   "ON"};
    static const char* const falsehoods[] = {"false", "False", "FALSE", "no", "No",
                                             "NO",    "off",   "Off",   "OFF"};
    for (const char* t : truths)
        if (s == t) return BandValue(true);
    for (const char* f : falsehoods)
        if (s == f) return BandValue(false);
    switch (number_shape(s)) {
        case NumberShape::integer:
            if (const auto i = parse_integer(s)) return BandValue(Number::integer(*i));
            // Beyond a 64-bit integer: keep the magnitude as a double.
            if (const auto d = parse_double(s)) return BandValue(Number(*d));
            break;
        case NumberShape::real:
            if (const auto d = parse_double(s)) return BandValue(Number(*d));
            break;
        case NumberShape::none:
            break;
    }
    // The sign is stripped only for the infinity words; the NaN words are matched on the whole
    // text, so a signed one stays text.
    std::string_view body(s);
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body == ".inf" || body == ".Inf" || body == ".INF") {
        const double inf = std::numeric_limits<double>::infinity();
        return BandValue(Number(negative ? -inf : inf));
    }
    if (s == ".nan" || s == ".NaN" || s == ".NAN")
        return BandValue(Number(std::numeric_limits<double>::quiet_NaN()));
    return BandValue(s);
}

constexpr const char* kTagPrefix = "tag:yaml.org,2002:";

// Guards against cyclic or explosively aliased documents.
struct Budget {
    int depth = 0;
    long nodes = 0;
};
constexpr int kMaxDepth = 64;
constexpr long kMaxNodes = 2'000'000;

// Every node, map keys included, counts toward kMaxNodes before the depth check, and the budget is
// shared across the whole walk, so an alias is counted each time it is reached. Depth rises only
// inside collections: a node below 64 enclosing collections throws.
BandValue convert(const YAML::Node& node, Budget& budget) {
    if (++budget.nodes > kMaxNodes) throw ParseError("YAML data too large");
    if (budget.depth >= kMaxDepth) throw ParseError("YAML data nested too deeply");
    switch (node.Type()) {
        case YAML::NodeType::Undefined:
        case YAML::NodeType::Null:
            return BandValue();
        case YAML::NodeType::Scalar:
            return scalar_value_from_yaml(node);
        case YAML::NodeType::Sequence: {
            const std::string& tag = node.Tag();
            // Accepted: no tag, the non-specific "?" or "!", or the core seq tag; anything else
            // throws.
            if (!(tag.empty() || tag == "?" || tag == "!" ||
                  tag == std::string(kTagPrefix) + "seq"))
                throw ParseError("unsupported YAML tag " + quoted_excerpt(tag));
            ++budget.depth;
            BandValue::List list;
            list.reserve(node.size());
            for (const auto& item : node) list.push_back(convert(item, budget));
            --budget.depth;
            return BandValue(std::move(list));
        }
        case YAML::NodeType::Map: {
            const std::string& tag = node.Tag();
            if (!(tag.empty() || tag == "?" || tag == "!" ||
                  tag == std::string(kTagPrefix) + "map"))
                throw ParseError("unsupported YAML tag " + quoted_excerpt(tag));
            ++budget.depth;
            BandValue::Map map;
            for (const auto& entry : node) {
                const BandValue key = convert(entry.first, budget);
                // Keys are stored by display text, so the number 1 and the text "1" land on one
                // entry; insert_or_assign lets a later duplicate replace the earlier one.
                if (key.is_map() || key.is_list())
                    throw ParseError("a YAML map key is not a scalar");
                map.insert_or_assign(key.display_text(), convert(entry.second, budget));
            }
            --budget.depth;
            return BandValue(std::move(map));
        }
    }
    // Reached only for a node type outside the cases above; it reads as null.
    return BandValue();
}

}  // namespace

bool BandValue::as_bool() const {
    if (!is_bool()) wrong_kind(*this, "a boolean");
    return std::get<bool>(value_);
}

const Number& BandValue::as_number() const {
    if (!is_number()) wrong_kind(*this, "a number");
    return std::get<Number>(value_);
}

const std::string& BandValue::as_text() const {
    if (!is_text()) wrong_kind(*this, "a text");
    return std::get<std::string>(value_);
}

// Maps and lists are held through shared_ptr to const, so the reference stays valid as long as
// this value or a copy of it lives.
const BandValue::Map& BandValue::as_map() const {
    if (!is_map()) wrong_kind(*this, "a map");
    return *std::get<std::shared_ptr<const Map>>(value_);
}

const BandValue::List& BandValue::as_list() const {
    if (!is_list()) wrong_kind(*this, "a list");
    return *std::get<std::shared_ptr<const List>>(value_);
}

// Used both for error excerpts and as map keys; collections are summarised by size, e.g. "{map of
// 3}", not by content.
std::string BandValue::display_text() const {
    if (is_null()) return "null";
    if (is_bool()) return std::get<bool>(value_) ? "true" : "false";
    if (is_number()) return std::get<Number>(value_).text();
    if (is_text()) return std::get<std::string>(value_);
    if (is_map()) return "{map of " + std::to_string(as_map().size()) + "}";
    return "[list of " + std::to_string(as_list().size()) + "]";
}

// Values of different kinds are never equal; maps and lists compare by content, not by pointer.
bool operator==(const BandValue& a, const BandValue& b) {
    if (a.value_.index() != b.value_.index()) return false;
    if (a.is_map()) return a.as_map() == b.as_map();
    if (a.is_list()) return a.as_list() == b.as_list();
    return a.value_ == b.value_;
}

// A quoted or !!str scalar stays text, so "true" in quotes is not a boolean. !!int needs an
// integer resolution ("1.5" throws); !!float turns any number into a double (3 becomes 3.0);
// !!bool and !!null must resolve to their own kind.
BandValue scalar_value_from_yaml(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    const std::string& text = node.Scalar();
    // "?" marks a plain scalar, "!" a quoted one.
    if (tag == "?" || tag.empty()) return resolve_plain_scalar(text);
    if (tag == "!" || tag == std::string(kTagPrefix) + "str") return BandValue(text);
    const BandValue resolved = resolve_plain_scalar(text);
    if (tag == std::string(kTagPrefix) + "int" && resolved.is_number() &&
        resolved.as_number().is_integer())
        return resolved;
    if (tag == std::string(kTagPrefix) + "float" && resolved.is_number())
        return BandValue(Number(resolved.as_number().as_double()));
    if (tag == std::string(kTagPrefix) + "bool" && resolved.is_bool()) return resolved;
    if (tag == std::string(kTagPrefix) + "null" && resolved.is_null()) return resolved;
    throw ParseError("unsupported YAML tag " + quoted_excerpt(tag) + " on " + quoted_excerpt(text));
}

// A fresh Budget for each call, so the limits apply per document.
BandValue band_value_from_yaml(const YAML::Node& node) {
    Budget budget;
    return convert(node, budget);
}

// yaml-cpp's exceptions are rethrown as ParseError, so callers handle one error type for both
// unreadable YAML and unsupported content.
BandValue parse_yaml(std::string_view text) {
    YAML::Node root;
    try {
        root = YAML::Load(std::string(text));
    } catch (const YAML::Exception& e) {
        throw ParseError(std::string("not readable YAML: ") + e.what());
    }
    return band_value_from_yaml(root);
}
