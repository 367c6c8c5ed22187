#pragma once

#include <QJsonValue>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// What a command reports, as data: texts, numbers, true/false, "no value", lists and keyed
// records whose keys keep the order they were added in. One document gives both outputs: the
// JSON document (--json) and the readable text.
class Node {
  public:
    enum class Kind { NONE, BOOL, NUMBER, INTEGER, TEXT, LIST, RECORD };

    Node() = default;  // no value
    Node(std::nullopt_t) {}
    Node(bool value) : kind_(Kind::BOOL), boolean_(value) {}
    Node(double value) : kind_(Kind::NUMBER), number_(value) {}
    // Counts and serial numbers: digits without a fraction in the text.
    Node(long long value) : kind_(Kind::INTEGER), integer_(value) {}
    Node(int value) : Node(static_cast<long long>(value)) {}
    Node(std::size_t value) : Node(static_cast<long long>(value)) {}
    Node(const char* text) : kind_(Kind::TEXT), text_(text) {}
    Node(std::string text) : kind_(Kind::TEXT), text_(std::move(text)) {}
    template <class T>
    Node(const std::optional<T>& value) : Node(value ? Node(*value) : Node()) {}

    static Node list() { return Node(Kind::LIST); }
    // A list of texts.
    static Node list_of(const std::vector<std::string>& texts);
    static Node record() { return Node(Kind::RECORD); }

    Kind kind() const { return kind_; }
    bool boolean() const { return boolean_; }
    double number() const { return number_; }
    long long integer() const { return integer_; }
    const std::string& text() const { return text_; }
    const std::vector<Node>& items() const { return items_; }
    const std::vector<std::pair<std::string, Node>>& fields() const { return fields_; }

    // A record's field (added at the end, or replaced where it stands); returns the record.
    Node& set(const std::string& key, Node value);
    // A list's new last item; returns the list.
    Node& append(Node value);
    // A record's field, or null.
    const Node* find(const std::string& key) const;

  private:
    explicit Node(Kind kind) : kind_(kind) {}

    Kind kind_ = Kind::NONE;
    bool boolean_ = false;
    double number_ = 0.0;
    long long integer_ = 0;
    std::string text_;
    std::vector<Node> items_;
    std::vector<std::pair<std::string, Node>> fields_;
};

// The JSON value: records become objects, no value becomes null. A number that is not finite
// (never expected) becomes null too, as JSON has no such number.
QJsonValue to_json(const Node& node);
// One JSON document, indented, ending with a line end.
std::string json_text(const Node& node);
// The same on one line, ending with a line end: a stream of documents, one per line.
std::string json_line(const Node& node);

// The readable text: one "key: value" line per field, nested records and lists indented by two
// blanks, list items after "- "; a number to the precision the window shows in the unit its key
// ends in (readable_number(); a list's items take the list's key), whole counts as digits, no
// value as "none". The JSON document keeps every number whole.
std::string readable_text(const Node& node);

}  // namespace cli
