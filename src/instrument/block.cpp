/*
 * Builds and reads IEEE 488.2 definite-length block headers. A reader passes the byte after '#' to
 * block_digit_count, reads that many characters and passes them to block_length. A malformed or
 * oversized header throws BlockFormatError before any data is read.
 */
#include "instrument/block.h"

#include <string>

#include "errors.h"

QByteArray block_header(std::size_t size) {
    // block_header(1234) gives "#41234": the digit count 4, then the length.
    const QByteArray digits = QByteArray::number(static_cast<qulonglong>(size));
    QByteArray header;
    header.reserve(digits.size() + 2);
    header.append('#');
    header.append(static_cast<char>('0' + digits.size()));
    header.append(digits);
    return header;
}

std::size_t block_digit_count(char c) {
    if (c == '0') throw BlockFormatError("indefinite-length block '#0' is not supported");
    if (c < '1' || c > '9')
        throw BlockFormatError("malformed block header: '#' followed by byte " +
                               std::to_string(static_cast<unsigned char>(c)));
    return static_cast<std::size_t>(c - '0');
}

std::size_t block_length(std::string_view digits) {
    std::size_t length = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            throw BlockFormatError("malformed block header: length '" + std::string(digits) +
                                   "' is not a decimal number");
        length = length * 10 + static_cast<std::size_t>(c - '0');
        // Checked after each digit, so a long length is refused as soon as it passes
        // max_block_size, before the sum can overflow: "99999999" fails at its eighth digit.
        if (length > max_block_size)
            throw BlockFormatError("block of " + std::string(digits) + " bytes is larger than " +
                                   std::to_string(max_block_size) + " bytes");
    }
    return length;
}
