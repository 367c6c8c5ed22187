/*
 * Builds command reports as Node trees and renders them two ways, as Qt JSON documents and as an
 * indented "key: value" text. Records keep one field per key in insertion order, and `set`
 * replaces a value where it stands. `to_json` recurses through lists and records. The text writer
 * recurses through `write` and `write_item`, passing down the key each value stands under, and
 * that key's unit suffix sets the precision of `readable_number`.
 */
#include "cli/document.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "number_text.h"
#include "unit_text.h"

namespace cli {

// A linear scan keeps keys unique; a replaced field keeps its place, so execute's early "result"
// stays first even when a failure rewrites it.
Node& Node::set(const std::string& key, Node value) {
    for (auto& field : fields_)
        if (field.first == key) {
            field.second = std::move(value);
            return *this;
        }
    fields_.emplace_back(key, std::move(value));
    return *this;
}

Node Node::list_of(const std::vector<std::string>& texts) {
    Node node = list();
    for (const auto& text : texts) node.append(text);
    return node;
}

Node& Node::append(Node value) {
    items_.push_back(std::move(value));
    return *this;
}

// The pointer points into fields_, so a later set that adds a field may move the vector and leave
// the pointer dangling.
const Node* Node::find(const std::string& key) const {
    for (const auto& field : fields_)
        if (field.first == key) return &field.second;
    return nullptr;
}

QJsonValue to_json(const Node& node) {
    switch (node.kind()) {
        case Node::Kind::NONE:
            return QJsonValue(QJsonValue::Null);
        case Node::Kind::BOOL:
            return QJsonValue(node.boolean());
        case Node::Kind::NUMBER:
            // JSON has no NaN or infinity, so such a number is written as null rather than
            // producing an invalid document.
            return std::isfinite(node.number()) ? QJsonValue(node.number())
                                                : QJsonValue(QJsonValue::Null);
        case Node::Kind::INTEGER:
            // Integers go out as qint64, so counts appear without a fraction.
            return QJsonValue(static_cast<qint64>(node.integer()));
        case Node::Kind::TEXT:
            return QJsonValue(QString::fromStdString(node.text()));
        case Node::Kind::LIST: {
            QJsonArray array;
            for (const Node& item : node.items()) array.append(to_json(item));
            return array;
        }
        case Node::Kind::RECORD: {
            QJsonObject object;
            for (const auto& [key, value] : node.fields())
                object.insert(QString::fromStdString(key), to_json(value));
            return object;
        }
    }
    return QJsonValue(QJsonValue::Null);
}

namespace {

QByteArray json_of(const Node& node, QJsonDocument::JsonFormat format) {
    const QJsonValue value = to_json(node);
    // A list root becomes a JSON array; any other root goes through toObject.
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return document.toJson(format);
}

}  // namespace

std::string json_text(const Node& node) {
    return json_of(node, QJsonDocument::Indented).toStdString();
}

std::string json_line(const Node& node) {
    return json_of(node, QJsonDocument::Compact).toStdString() + '\n';
}

namespace {

// `name`: the key the value stands under (a list's items stand under the list's key), whose
// unit suffix gives the precision of a number.
std::string scalar_text(const Node& node, const std::string& name) {
    switch (node.kind()) {
        case Node::Kind::NONE:
            return "none";
        case Node::Kind::BOOL:
            return node.boolean() ? "true" : "false";
        case Node::Kind::NUMBER:
            return readable_number(node.number(), name);
        case Node::Kind::INTEGER:
            return std::to_string(node.integer());
        case Node::Kind::TEXT:
            return node.text();
        case Node::Kind::LIST:
            return "[]";
        case Node::Kind::RECORD:
            return "{}";
    }
    return "";
}

// An empty list or record counts as a scalar, so it prints inline as "[]" or "{}" with no indented
// block under it.
bool is_nested(const Node& node) {
    return (node.kind() == Node::Kind::LIST && !node.items().empty()) ||
           (node.kind() == Node::Kind::RECORD && !node.fields().empty());
}

void write(const Node& node, const std::string& name, const std::string& indent, std::string& out);

// A list item: a scalar on the "- " line, a record with its first field there and the rest
// under it.
void write_item(const Node& item, const std::string& name, const std::string& indent,
                std::string& out) {
    if (!is_nested(item)) {
        out += indent + "- " + scalar_text(item, name) + "\n";
        return;
    }
    std::string inner;
    // The nested item is written two blanks deeper, then those two blanks on its first line become
    // "- ": a record {a: 1, b: 2} at indent "" gives "  a: 1\n  b: 2\n", then "- a: 1\n  b: 2\n".
    write(item, name, indent + "  ", inner);
    inner.replace(indent.size(), 2, "- ");
    out += inner;
}

void write(const Node& node, const std::string& name, const std::string& indent, std::string& out) {
    if (node.kind() == Node::Kind::LIST) {
        for (const Node& item : node.items()) write_item(item, name, indent, out);
        return;
    }
    for (const auto& [key, value] : node.fields()) {
        if (is_nested(value)) {
            out += indent + key + ":\n";
            write(value, key, indent + "  ", out);
        } else {
            // A plain word ("ambient") has no unit of its own: it takes the unit the record
            // stands under ("temperatures_C").
            const bool plain_word = key.find('_') == std::string::npos;
            out += indent + key + ": " + scalar_text(value, plain_word ? name : key) + "\n";
        }
    }
}

}  // namespace

std::string readable_text(const Node& node) {
    // A scalar root has no key, so it is printed alone on one line with no unit.
    if (!is_nested(node)) return scalar_text(node, "") + "\n";
    std::string out;
    write(node, "", "", out);
    return out;
}

}  // namespace cli
