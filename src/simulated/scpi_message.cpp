#include "simulated/scpi_message.h"

#include <string_view>

#include "errors.h"
#include "instrument/block.h"
#include "number_text.h"

namespace simulated {

namespace {

// Text that never reaches a line end within this many bytes is dropped.
constexpr int max_text_length = 1024 * 1024;

ScpiMessage build(std::string_view text, std::optional<QByteArray> block) {
    ScpiMessage message;
    if (!text.empty() && text.back() == '\r' && !block) text.remove_suffix(1);
    message.text = std::string(text);
    const std::string_view trimmed_front =
        text.substr(std::min(text.size(), text.find_first_not_of(" \t")));
    const auto blank = trimmed_front.find_first_of(" \t");
    std::string_view header = trimmed_front.substr(0, blank);
    for (const char c : header)
        message.header += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (blank != std::string_view::npos) {
        std::string_view argument = trimmed_front.substr(blank + 1);
        // Before a block the argument is only a separator ("CAL:DATA:FACT " or "'name',").
        message.argument = std::string(block ? trim(argument) : argument);
    }
    message.block = std::move(block);
    return message;
}

}  // namespace

std::optional<ScpiMessage> MessageSplitter::next() {
    if (dropping_) {
        // The rest of a message that could not be framed, up to its line feed.
        const int end = buffer_.indexOf('\n');
        buffer_.remove(0, end < 0 ? buffer_.size() : end + 1);
        if (end < 0) return std::nullopt;
        dropping_ = false;
    }
    // A message that cannot be framed is dropped to its line feed, whether or not that has come
    // yet: what follows is read alike however the bytes arrive.
    const auto malformed = [this](std::size_t from) {
        const int end = buffer_.indexOf('\n', static_cast<int>(from));
        buffer_.remove(0, end < 0 ? buffer_.size() : end + 1);
        dropping_ = end < 0;
        ScpiMessage message;
        message.malformed = true;
        return message;
    };
    const char* data = buffer_.constData();
    const std::size_t size = static_cast<std::size_t>(buffer_.size());
    std::size_t block_start = 0, block_size = 0, text_end = 0;
    bool has_block = false;
    char quote = 0;  // within a quoted string: its quote mark; a "#" there is a character
    std::size_t i = 0;
    while (i < size) {
        const char c = data[i];
        if (quote && c != '\n') {
            if (c == quote) quote = 0;  // a doubled quote closes and opens again
            ++i;
            continue;
        }
        if ((c == '"' || c == '\'') && !has_block) {
            quote = c;
            ++i;
            continue;
        }
        if (c == '\n') {
            if (!has_block && i > static_cast<std::size_t>(max_text_length)) return malformed(i);
            std::optional<QByteArray> block;
            if (has_block) block = QByteArray(data + block_start, static_cast<int>(block_size));
            ScpiMessage message =
                build(std::string_view(data, has_block ? text_end : i), std::move(block));
            message.bytes = QByteArray(data, static_cast<int>(i));
            buffer_.remove(0, static_cast<int>(i + 1));
            return message;
        }
        if (c == '#' && !has_block && i + 1 < size && data[i + 1] >= '0' && data[i + 1] <= '9') {
            try {
                const std::size_t digits = block_digit_count(data[i + 1]);
                if (i + 2 + digits > size) return std::nullopt;
                block_size = block_length(std::string_view(data + i + 2, digits));
                block_start = i + 2 + digits;
            } catch (const BlockFormatError&) {
                return malformed(i);
            }
            if (block_start + block_size > size) return std::nullopt;
            has_block = true;
            text_end = i;
            i = block_start + block_size;
            continue;
        }
        ++i;
    }
    if (!has_block && size > static_cast<std::size_t>(max_text_length)) return malformed(size);
    return std::nullopt;
}

}  // namespace simulated
