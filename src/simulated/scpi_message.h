#pragma once

#include <QByteArray>
#include <optional>
#include <string>

namespace simulated {

// One message as an instrument receives it: "<header>[ <argument>][<block>]" ended by a line
// feed. A line feed inside a block's data does not end the message; a "#" inside a quoted
// string ("'run #2'") begins no block.
struct ScpiMessage {
    std::string text;                 // before the block, or all but a final "\r" without one
    std::string header;               // upper-cased, e.g. "SOUR1:FREQ:CW" or "*IDN?"
    std::string argument;             // text after the first blank, unchanged but for a final "\r"
    std::optional<QByteArray> block;  // the data of a definite-length block in the message
    bool malformed = false;  // a block header that cannot be framed, or a text too long: the
                             // message is dropped to its line feed
    QByteArray bytes;        // the message as it came, without its line feed

    bool is_query() const { return !header.empty() && header.back() == '?'; }
};

// Cuts a byte stream into messages, however the bytes arrive.
class MessageSplitter {
  public:
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next complete message, or no value until more bytes arrive.
    std::optional<ScpiMessage> next();
    void clear() {
        buffer_.clear();
        dropping_ = false;
    }

  private:
    QByteArray buffer_;
    bool dropping_ = false;  // within a message that could not be framed
};

}  // namespace simulated
