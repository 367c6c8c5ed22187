// The texts of the unit fields at their extremes: huge and tiny exponents, the largest integers,
// long digit strings, signs, empty texts and prefixes. Built with the sanitizers too, where an
// overflow or an out-of-range conversion stops the program.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "number_text.h"
#include "unit_text.h"

namespace {

// One table row: a text read as a quantity in unit, and the exact double it must give, with the
// sign of zero included.
struct ParseCase {
    const char* name;
    std::string text;
    Unit unit;
    std::optional<double> expected;  // no value: the text does not read
};

// Lets gtest name a failing row by its name rather than dumping the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs ReadsAsTheNumberOrNotAtAll once for each ParseCase row of the table below.
class ExtremeUnitText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ExtremeUnitText, ReadsAsTheNumberOrNotAtAll) {
    const auto value = parse_quantity(GetParam().text, GetParam().unit);
    if (!GetParam().expected) {
        // The streamed message, and so the dereference, is only evaluated when the check fails,
        // that is when value does hold a number; it then shows what a refused text wrongly read
        // as.
        EXPECT_FALSE(value) << number_text(*value);
        return;
    }
    ASSERT_TRUE(value);
    // Exact equality: each expected value must be hit to the last bit, so 28.000000001 GHz has to
    // give exactly 28000000001.
    EXPECT_EQ(*value, *GetParam().expected);
    // EXPECT_EQ counts -0.0 equal to 0.0, so the sign is checked on its own; tiny_level must keep
    // the minus of -1e-9223372036854775808 dBm and give -0.0.
    EXPECT_EQ(std::signbit(*value), std::signbit(*GetParam().expected));
}

// std::to_string gives "-9223372036854775808" here, so "1e" + it is an exponent at the very bottom
// of long long; the kHz row below it goes one lower still.
const std::string kLongLongMin = std::to_string(LLONG_MIN);
const std::string kLongLongMax = std::to_string(LLONG_MAX);
const std::optional<double> kNone;

// The prefix scales the number before its range is judged. 1e-9 GHz is 1 Hz. 1e308 kHz would be
// 1e311 and is refused. 1e-309 alone is subnormal, but as THz it comes back to 1e-297. A zero
// mantissa stays zero under any exponent, while a 1 with a huge positive exponent is refused
// rather than read as infinity.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtremeUnitText,
    ::testing::Values(
        // Exponents that do not fit the integer types, with and without a prefix to add.
        ParseCase{"exponent_llong_min_GHz", "1e" + kLongLongMin + " GHz", Unit::Hz, 0.0},
        ParseCase{"exponent_llong_min_Hz", "1e" + kLongLongMin, Unit::Hz, 0.0},
        ParseCase{"exponent_below_llong_min_kHz", "1e-9223372036854775809 kHz", Unit::Hz, 0.0},
        ParseCase{"exponent_llong_max_GHz", "1e" + kLongLongMax + " GHz", Unit::Hz, kNone},
        ParseCase{"exponent_llong_max_T", "1e+" + kLongLongMax + "T", Unit::Hz, kNone},
        ParseCase{"exponent_of_30_digits_MHz", "1e999999999999999999999999999999 MHz", Unit::Hz,
                  kNone},
        ParseCase{"zero_with_huge_exponent_GHz", "0e" + kLongLongMax + " GHz", Unit::Hz, 0.0},
        ParseCase{"zero_with_exponent_of_30_digits_GHz", "0e999999999999999999999999999999 GHz",
                  Unit::Hz, 0.0},
        ParseCase{"tiny_level", "-1e" + kLongLongMin + " dBm", Unit::dBm, -0.0},
        ParseCase{"huge_level", "1e" + kLongLongMax + " dBm", Unit::dBm, kNone},
        ParseCase{"huge_gain", "1e400 dB", Unit::dB, kNone},
        ParseCase{"huge_temperature", "-1e400 C", Unit::Celsius, kNone},
        // Prefixes that carry a finite number beyond the largest double, or back into range.
        ParseCase{"prefix_overflows", "1e308 kHz", Unit::Hz, kNone},
        ParseCase{"largest_double_Hz", "1.7976931348623157e308", Unit::Hz,
                  std::numeric_limits<double>::max()},
        ParseCase{"prefix_brings_tiny_back", "1e-309 THz", Unit::Hz, 1e-297},
        ParseCase{"prefix_exact_decimal", "28.000000001 GHz", Unit::Hz, 28000000001.0},
        ParseCase{"prefix_negative_exponent", "1e-9 GHz", Unit::Hz, 1.0},
        ParseCase{"mega_as_m", "28 m", Unit::Hz, 28e6},
        ParseCase{"tera", "28 THz", Unit::Hz, 28e12},
        // Long digit strings: read exactly, or refused when beyond the largest double.
        ParseCase{"many_leading_zeros_GHz", "0." + std::string(400, '0') + "1e410 GHz", Unit::Hz,
                  1e18},
        ParseCase{"many_trailing_digits_GHz", "28." + std::string(2000, '0') + "1 GHz", Unit::Hz,
                  28e9},
        ParseCase{"four_hundred_nines", std::string(400, '9'), Unit::Hz, kNone},
        ParseCase{"four_hundred_nines_level", std::string(400, '9') + " dBm", Unit::dBm, kNone},
        // Signs.
        ParseCase{"plus", "+28 GHz", Unit::Hz, 28e9},
        ParseCase{"minus_frequency", "-28 GHz", Unit::Hz, kNone},
        ParseCase{"minus_zero_frequency", "-0", Unit::Hz, kNone},
        ParseCase{"minus_zero_frequency_prefixed", "-0.0 GHz", Unit::Hz, kNone},
        ParseCase{"minus_tiny_frequency", "-1e-400 GHz", Unit::Hz, kNone},
        ParseCase{"plus_minus", "+-1 GHz", Unit::Hz, kNone},
        ParseCase{"two_minus", "--1 dBm", Unit::dBm, kNone},
        ParseCase{"sign_alone", "-", Unit::dBm, kNone},
        ParseCase{"exponent_sign_alone", "1e- GHz", Unit::Hz, kNone},
        ParseCase{"exponent_two_signs", "1e+-5 GHz", Unit::Hz, kNone},
        ParseCase{"negative_level", "-10.5dBm", Unit::dBm, -10.5},
        // Empty and malformed texts.
        ParseCase{"empty", "", Unit::Hz, kNone}, ParseCase{"blank", "  \t ", Unit::dBm, kNone},
        ParseCase{"unit_alone", "GHz", Unit::Hz, kNone},
        ParseCase{"prefix_alone", "k", Unit::Hz, kNone},
        ParseCase{"e_alone", "e GHz", Unit::Hz, kNone},
        ParseCase{"exponent_without_digits", "1e GHz", Unit::Hz, kNone},
        ParseCase{"point_alone", ". GHz", Unit::Hz, kNone},
        ParseCase{"two_exponents", "1e5e5 GHz", Unit::Hz, kNone},
        ParseCase{"infinity", "inf GHz", Unit::Hz, kNone}, ParseCase{"nan", "nan", Unit::dB, kNone},
        ParseCase{"hexadecimal", "0x10 GHz", Unit::Hz, kNone},
        ParseCase{"blank_inside", "2 8 GHz", Unit::Hz, kNone},
        ParseCase{"two_prefixes", "28 kGHz", Unit::Hz, kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts written for any double: no overflowing buffer, no out-of-range conversion, and each
// one reads back as the number it shows.
TEST(ExtremeUnitTextDisplay, DecimalsOfAnyDoubleAndAnyCount) {
    const double largest = std::numeric_limits<double>::max();
    // The subnormal 2^-1074, whose exact decimal needs all 1074 places.
    const double smallest = std::numeric_limits<double>::denorm_min();
    for (const double value : {largest, -largest, smallest, -smallest, 0.0, -0.0, 1e-9, 28e9}) {
        // Counts from INT_MIN to INT_MAX: each must give a nonempty text that parses, whatever the
        // count's sign or size.
        for (const int decimals : {INT_MIN, -1, 0, 4, 400, 1074, 5000, INT_MAX}) {
            SCOPED_TRACE(number_text(value) + " with " + std::to_string(decimals) + " decimals");
            for (const bool trim : {false, true}) {
                const std::string text = format_decimals(value, decimals, trim);
                ASSERT_FALSE(text.empty());
                const auto back = parse_double(text);
                // Only the first 80 characters are shown, since a text with thousands of places
                // would flood the log.
                ASSERT_TRUE(back) << text.substr(0, 80);
                // Exact whenever the places suffice for the number.
                if (decimals >= 1074) {
                    // Every finite double is a multiple of 2^-1074, so its exact decimal ends
                    // within 1074 places. From that count on, the text holds the value itself and
                    // must read back bit for bit.
                    EXPECT_EQ(*back, value);
                }
            }
        }
    }
    // Rounded to four places, -1e-9 is zero, and the trimmed text shows no minus sign.
    EXPECT_EQ(format_decimals(-1e-9, 4, true), "0");
    // The largest double is about 1.8e308, an integer of 309 digits; with no places and no
    // trimming, the text is those digits alone, with no sign or point.
    EXPECT_EQ(format_decimals(largest, 0, false).size(), 309u);
}

TEST(ExtremeUnitTextDisplay, FrequenciesAtTheEndsOfTheIntegerRange) {
    // LLONG_MAX as a double rounds up to 2^63, one past the largest long long, and the largest
    // double, infinity and NaN lie far beyond it; formatting these must not convert them to an
    // integer type out of range.
    for (const double value :
         {static_cast<double>(LLONG_MIN), static_cast<double>(LLONG_MAX), 9e18, -9e18,
          8.999999999999999e18, -8.999999999999999e18, std::numeric_limits<double>::max(),
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(number_text(value));
        const std::string text = format_frequency_Hz(value);
        // Each value, NaN and infinity included, still yields a text that carries its unit.
        EXPECT_NE(text.find("Hz"), std::string::npos) << text;
    }
    // The double nearest 8.999999999999999e18 is exactly 8999999999999998976. Shown in GHz, the
    // point moves nine places and every digit is kept, not rounded to seventeen significant
    // digits.
    EXPECT_EQ(format_frequency_Hz(8.999999999999999e18), "8999999999.999998976 GHz");
}

}  // namespace

namespace {

// --- levels as xmu-ctl reads them: dBm, dBW and watts ----------------------------------------

struct LevelCase {
    const char* name;
    std::string text;
    std::optional<double> dBm;  // no value: the text does not read
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class LevelUnits : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelUnits, ReadInDbm) {
    const auto value = parse_level_dBm(GetParam().text);
    if (!GetParam().dBm) {
        // As above, the message runs only on failure, when value does hold a level.
        EXPECT_FALSE(value) << number_text(*value);
        return;
    }
    ASSERT_TRUE(value);
    // A tolerance instead of equality, since watts go through a logarithm: 100 uW is 0.1 mW, and
    // 10*log10(0.1) may miss -10 by a rounding step.
    EXPECT_NEAR(*value, *GetParam().dBm, 1e-12);
}

// dBW adds 30, so -40 dBW is -10 dBm, and 1e-3 W is 0 dBm. Watt units match in any case, so 10 MW
// reads as ten milliwatts, and kilowatts are not accepted. Zero or negative power has no level in
// dBm and is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelUnits,
    ::testing::Values(
        LevelCase{"bare_number", "-10", -10.0}, LevelCase{"dBm", "-10.5 dBm", -10.5},
        LevelCase{"dBW", "-40 dBW", -10.0}, LevelCase{"dBW_glued_any_case", "-40dbw", -10.0},
        LevelCase{"milliwatts", "10 mW", 10.0}, LevelCase{"milliwatts_upper_case", "10 MW", 10.0},
        LevelCase{"watt", "1 W", 30.0}, LevelCase{"microwatts", "100 uW", -10.0},
        LevelCase{"microwatts_micro_sign", "100 \u00b5W", -10.0},
        LevelCase{"nanowatts", "1nW", -60.0}, LevelCase{"exponent", "1e-3 W", 0.0},
        LevelCase{"no_watts", "0 mW", std::nullopt},
        LevelCase{"negative_watts", "-1 mW", std::nullopt},
        LevelCase{"dB_is_no_level", "-10dB", std::nullopt},
        LevelCase{"hertz_is_no_level", "6 GHz", std::nullopt},
        LevelCase{"unit_alone", "mW", std::nullopt}, LevelCase{"dBW_alone", "dBW", std::nullopt},
        LevelCase{"kilowatts_are_not_taken", "1 kW", std::nullopt},
        LevelCase{"dBm_then_watts", "10 dBmW", std::nullopt},
        LevelCase{"not_finite", "inf W", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// parse_quantity with Unit::dBm takes neither watts nor dBW, unlike parse_level_dBm above, though
// both name a level.
TEST(LevelUnits, TheWindowFieldsKeepToDbm) {
    // The window's level fields take dBm only; watts are xmu-ctl's, as the instruments take them.
    EXPECT_FALSE(parse_quantity("10 mW", Unit::dBm));
    EXPECT_FALSE(parse_quantity("-40 dBW", Unit::dBm));
}

// A number typed without a unit, read in hertz where a prefix was meant: the guess is the first
// prefix that fits (here an output frequency, 20 to 45 GHz, or a band's LO, 10 to 20 MHz).
struct GuessCase {
    const char* name;
    const char* text;
    Unit unit;
    const char* guess;  // "" for none
};

class UnitGuess : public ::testing::TestWithParam<GuessCase> {};

TEST_P(UnitGuess, NamesThePrefixThatFits) {
    const GuessCase& c = GetParam();
    // Accepts 20 to 45 GHz or 10 to 20 MHz, both ends included, with the value given in hertz.
    const auto fits = [](double value) {
        return (value >= 20e9 && value <= 45e9) || (value >= 10e6 && value <= 20e6);
    };
    // value_or turns no guess into the empty text the table uses. For 25000 only mega fits, giving
    // 25 GHz; for 12000 only kilo fits, giving 12 MHz. The guess folds the prefix into the number,
    // so it reads 25 GHz rather than 25000 MHz.
    EXPECT_EQ(unit_guess(c.text, c.unit, fits).value_or(""), c.guess);
}

// A guess comes only for a bare number read in hertz: a unit, a prefix, a minus sign, a non-number
// or a dBm field each give none.
INSTANTIATE_TEST_SUITE_P(Table, UnitGuess,
                         ::testing::Values(GuessCase{"giga", "28", Unit::Hz, "28 GHz"},
                                           GuessCase{"giga_fraction_blanks", " 28.5 ", Unit::Hz,
                                                     "28.5 GHz"},
                                           GuessCase{"mega", "25000", Unit::Hz, "25 GHz"},
                                           GuessCase{"mega_only", "12", Unit::Hz, "12 MHz"},
                                           GuessCase{"kilo", "12000", Unit::Hz, "12 MHz"},
                                           GuessCase{"none_fits", "50", Unit::Hz, ""},
                                           GuessCase{"has_a_unit", "28 Hz", Unit::Hz, ""},
                                           GuessCase{"has_a_prefix", "28 k", Unit::Hz, ""},
                                           GuessCase{"negative", "-28", Unit::Hz, ""},
                                           GuessCase{"not_a_number", "abc", Unit::Hz, ""},
                                           GuessCase{"level_is_in_its_unit", "28", Unit::dBm, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
