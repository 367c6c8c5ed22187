/*
 * Reads typed quantities into doubles and writes doubles back as field text, without any locale.
 * parse_quantity trims the text, strips the unit's optional suffix and, for hertz, one SI prefix
 * letter. It then requires a plain decimal number and scales it by rewriting its exponent in the
 * text, so the value is rounded only once. parse_level_dBm falls back from dBm to dBW and watts
 * and converts to dBm. On the output side, format_frequency_Hz and format_decimals build digits,
 * and shown_number, shown_quantity and readable_number choose the precision from the unit or from
 * a name's suffix.
 */
#include "unit_text.h"

#include "number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

namespace {

// Lowercases ASCII only, so the UTF-8 bytes of "°" and "µ" are compared unchanged, byte for byte.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Removes `suffix` (compared without case) from the end of `text`; true when it was there.
bool strip_suffix(std::string_view& text, std::string_view suffix) {
    // A suffix longer than the text cannot match, and this check keeps the substr below in range.
    if (text.size() < suffix.size()) return false;
    const auto tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (lower(tail[i]) != lower(suffix[i])) return false;
    text.remove_suffix(suffix.size());
    return true;
}

// The power of ten of an SI prefix letter of a frequency, or no value.
std::optional<int> frequency_prefix_exponent(char c) {
    // Both "m" and "M" give 6, so a trailing m always reads as mega.
    switch (lower(c)) {
        case 'k':
            return 3;
        case 'm':
            return 6;
        case 'g':
            return 9;
        case 't':
            return 12;
        default:
            return std::nullopt;
    }
}

std::optional<double> finite(std::optional<double> value) {
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

// The exponent of a number text (the digits after its "e"), held within +-kExponentLimit: a
// larger one, whatever the mantissa, already makes the number overflow or vanish, and holding it
// keeps every sum below free of overflow. No value when the digits are not an integer.
constexpr long long kExponentLimit = 1'000'000'000'000LL;

// Digits stop accumulating once the limit is reached, so even a long digit run never overflows:
// "+0005" gives 5, "-" alone gives no value, and twenty nines are held at 1e12.
std::optional<long long> held_exponent(std::string_view digits) {
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value < kExponentLimit) value = value * 10 + (c - '0');
    }
    if (value > kExponentLimit) value = kExponentLimit;
    return negative ? -value : value;
}

// `number` (already known to read as a finite double) times 10^exponent, rounded once:
// the decimal point is moved in the text, so "28.000000001" GHz gives 28000000001.0 exactly.
std::optional<double> scaled(std::string_view number, int exponent) {
    // With no prefix the text is read as it stands.
    if (exponent == 0) return parse_double(number);
    std::string_view mantissa = number;
    // Both parts are bounded (prefix at most 12, own exponent at most 1e12), so the sum cannot
    // overflow. For example "2.8e1" with G becomes the text "2.8e10", which is 28e9.
    long long total = exponent;
    const auto e = number.find_first_of("eE");
    if (e != std::string_view::npos) {
        mantissa = number.substr(0, e);
        const auto own = held_exponent(number.substr(e + 1));
        if (!own) return std::nullopt;
        total += *own;
    }
    std::string text(mantissa);
    text += 'e';
    text += std::to_string(total);  // an integer: no locale involved
    return finite(parse_double(text));
}

// A plain decimal number, blanks around it allowed: no unit, no "inf" or "nan".
std::optional<double> plain_number(std::string_view text) {
    // Any character outside digits, point, signs and e is rejected here, so "inf", "nan", "0x1"
    // and inner blanks fail; malformed forms such as "1e" or "--1" are left to parse_double.
    text = trim(text);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        const bool allowed =
            (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
        if (!allowed) return std::nullopt;
    }
    return finite(parse_double(text));
}

}  // namespace

std::string_view unit_symbol(Unit unit) {
    switch (unit) {
        case Unit::Hz:
            return "Hz";
        case Unit::dBm:
            return "dBm";
        case Unit::dB:
            return "dB";
        case Unit::Celsius:
            return "\u00b0C";
    }
    return {};
}

std::optional<double> parse_quantity(std::string_view text, Unit unit) {
    text = trim(text);
    int exponent = 0;
    switch (unit) {
        case Unit::Hz:
            // Hertz takes "hz" and then one prefix letter, each optional. "250 kHz" becomes "250
            // k", then "250" with exponent 3, and "28 G" becomes "28" with exponent 9.
            strip_suffix(text, "hz");
            text = trim(text);
            if (!text.empty()) {
                if (const auto prefix = frequency_prefix_exponent(text.back())) {
                    exponent = *prefix;
                    text.remove_suffix(1);
                }
            }
            break;
        case Unit::dBm:
            strip_suffix(text, "dbm");
            break;
        case Unit::dB:
            strip_suffix(text, "db");
            break;
        case Unit::Celsius:
            // The two-byte "°c" is tried first; only when it is absent is a bare "c" removed.
            if (!strip_suffix(text, "\u00b0c")) strip_suffix(text, "c");
            break;
    }
    text = trim(text);
    // Only a plain decimal number may remain: no "inf", "nan" or blanks inside.
    if (!plain_number(text)) return std::nullopt;
    const auto value = finite(scaled(text, exponent));
    // No frequency is negative, and "-0" would reach an instrument as "-0.0".
    if (unit == Unit::Hz && value && std::signbit(*value)) return std::nullopt;
    return value;
}

std::optional<double> parse_level_dBm(std::string_view text) {
    // Every text that reads as dBm is taken here; only the rest are tried as dBW or watts.
    if (const auto dBm = parse_quantity(text, Unit::dBm)) return dBm;
    text = trim(text);
    if (strip_suffix(text, "dbw")) {
        const auto dBW = plain_number(text);
        if (!dBW) return std::nullopt;
        // dBm is dBW plus 30, so "-40 dBW" gives -10.
        return finite(std::optional<double>(*dBW + 30.0));
    }
    // The match ignores case, so "MW" strips "w" and then reads "m" as milli.
    if (!strip_suffix(text, "w")) return std::nullopt;
    double factor = 1.0;
    // "µ" is two bytes in UTF-8.
    if (strip_suffix(text, "\u00b5") || strip_suffix(text, "u"))
        factor = 1e-6;
    else if (strip_suffix(text, "n"))
        factor = 1e-9;
    else if (strip_suffix(text, "m"))
        factor = 1e-3;
    const auto number = plain_number(text);
    // Zero and negative powers are refused because their log10 is not finite. "10 mW" gives
    // 10·log10(0.01/0.001) = 10 dBm, and "100 uW" gives -10 dBm.
    if (!number || !(*number > 0.0)) return std::nullopt;
    return finite(std::optional<double>(10.0 * std::log10(*number * factor / 1e-3)));
}

std::string accepted_units(Unit unit) {
    switch (unit) {
        case Unit::Hz:
            return "Hz, kHz, MHz, GHz or THz (\"28 GHz\", \"28e9\" in Hz)";
        case Unit::dBm:
            return "dBm (\"-10 dBm\", \"-10\")";
        case Unit::dB:
            return "dB (\"3 dB\", \"3\")";
        case Unit::Celsius:
            return "\u00b0C (\"25 \u00b0C\", \"25\")";
    }
    return {};
}

std::string accepted_level_units() {
    return "dBm (\"-10 dBm\", \"-10\"), dBW (\"-40 dBW\") or watts (\"10 mW\", \"100 uW\", "
           "\"1 W\")";
}

std::string format_frequency_Hz(double frequency_Hz) {
    // Below 9e18 the value stays inside the range of long long for llround.
    if (!std::isfinite(frequency_Hz) || std::fabs(frequency_Hz) >= 9e18)
        return number_text(frequency_Hz) + " Hz";
    const long long whole = std::llround(frequency_Hz);
    // The absolute value is taken in unsigned arithmetic.
    const unsigned long long magnitude = whole < 0 ? 0ULL - static_cast<unsigned long long>(whole)
                                                   : static_cast<unsigned long long>(whole);
    const std::string digits = std::to_string(magnitude);
    std::size_t shift = 0;
    const char* symbol = "Hz";
    // The largest prefix at or below the magnitude is chosen and the point moves that many digits.
    // 28000000001 gives "28" + ".000000001" GHz, 1500 gives "1.5 kHz" and 999 stays "999 Hz".
    if (magnitude >= 1000000000ULL) {
        shift = 9;
        symbol = "GHz";
    } else if (magnitude >= 1000000ULL) {
        shift = 6;
        symbol = "MHz";
    } else if (magnitude >= 1000ULL) {
        shift = 3;
        symbol = "kHz";
    }
    // A value that rounds to 0, such as -0.4, gets no minus sign.
    std::string out = whole < 0 ? "-" : "";
    out += digits.substr(0, digits.size() - shift);
    std::string fraction = digits.substr(digits.size() - shift);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    out += ' ';
    out += symbol;
    return out;
}

std::optional<std::string> unit_guess(std::string_view text, Unit unit,
                                      const std::function<bool(double)>& fits) {
    if (unit != Unit::Hz) return std::nullopt;
    const auto bare = plain_number(text);
    // A text with a unit fails plain_number, and negative values, -0 included, get no guess.
    if (!bare || std::signbit(*bare)) return std::nullopt;
    for (const char prefix : {'G', 'M', 'k'}) {
        // G is tried before M and k. "28" with `fits` accepting 1–50 GHz becomes 28e9, shown as
        // "28 GHz".
        const auto value = scaled(trim(text), *frequency_prefix_exponent(prefix));
        if (value && fits(*value)) return format_frequency_Hz(*value);
    }
    return std::nullopt;
}

std::string format_decimals(double value, int decimals, bool trim_zeros) {
    if (!std::isfinite(value)) return number_text(value);
    // A double has at most 1074 significant decimals; more are zeros that only cost memory.
    const int places = decimals < 0 ? 0 : decimals > 1074 ? 1074 : decimals;
    // Sign, 309 whole digits, point and the places.
    std::vector<char> buffer(static_cast<std::size_t>(places) + 320);
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, places);
    if (result.ec != std::errc()) return number_text(value);
    std::string out(buffer.data(), result.ptr);
    // Only text with a point is trimmed, so "100" keeps its zeros while "2.500" becomes "2.5" and
    // "3.000" becomes "3".
    if (trim_zeros && out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // No "-0" or "-0.00" for a value that rounds to zero.
    if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

std::string shown_number(double value, Unit unit) {
    if (!std::isfinite(value)) return number_text(value);
    switch (unit) {
        case Unit::Hz:
            return format_decimals(value, 0, false);
        case Unit::dBm:
        case Unit::dB:
            return format_decimals(value, kLevelDecimals, true);
        case Unit::Celsius:
            return format_decimals(value, kTemperatureDecimals, false);
    }
    // This line is reached only for a value outside the enum's named members.
    return number_text(value);
}

std::string shown_quantity(double value, Unit unit) {
    if (unit == Unit::Hz) return format_frequency_Hz(value);
    std::string text = shown_number(value, unit);
    text += ' ';
    text += unit_symbol(unit);
    return text;
}

std::string readable_number(double value, std::string_view name) {
    // The suffix comparison is case-sensitive.
    const auto ends_with = [name](std::string_view suffix) {
        return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    };
    // Nine decimals of a gigahertz is one hertz, trimmed, so 17.25 reads "17.25".
    if (ends_with("_GHz"))
        return std::isfinite(value) ? format_decimals(value, 9, true) : number_text(value);
    if (ends_with("_Hz")) return shown_number(value, Unit::Hz);
    if (ends_with("_dBm")) return shown_number(value, Unit::dBm);
    if (ends_with("_dB")) return shown_number(value, Unit::dB);
    if (ends_with("_C")) return shown_number(value, Unit::Celsius);
    return number_text(value);
}
