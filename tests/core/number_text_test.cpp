/*
 * Tests the number text helpers. number_text must write the shortest text that reads back as the
 * same double, keeping ".0" on whole values and using exponent form for very large or small ones.
 * parse_double must accept a whole, trimmed decimal, or refuse it with std::nullopt. A global test
 * environment is registered for the whole run before any case executes. Each parameterised suite
 * passes every row of its table to each TEST_P of its fixture, and quoted_excerpt, parse_integer
 * and is_utf8 are checked the same way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "number_text.h"
#include "support/adopted_locale.h"

namespace {

// Run again under a comma-decimal locale (tests/CMakeLists.txt).
const auto* const environment = ::testing::AddGlobalTestEnvironment(new AdoptedLocale);

// One row of the table: a double and the exact text number_text must give for it. Both TEST_P
// below run on every row, one comparing the text and one reading it back.
struct TextCase {
    double value;
    const char* text;
};

class NumberTextTest : public ::testing::TestWithParam<TextCase> {};

// The expected texts fix the form. Whole values keep ".0", so 25.0 gives "25.0". Exponents carry a
// sign and at least two digits, as in 9e-05 and 1e+16. The sum 0.1 + 0.2 needs 17 significant
// digits because it is not the double nearest 0.3.
TEST_P(NumberTextTest, WritesShortestRoundTripText) {
    const auto& c = GetParam();
    EXPECT_EQ(number_text(c.value), c.text);
}

// The sign bit is compared separately because -0.0 == 0.0 is true. Without that check, "-0.0"
// reading back as +0.0 would still pass.
TEST_P(NumberTextTest, TextReadsBackAsTheSameDouble) {
    const auto& c = GetParam();
    const auto back = parse_double(number_text(c.value));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::signbit(*back), std::signbit(c.value));
    EXPECT_EQ(*back, c.value);
}

// The rows sit on both sides of the switch between forms. 9999999999999998.0 is written in full
// while 1e16 is not, and 0.0001 stays fixed while 9e-05 does not. The last two rows are the
// largest finite double and the smallest subnormal.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberTextTest,
    ::testing::Values(TextCase{4500000000.0, "4500000000.0"}, TextCase{-10.0, "-10.0"},
                      TextCase{0.0, "0.0"}, TextCase{-0.0, "-0.0"}, TextCase{25.0, "25.0"},
                      TextCase{9e-05, "9e-05"}, TextCase{1.5e-07, "1.5e-07"},
                      TextCase{1e16, "1e+16"}, TextCase{1.2345e16, "1.2345e+16"},
                      TextCase{9999999999999998.0, "9999999999999998.0"},
                      TextCase{0.0001, "0.0001"}, TextCase{0.1, "0.1"}, TextCase{100.0, "100.0"},
                      TextCase{17.9995, "17.9995"}, TextCase{0.1 + 0.2, "0.30000000000000004"},
                      TextCase{-18.5, "-18.5"}, TextCase{1e22, "1e+22"}, TextCase{1e-100, "1e-100"},
                      TextCase{123456.789, "123456.789"},
                      TextCase{std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
                      TextCase{5e-324, "5e-324"}));

// NaN is tested here rather than in the table because NaN never compares equal to itself, so the
// round-trip test could not pass for it.
TEST(NumberText, NonFiniteValues) {
    EXPECT_EQ(number_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(number_text(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(number_text(std::numeric_limits<double>::quiet_NaN()), "nan");
}

// A text and what parse_double must return for it; std::nullopt marks a text that must be refused.
struct ParseCase {
    std::string text;
    std::optional<double> value;
};

// gtest calls this to print a parameter. It shows only the first 40 characters, so the 400-digit
// rows below keep failure output short.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << "'" << c.text.substr(0, 40) << (c.text.size() > 40 ? "...'" : "'");
}

// "1" and `zeros` zeros, then `tail`: a number too long for any exponent-only shortcut.
std::string one_and_zeros(std::size_t zeros, const char* tail) {
    // For example, one_and_zeros(400, ".0") is 1 followed by 400 zeros and ".0", which is 1e400
    // written out in full.
    return "1" + std::string(zeros, '0') + tail;
}

class ParseDoubleTest : public ::testing::TestWithParam<ParseCase> {};

// EXPECT_EQ on optionals passes when both are empty or both hold equal values. The sign check runs
// only when both hold a value, and it catches -0.0 read as 0.0.
TEST_P(ParseDoubleTest, ReadsWholeTextOnly) {
    const auto& c = GetParam();
    const auto value = parse_double(c.text);
    EXPECT_EQ(value, c.value) << "text: '" << c.text << "'";
    if (value && c.value) {
        EXPECT_EQ(std::signbit(*value), std::signbit(*c.value)) << c.text;
    }
}

// Surrounding whitespace, a plus sign and either exponent letter are accepted. A comma decimal,
// trailing units, a doubled sign and hex are refused, and empty or blank text gives no value.
// "-1e-400" underflows to a zero that keeps its minus sign.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseDoubleTest,
    ::testing::Values(ParseCase{"1000000000\n", 1e9}, ParseCase{" 25.5", 25.5},
                      ParseCase{"+1.5", 1.5}, ParseCase{"-7.0", -7.0}, ParseCase{"1e3", 1000.0},
                      ParseCase{"1E-3", 0.001}, ParseCase{"\t0.5 \r\n", 0.5},
                      ParseCase{"-1e-400", -0.0}, ParseCase{"", std::nullopt},
                      ParseCase{"  ", std::nullopt}, ParseCase{"1,5", std::nullopt},
                      ParseCase{"abc", std::nullopt}, ParseCase{"1.5 dBm", std::nullopt},
                      ParseCase{"+-1", std::nullopt}, ParseCase{"0x10", std::nullopt}));

// Beyond the largest double is no number at all; below the smallest reads as a zero of its sign.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, ParseDoubleTest,
    ::testing::Values(ParseCase{"1e400", std::nullopt}, ParseCase{"-1e400", std::nullopt},
                      ParseCase{"1.8e308", std::nullopt}, ParseCase{"+1E+309", std::nullopt},
                      ParseCase{one_and_zeros(400, ".0"), std::nullopt},
                      ParseCase{"-" + one_and_zeros(400, ".5"), std::nullopt},
                      ParseCase{one_and_zeros(400, ""), std::nullopt},
                      ParseCase{one_and_zeros(400, "e-5"), std::nullopt},
                      ParseCase{"0." + one_and_zeros(5, "e400"), std::nullopt},
                      ParseCase{"1e99999999999999999999999", std::nullopt},
                      ParseCase{"1e-400", 0.0}, ParseCase{"1.5e-400", 0.0},
                      ParseCase{"0." + std::string(400, '0') + "1", 0.0},
                      ParseCase{"-0." + std::string(400, '0') + "1e+5", -0.0},
                      ParseCase{one_and_zeros(5, "e-99999999999999999999999"), 0.0},
                      ParseCase{one_and_zeros(400, "e-400"), 1.0},
                      ParseCase{"0." + std::string(400, '0') + "1e401", 1.0},
                      ParseCase{"1.7976931348623157e308", std::numeric_limits<double>::max()},
                      ParseCase{"-4.9e-324", -std::numeric_limits<double>::denorm_min()}));

// An input text and the exact quoted form quoted_excerpt must give it when no limit is passed.
struct ExcerptCase {
    std::string text;
    std::string quoted;
};

// Prints the expected quoted form instead of the text, because the text may be a million bytes
// long.
void PrintTo(const ExcerptCase& c, std::ostream* out) {
    *out << c.quoted;
}

class QuotedExcerpt : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(QuotedExcerpt, QuotesAtMost40Characters) {
    EXPECT_EQ(quoted_excerpt(GetParam().text), GetParam().quoted);
}

// Exactly at the limit, so adding one more byte gives the shortest text that is cut.
const std::string k40(40, 'a');

// A cut text ends in "..." and the full byte count. In the last two rows the limit falls inside a
// multi-byte character. With 39 'a' and a 2-byte character, the excerpt stops after byte 39 of 42.
// With 38 'a' and a 3-byte character, it stops after byte 38 of 41.
INSTANTIATE_TEST_SUITE_P(
    Table, QuotedExcerpt,
    ::testing::Values(
        ExcerptCase{"", "''"}, ExcerptCase{"1.5x", "'1.5x'"}, ExcerptCase{k40, "'" + k40 + "'"},
        ExcerptCase{k40 + "b", "'" + k40 + "...' (41 bytes)"},
        ExcerptCase{k40 + std::string(1'000'000, 'b'), "'" + k40 + "...' (1000040 bytes)"},
        // A character is never cut in two.
        ExcerptCase{k40.substr(1) + "\xC2\xB0" + "C", "'" + k40.substr(1) + "...' (42 bytes)"},
        ExcerptCase{k40.substr(2) + "\xE2\x80\xA2", "'" + k40.substr(2) + "...' (41 bytes)"}));

// The second argument replaces the default limit. A text exactly as long as the limit is quoted
// whole, without a byte count.
TEST(QuotedExcerptLength, FollowsTheLimitGiven) {
    EXPECT_EQ(quoted_excerpt("abcdef", 3), "'abc...' (6 bytes)");
    EXPECT_EQ(quoted_excerpt("abc", 3), "'abc'");
}

// Surrounding whitespace and one sign are accepted. A decimal point or trailing letter refuses the
// whole text rather than reading its leading digits.
TEST(ParseInteger, ReadsDecimalDigitsOnly) {
    EXPECT_EQ(parse_integer("101021"), 101021);
    EXPECT_EQ(parse_integer(" -5 \n"), -5);
    EXPECT_EQ(parse_integer("+7"), 7);
    EXPECT_EQ(parse_integer("10.0"), std::nullopt);
    EXPECT_EQ(parse_integer("12a"), std::nullopt);
    EXPECT_EQ(parse_integer(""), std::nullopt);
}

}  // namespace

// Some literals are split into two adjacent strings because a \x escape takes every hex digit that
// follows it. Writing "\xcf2" would make one escape instead of a lead byte followed by '2'.
TEST(IsUtf8, WholeCharactersOnly) {
    const struct {
        std::string text;
        bool utf8;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"20 \xc2\xb0"
         "C \xe2\x80\x93 \xf0\x9f\x93\xa1",
         true},  // 2-, 3- and 4-byte characters
        {"\xcf"
         "2",
         false},                      // a lead without continuation
        {"\x80", false},              // a stray continuation
        {"\xc0\xaf", false},          // overlong
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xe2\x80", false},          // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(is_utf8(c.text), c.utf8) << c.text;
}
