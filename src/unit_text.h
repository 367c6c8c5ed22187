#pragma once

#include <functional>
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

// A level as a script writes it to xmu-ctl, in dBm: all that parse_quantity(text, Unit::dBm)
// reads, and the other units an instrument takes: dBW ("-40 dBW" is -10 dBm) and watts with a
// prefix n, u (or µ), m or none ("10 mW" is 10 dBm, "1 W" 30 dBm; any case, "MW" as
// milliwatts, as a megawatt is no level here). Watts must be above zero.
std::optional<double> parse_level_dBm(std::string_view text);

// The units a field of the unit takes, for the message about a text that does not read:
// Hz: `Hz, kHz, MHz, GHz or THz ("28 GHz", "28e9" in Hz)`; dBm: `dBm ("-10 dBm", "-10")`.
std::string accepted_units(Unit unit);
// The same for parse_level_dBm(): `dBm ("-10 dBm", "-10"), dBW ("-40 dBW") or watts
// ("10 mW", "100 uW", "1 W")`.
std::string accepted_level_units();

std::string format_frequency_Hz(double frequency_Hz);

// A number typed without a unit ("28"), which reads in the unit's base (28 Hz), with the first
// unit prefix (G, M, k) that `fits` takes, as the field shows it ("28 GHz"): what the typist
// may have meant. No value for a text with a unit, when no prefix fits, and for levels, gains
// and temperatures, whose bare number is already in their unit.
std::optional<std::string> unit_guess(std::string_view text, Unit unit,
                                      const std::function<bool(double)>& fits);

// How many decimals the window shows of a level or gain (trailing zeros trimmed) and of a
// temperature (kept).
constexpr int kLevelDecimals = 4;
constexpr int kTemperatureDecimals = 2;

// A number as the window's field of the unit shows it, without the unit: frequencies in hertz
// to 1 Hz ("28000000000"), levels and gains to kLevelDecimals with trailing zeros trimmed
// ("-10", "25.6449"), temperatures to kTemperatureDecimals ("25.00"). So a level computed as
// -10.000000000000002 reads "-10". Not finite: as number_text() writes it.
std::string shown_number(double value, Unit unit);
// The same with its unit, as the window's field of the unit shows it: "28 GHz", "-10 dBm",
// "25.6449 dB", "25.00 °C".
std::string shown_quantity(double value, Unit unit);

// A number named with its unit as the last part of the name ("frequency_Hz", "rf_min_GHz",
// "level_dBm", "s21_dB", "ambient_temp_C", "temperatures_C"), written as shown_number() shows
// it in that unit (a GHz value to 1 Hz too: "17.25"); under any other name it is written
// whole, as number_text() writes it, as there is no precision to round it to.
std::string readable_number(double value, std::string_view name);
// `decimals` places; with `trim_zeros` the trailing zeros (and a bare point) go.
std::string format_decimals(double value, int decimals, bool trim_zeros);
