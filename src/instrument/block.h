#pragma once

#include <QByteArray>
#include <cstddef>
#include <string_view>

// IEEE 488.2 definite-length blocks: "#<n><length><bytes>", n = number of length digits.

// The largest block the program reads or accepts; a longer header is refused before anything
// is allocated.
constexpr std::size_t max_block_size = 64u * 1024u * 1024u;

// "#<n><length>" for a block of `size` bytes; "#10" for an empty block.
QByteArray block_header(std::size_t size);

// The number of length digits that the character after "#" announces (1 to 9).
// BlockFormatError for "#0" (indefinite length cannot be framed on a raw socket) and for
// anything that is not a digit.
std::size_t block_digit_count(char c);

// The length that the header digits give. BlockFormatError when they are not all decimal
// digits or the length is above max_block_size.
std::size_t block_length(std::string_view digits);
