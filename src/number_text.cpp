/*
 * Converts between doubles or integers and decimal text without any locale, and checks and shapes
 * outside text. number_text reshapes std::to_chars's shortest scientific output into plain or
 * exponent form. parse_double and parse_integer trim the text, drop one leading plus and require
 * std::from_chars to consume all of it. For a double out of range, decimal_order decides whether
 * it was too large or too small. is_utf8, trim, without_byte_order_mark and quoted_excerpt prepare
 * file text and messages.
 */
#include "number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The power of ten of the first significant digit of a decimal number text as from_chars
// accepted it ([-]digits[.digits][(e|E)[+|-]digits]), held within +-10^15 so that no count
// or exponent overflows. Only called for a text that is not zero.
long long decimal_order(std::string_view text) {
    constexpr long long kLimit = 1'000'000'000'000'000LL;
    // Leading zeros of the whole part carry no order, so they are skipped before digits are
    // counted.
    std::size_t i = text.empty() || text.front() != '-' ? 0 : 1;
    while (i < text.size() && text[i] == '0') ++i;
    long long whole_digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        if (whole_digits < kLimit) ++whole_digits;
        ++i;
    }
    // Example: "123.4" has three whole digits, so order 2.
    long long order = whole_digits - 1;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (whole_digits == 0) {
            long long zeros = 0;
            while (i < text.size() && text[i] == '0') {
                if (zeros < kLimit) ++zeros;
                ++i;
            }
            // Example: "0.00123" has two zeros after the point, so order -3; with "e2" after it,
            // the exponent below makes it -1, the order of 0.123.
            order = -zeros - 1;
        }
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        long long exponent = 0;
        for (; i < text.size() && is_digit(text[i]); ++i)
            exponent = std::min(kLimit, exponent * 10 + (text[i] - '0'));
        order += negative ? -exponent : exponent;
    }
    return order;
}

}  // namespace

bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        // Only the second byte has a range that depends on the lead; later continuation bytes are
        // checked against 0x80–0xBF.
        unsigned int low = 0x80, high = 0xBF;  // the second byte's range
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong form
            if (lead == 0xED) high = 0x9F;  // no surrogate
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused, and this check keeps the reads
        // below inside the text.
        if (i + length > text.size()) return false;
        if (byte(i + 1) < low || byte(i + 1) > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
        i += length;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view without_byte_order_mark(std::string_view text) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    if (text.substr(0, kMark.size()) == kMark) text.remove_prefix(kMark.size());
    return text;
}

std::string number_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits in scientific form, e.g. "-1.5e-07" or "4.5e+09".
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string sign;
    if (!sci.empty() && sci.front() == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    // Scientific form carries an 'e' followed by a signed exponent, so e_pos is found for every
    // finite value.
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;

    // Example: 1.5e-07 has exponent -7 and stays "1.5e-07", while 1.2e-04 has exponent -4 and
    // becomes "0.00012" below.
    if (exponent < -4 || exponent >= 16) {
        std::string out = sign;
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        // The exponent gets at least two digits, as in "9e-05".
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);  // an int: no locale involved
        return out;
    }

    std::string out = sign;
    if (exponent < 0) {
        out += "0.";
        // Example: digits "12" with exponent -4 give "0." plus three zeros plus "12", which is
        // "0.00012".
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        // Example: 4.5e+09 has digits "45" and whole 10, so eight zeros and ".0" follow:
        // "4500000000.0". For -0.0 the digits are "0" and whole is 1, giving "-0.0".
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
            out += ".0";
        } else {
            // Example: 1.25e+01 has whole 2, giving "12", ".", "5".
            out += digits.substr(0, whole);
            out += '.';
            out += digits.substr(whole);
        }
    }
    return out;
}

std::optional<double> parse_double(std::string_view text) {
    text = trim(text);
    // from_chars takes a minus but no plus, so one plus is removed here. "+-1" is refused, because
    // from_chars would otherwise read the minus.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Any trailing character makes the text no number, e.g. "1.5x".
    if (result.ptr != text.data() + text.size()) return std::nullopt;
    // The text was still matched whole, so decimal_order can read it. Order 0 or above means the
    // value overflowed ("1e400" has order 400); below 0 means it underflowed.
    if (result.ec == std::errc::result_out_of_range) {
        // Too large for a double: no number. Too small: the zero of its sign, as close as a
        // double comes to it.
        if (decimal_order(text) >= 0) return std::nullopt;
        return text.front() == '-' ? -0.0 : 0.0;
    }
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<long long> parse_integer(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value outside long long makes from_chars report an error, so it gives no value.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string quoted_excerpt(std::string_view text, std::size_t max) {
    if (text.size() <= max) return "'" + std::string(text) + "'";
    std::size_t cut = max;
    // Back to the first byte of the character that the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "'" + std::string(text.substr(0, cut)) + "...' (" + std::to_string(text.size()) +
           " bytes)";
}
