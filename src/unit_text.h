#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reading and writing the numbers of the unit fields. Locale-free.
//
// Entry: a number with an optional unit, any case, blanks allowed around the parts:
//   Hz      "28 GHz", "28GHz", "28e9", "28 G", "1.5 MHz", "250 kHz" (prefixes k, M, G, T;
//           "m" reads as mega, as a thousandth of a hertz is no frequency here)
//   dBm     "-10", "-10 dBm", "-10.5dBm"
//   dB      "3", "3 dB"
//   °C      "25.5", "25.5 °C", "25.5 C"
// Anything else, infinities and NaN included, reads as no value; so does a negative frequency
// ("-0" included).
//
// Display: frequencies in Hz, kHz, MHz or GHz to 1 Hz with trailing zeros trimmed
// ("28.000000001 GHz"); levels and gains with up to four decimals, trailing zeros trimmed
// ("17.9995 dBm"); temperatures with a fixed number of decimals ("25.00 °C"). Each text
// reads back as exactly the number it shows.
enum class Unit { Hz, dBm, dB, Celsius };

// The symbol shown after a number of the unit ("Hz", "dBm", "dB", "°C"), UTF-8.
std::string_view unit_symbol(Unit unit);

std::optional<double> parse_quantity(std::string_view text, Unit unit);

std::string format_frequency_Hz(double frequency_Hz);
// `decimals` places; with `trim_zeros` the trailing zeros (and a bare point) go.
std::string format_decimals(double value, int decimals, bool trim_zeros);
