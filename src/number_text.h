#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Shortest decimal text that reads back as the same double, ".0" after whole numbers,
// exponent form below 1e-4 or from 1e16 up in magnitude: "4500000000.0", "-10.0", "9e-05",
// "1.5e-07", "1e+16", "-0.0", "inf", "nan". Never depends on the user's locale.
std::string number_text(double value);

// Reads a whole text as a double: blanks around it allowed, an optional sign, fraction and
// exponent ("inf" and "nan" too). No value when the text is not exactly one number, or when
// its magnitude is beyond the largest double ("1e400"); one below the smallest double reads as
// the zero of its sign ("-1e-400" gives -0.0). Never depends on the user's locale.
std::optional<double> parse_double(std::string_view text);

// Reads a whole text as a decimal integer: blanks around it and an optional sign allowed.
std::optional<long long> parse_integer(std::string_view text);

// Whether the bytes are whole UTF-8 text: no stray or missing continuation byte, no overlong
// form, no surrogate, nothing above U+10FFFF.
bool is_utf8(std::string_view text);

// White space removed from both ends (blank, tab, CR, LF, VT, FF).
std::string_view trim(std::string_view text);

// The text without the UTF-8 byte-order mark that spreadsheets and some editors write at the
// start of a text file; any other text unchanged.
std::string_view without_byte_order_mark(std::string_view text);

// An outside text for a message: in single quotes whole when it has at most `max` bytes,
// otherwise its first `max` bytes (never half a UTF-8 character), "..." and its length:
// "'1.5x'", "'aaaa...' (50000000 bytes)".
std::string quoted_excerpt(std::string_view text, std::size_t max = 40);
