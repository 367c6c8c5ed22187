#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bands/number.h"
#include "bands/ordered_map.h"

namespace YAML {
class Node;
}

// One value of a band table as read from YAML: nothing, a boolean, a number that keeps its
// integer/double kind, a text, a list or a nested map with text keys. Values never change
// once built, so nested lists and maps are shared between copies.
class BandValue {
  public:
    using Map = OrderedMap<BandValue>;
    using List = std::vector<BandValue>;

    BandValue() = default;                                        // nothing (YAML null)
    BandValue(bool value) : value_(value) {}                      // NOLINT
    BandValue(Number value) : value_(value) {}                    // NOLINT
    BandValue(std::string value) : value_(std::move(value)) {}    // NOLINT
    BandValue(const char* value) : value_(std::string(value)) {}  // NOLINT
    BandValue(Map value) : value_(std::make_shared<const Map>(std::move(value))) {}    // NOLINT
    BandValue(List value) : value_(std::make_shared<const List>(std::move(value))) {}  // NOLINT

    bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
    bool is_bool() const { return std::holds_alternative<bool>(value_); }
    bool is_number() const { return std::holds_alternative<Number>(value_); }
    bool is_text() const { return std::holds_alternative<std::string>(value_); }
    bool is_map() const { return std::holds_alternative<std::shared_ptr<const Map>>(value_); }
    bool is_list() const { return std::holds_alternative<std::shared_ptr<const List>>(value_); }

    // The accessors below throw ParseError when the value is of another kind.
    bool as_bool() const;
    const Number& as_number() const;
    const std::string& as_text() const;
    const Map& as_map() const;
    const List& as_list() const;

    // A scalar as a text: the text itself, a number in its own kind ("24", "24.0"),
    // "true"/"false", "null". Lists and maps give a short description.
    std::string display_text() const;

    friend bool operator==(const BandValue& a, const BandValue& b);
    friend bool operator!=(const BandValue& a, const BandValue& b) { return !(a == b); }

  private:
    std::variant<std::monostate, bool, Number, std::string, std::shared_ptr<const Map>,
                 std::shared_ptr<const List>>
        value_;
};

// The value of a YAML node under the plain-data rules: maps, lists, texts, numbers, booleans
// and nulls. An unquoted scalar written as a decimal integer is an integer Number, one with a
// decimal point or an exponent (or .inf/.nan) a double Number; true/false/yes/no/on/off are
// booleans; ~, null and the empty scalar are nothing; everything else, and every quoted
// scalar, is a text. Map keys become texts. Throws ParseError for other tags and for data
// nested or aliased beyond reason.
BandValue band_value_from_yaml(const YAML::Node& node);

// The value a scalar node resolves to (see above); the node must be a scalar.
BandValue scalar_value_from_yaml(const YAML::Node& node);

// Parses a whole YAML text into a value; throws ParseError when it is not readable YAML.
// An empty text gives nothing.
BandValue parse_yaml(std::string_view text);
