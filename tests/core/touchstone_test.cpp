/*
 * Tests the Touchstone reader: `TouchstoneFile` loads text or a file, and the free function
 * `parse_touchstone` turns text and a port count into a `Network`. A load either fills the network
 * or leaves none and sets `last_error`. The S21, range and warning queries read only the loaded
 * network; with nothing loaded they throw `PreconditionError`. Table-driven suites cover dead S21
 * points, warnings, units and layouts, huge angles, malformed input and over-long tokens, and a
 * fuzz test ends the file. Files on disk go into a `QTemporaryDir`, because `load_from_file` takes
 * the port count from the extension.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "errors.h"
#include "number_text.h"
#include "touchstone_file.h"

namespace {

// Two points whose four parameters all differ, so a column mix-up shows.
const char* const kTwoPoints =
    "! cable\n"
    "# GHz S MA R 50\n"
    "1.0  0.1 0  0.5 0  0.01 0  0.2 0\n"
    "2.0  0.1 0  0.25 0  0.01 0  0.2 0\n";

// Turns a linear magnitude into dB: db(0.5) ≈ -6.0206 and db(0.25) ≈ -12.0412; a magnitude of 0
// gives minus infinity.
double db(double magnitude) {
    return 20.0 * std::log10(magnitude);
}

// Uses EXPECT rather than ASSERT, so a failed load is reported with its message and the test goes
// on with the file as it stands. `value_or("")` keeps the message printable when no error is set.
TouchstoneFile loaded(const std::string& text) {
    TouchstoneFile file;
    EXPECT_TRUE(file.load_from_str(text)) << file.last_error().value_or("");
    return file;
}

TEST(TouchstoneS21, InterpolatesInDbAndHoldsTheEnds) {
    const TouchstoneFile file = loaded(kTwoPoints);
    EXPECT_DOUBLE_EQ(file.s21_dB(0.5e9), db(0.5));
    EXPECT_DOUBLE_EQ(file.s21_dB(1e9), db(0.5));
    EXPECT_DOUBLE_EQ(file.s21_dB(2e9), db(0.25));
    EXPECT_DOUBLE_EQ(file.s21_dB(3e9), db(0.25));
    EXPECT_NEAR(file.s21_dB(1.5e9), 0.5 * (db(0.5) + db(0.25)), 1e-12);
    // An absolute check that the third and fourth values of each record are read as S21:
    // 20·log10(0.5) ≈ -6.0206.
    EXPECT_NEAR(file.s21_dB(1e9), -6.0206, 1e-4);
}

TEST(TouchstoneS21, SinglePointEverywhere) {
    // The text is in RI format, so S21 = 0.5 + 0j. With one point there is nothing to interpolate,
    // and every frequency gets that value, 0 Hz included.
    const TouchstoneFile file = loaded("# Hz S RI R 50\n5 0 0 0.5 0 0 0 0 0\n");
    for (double f : {0.0, 5.0, 1e12}) EXPECT_DOUBLE_EQ(file.s21_dB(f), db(0.5));
}

// Expected value at frequencies where the cable passes nothing.
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// S21 in dB (no value: exactly 0, the cable passes nothing) at 1, 2, 3, ... GHz, as DB data.
std::string cable_text(const std::vector<std::optional<double>>& s21_dB) {
    // S11, S12 and S22 are fixed at magnitude 0.1 and angle 0, so only the S21 column varies
    // between points.
    std::string text = "# GHz S MA R 50\n";
    for (std::size_t k = 0; k < s21_dB.size(); ++k) {
        // Converts dB back to magnitude: -1 dB gives 10^-0.05 ≈ 0.891. An empty entry writes
        // exactly 0, which the reader must turn into minus infinity dB.
        const double magnitude = s21_dB[k] ? std::pow(10.0, *s21_dB[k] / 20.0) : 0.0;
        // Point k sits at k+1 GHz. The record is frequency, then S11, S21, S12 and S22 as
        // magnitude–angle pairs.
        text += std::to_string(k + 1) + " 0.1 0 " + number_text(magnitude) + " 0 0.1 0 0.1 0\n";
    }
    return text;
}

// One dead-point scenario: the S21 list given to cable_text, and the (GHz, dB) pairs the loaded
// file must return.
struct DeadPointCase {
    const char* name;
    std::vector<std::optional<double>> s21_dB;        // at 1, 2, 3, ... GHz
    std::vector<std::pair<double, double>> expected;  // (GHz, dB)
};

// gtest calls this to name a parameter in failure output, so a case shows as its name rather than
// a byte dump.
void PrintTo(const DeadPointCase& c, std::ostream* out) {
    *out << c.name;
}

class TouchstoneDeadPoints : public ::testing::TestWithParam<DeadPointCase> {};

// A point where the cable passes nothing is minus infinity dB, and so is every frequency on
// the segments that touch it: no finite loss is made up between it and a live neighbour. The
// segments beyond keep their straight lines.
TEST_P(TouchstoneDeadPoints, SegmentsTouchingThemPassNothing) {
    // The same case data builds the file and supplies the checks.
    const TouchstoneFile file = loaded(cable_text(GetParam().s21_dB));
    for (const auto& [f_GHz, expected] : GetParam().expected) {
        // Infinite expectations are compared exactly, because EXPECT_NEAR on two minus infinities
        // subtracts them to NaN and fails.
        if (std::isinf(expected))
            EXPECT_EQ(file.s21_dB(f_GHz * 1e9), expected) << f_GHz << " GHz";
        else
            EXPECT_NEAR(file.s21_dB(f_GHz * 1e9), expected, 1e-4) << f_GHz << " GHz";
    }
}

// InTheMiddle has 2 GHz dead, so the two segments that touch it, 1–2 and 2–3 GHz, are minus
// infinity right up to 1.0001 and 2.9999 GHz. The live end points themselves keep -1 and -3 dB.
// The 3–4 GHz segment still gives -3.5 dB at 3.5 GHz, and 9 GHz holds -4 dB. FirstHeldBelow holds
// minus infinity below 1 GHz, and LastHeldAbove holds it above 3 GHz. The final lambda names each
// instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, TouchstoneDeadPoints,
    ::testing::Values(
        DeadPointCase{"InTheMiddle",
                      {-1.0, std::nullopt, -3.0, -4.0},
                      {{0.5, -1.0},
                       {1.0, -1.0},
                       {1.0001, kMinusInf},
                       {1.5, kMinusInf},
                       {2.0, kMinusInf},
                       {2.5, kMinusInf},
                       {2.9999, kMinusInf},
                       {3.0, -3.0},
                       {3.5, -3.5},
                       {9.0, -4.0}}},
        DeadPointCase{"TwoInARow",
                      {-1.0, std::nullopt, std::nullopt, -4.0},
                      {{1.0, -1.0}, {1.5, kMinusInf}, {2.5, kMinusInf}, {3.5, kMinusInf}}},
        DeadPointCase{"FirstHeldBelow",
                      {std::nullopt, -2.0, -3.0},
                      {{0.1, kMinusInf}, {1.5, kMinusInf}, {2.0, -2.0}, {2.5, -2.5}}},
        DeadPointCase{"LastHeldAbove",
                      {-1.0, -2.0, std::nullopt},
                      {{1.5, -1.5}, {2.0, -2.0}, {2.5, kMinusInf}, {50.0, kMinusInf}}},
        DeadPointCase{"Everywhere",
                      {std::nullopt, std::nullopt},
                      {{0.5, kMinusInf}, {1.5, kMinusInf}, {3.0, kMinusInf}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The free `interpolate` takes x points, y points and a query x. Midway between minus and plus
// infinity the blend is -inf + inf, which is NaN. At an end point the end value is returned
// unblended. One finite end and one infinite end give that infinity.
TEST(TouchstoneS21, InterpolationBetweenOppositeInfinitiesIsNoNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(interpolate({1.0, 2.0}, {-inf, inf}, 1.5)));
    EXPECT_EQ(interpolate({1.0, 2.0}, {-inf, inf}, 1.0), -inf);
    EXPECT_EQ(interpolate({1.0, 2.0}, {3.0, inf}, 1.5), inf);
}

// `dead_Hz` lists the data frequencies where S21 is exactly zero, in hertz. `warning` is the
// expected message, or none.
struct WarningCase {
    const char* name;
    std::vector<std::optional<double>> s21_dB;  // at 1, 2, 3, ... GHz
    std::vector<double> dead_Hz;
    std::optional<std::string> warning;
};

void PrintTo(const WarningCase& c, std::ostream* out) {
    *out << c.name;
}

class TouchstoneWarnings : public ::testing::TestWithParam<WarningCase> {};

TEST_P(TouchstoneWarnings, NameTheFirstDeadFrequencyAndHowMany) {
    const TouchstoneFile file = loaded(cable_text(GetParam().s21_dB));
    // The dead frequencies come back in data order, as a vector compared element by element.
    EXPECT_EQ(file.dead_frequencies_Hz(), GetParam().dead_Hz);
    EXPECT_EQ(file.s21_warning(), GetParam().warning);
}

// PassesEverywhere shows that even -300 dB is not dead: only an exact zero counts. The message
// wording changes with the count: one frequency, several with the first named, or all of them with
// the covered range. OnlyPoint has a single dead point, which is also all points, yet it reads
// like the one-frequency case.
INSTANTIATE_TEST_SUITE_P(
    Cases, TouchstoneWarnings,
    ::testing::Values(
        WarningCase{"PassesEverywhere", {-1.0, -80.0, -300.0}, {}, std::nullopt},
        WarningCase{"One",
                    {-1.0, std::nullopt, -3.0},
                    {2e9},
                    "the cable passes nothing (S21 = 0) at 2 GHz"},
        WarningCase{"Several",
                    {-1.0, std::nullopt, -3.0, std::nullopt, std::nullopt},
                    {2e9, 4e9, 5e9},
                    "the cable passes nothing (S21 = 0) at 3 data frequencies, the first 2 GHz"},
        WarningCase{"All",
                    {std::nullopt, std::nullopt, std::nullopt},
                    {1e9, 2e9, 3e9},
                    "the cable passes nothing (S21 = 0) at any of its 3 data frequencies, "
                    "1 GHz to 3 GHz"},
        WarningCase{
            "OnlyPoint", {std::nullopt}, {1e9}, "the cable passes nothing (S21 = 0) at 1 GHz"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike `s21_dB`, `s21_warning` on an empty file returns no warning instead of throwing.
TEST(TouchstoneS21, NoWarningWithoutS21) {
    TouchstoneFile nothing;
    EXPECT_EQ(nothing.s21_warning(), std::nullopt);
    // The one-port case must come from a file, since the port count is taken from the `.s1p`
    // extension.
    QTemporaryDir dir;
    const QString path = dir.filePath("dead.s1p");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A one-port record is the frequency and one RI pair, S11 = 0 here.
    f.write("# GHz S RI\n1 0 0\n");
    f.close();
    TouchstoneFile one_port;
    ASSERT_TRUE(one_port.load_from_file(path.toStdString()));
    EXPECT_TRUE(one_port.dead_frequencies_Hz().empty());
    EXPECT_EQ(one_port.s21_warning(), std::nullopt);
}

// Both data end points lie inside the range; 1 Hz beyond either end lies outside.
TEST(TouchstoneRange, BothEndsInclusive) {
    const TouchstoneFile file = loaded(kTwoPoints);
    EXPECT_EQ(file.min_frequency_Hz(), 1e9);
    EXPECT_EQ(file.max_frequency_Hz(), 2e9);
    EXPECT_TRUE(file.contains_frequency(1e9));
    EXPECT_TRUE(file.contains_frequency(2e9));
    EXPECT_FALSE(file.contains_frequency(1e9 - 1));
    EXPECT_FALSE(file.contains_frequency(2e9 + 1));
}

// `range_warning` returns none inside the range and for NaN. Outside it names the label, the
// covered range, the frequency used and the end value held. Text loads have no file name, so none
// is quoted. A file load quotes only the last path component, `lo.s2p`, without the `cables`
// folder.
TEST(TouchstoneRange, WarningNamesTheFileByItsLastComponentOrNotAtAll) {
    const TouchstoneFile text = loaded(kTwoPoints);  // 1 to 2 GHz, no file name
    EXPECT_EQ(text.range_warning("IF cable", 1.5e9), std::nullopt);
    EXPECT_EQ(text.range_warning("IF cable", std::numeric_limits<double>::quiet_NaN()),
              std::nullopt);
    EXPECT_EQ(text.range_warning("IF cable", 2.5e9),
              "IF cable file covers 1–2 GHz; used at 2.5 GHz (its 2 GHz value)");

    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("cables"));
    const QString path = dir.filePath("cables/lo.s2p");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 250 and 1500 MHz in DB format. `range_text` picks the unit for each end separately, giving
    // 250 MHz and 1.5 GHz.
    f.write("# MHz S DB R 50\n250 0 0 -1 0 -1 0 0 0\n1500 0 0 -2 0 -2 0 0 0\n");
    f.close();
    TouchstoneFile file;
    ASSERT_TRUE(file.load_from_file(path.toStdString())) << file.last_error().value_or("");
    EXPECT_EQ(file.range_text(), "250 MHz–1.5 GHz");
    EXPECT_EQ(file.range_warning("LO cable", 100e6),
              "LO cable file 'lo.s2p' covers 250 MHz–1.5 GHz; used at 100 MHz (its 250 MHz "
              "value)");
}

// A default-constructed file has no name and no network, and every frequency query throws
// `PreconditionError`.
TEST(TouchstoneRange, NothingLoadedFails) {
    const TouchstoneFile file;
    EXPECT_FALSE(file.filename());
    EXPECT_FALSE(file.network());
    EXPECT_THROW(file.s21_dB(1e9), PreconditionError);
    EXPECT_THROW(file.min_frequency_Hz(), PreconditionError);
    EXPECT_THROW(file.contains_frequency(1e9), PreconditionError);
}

// `s(point, row, column)` uses 1-based port numbers. In a two-port record the order is S11, S21,
// S12, S22. The four magnitudes differ, so swapping S21 and S12 would show.
TEST(TouchstoneParse, TwoPortColumnsAreS11S21S12S22) {
    const Network n = parse_touchstone(kTwoPoints, 2);
    EXPECT_DOUBLE_EQ(std::abs(n.s(0, 1, 1)), 0.1);
    EXPECT_DOUBLE_EQ(std::abs(n.s(0, 2, 1)), 0.5);
    EXPECT_DOUBLE_EQ(std::abs(n.s(0, 1, 2)), 0.01);
    EXPECT_DOUBLE_EQ(std::abs(n.s(0, 2, 2)), 0.2);
}

// One single-point text, with the frequency in hertz and the complex S21 it must produce.
struct FormatCase {
    const char* name;
    const char* text;
    double frequency_Hz;  // of the single data point
    std::complex<double> s21;
};

class TouchstoneFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TouchstoneFormats, ReadsUnitsFormatsAndLayout) {
    const auto& c = GetParam();
    // Parsed as two-port, so each case text holds one nine-value record.
    const Network n = parse_touchstone(c.text, 2);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_DOUBLE_EQ(n.frequencies_Hz[0], c.frequency_Hz);
    EXPECT_NEAR(n.s(0, 2, 1).real(), c.s21.real(), 1e-12);
    EXPECT_NEAR(n.s(0, 2, 1).imag(), c.s21.imag(), 1e-12);
}

// DefaultsGhzMa has no option line, so GHz and MA apply: 0.5 at 90° is 0.5j. AngleBeyondOneTurn
// uses -630°, which is -720° + 90°, giving 2j. DbAngle reads -20 dB as magnitude 0.1.
// AnyOrderAnyCaseNoBlank reads 1 MHz and 0 dB at -90°, giving -j. OnlyFirstOptionLineCounts keeps
// MHz and RI from the first option line. In the Version2 cases the order keyword decides which
// value pair is S21: with 12_21 it is the second pair after S11.
INSTANTIATE_TEST_SUITE_P(
    Cases, TouchstoneFormats,
    ::testing::Values(
        FormatCase{"MHz", "# MHz S RI R 50\n2000 0 0 0.3 0.4 0 0 0 0\n", 2e9, {0.3, 0.4}},
        FormatCase{"kHz", "# kHz S RI R 50\n2000 0 0 0.3 0.4 0 0 0 0\n", 2e6, {0.3, 0.4}},
        FormatCase{"Hz", "# Hz S RI R 50\n2000 0 0 0.3 0.4 0 0 0 0\n", 2000, {0.3, 0.4}},
        FormatCase{"DefaultsGhzMa", "1.5 0 0 0.5 90 0 0 0 0\n", 1.5e9, {0.0, 0.5}},
        FormatCase{"MagnitudeAngle", "# GHz S MA R 50\n1 0 0 2 180 0 0 0 0\n", 1e9, {-2.0, 0.0}},
        FormatCase{"AngleBeyondOneTurn", "# GHz S MA\n1 0 0 2 -630 0 0 0 0\n", 1e9, {0.0, 2.0}},
        FormatCase{"ZeroFrequency", "# Hz S RI\n0 0 0 0.3 0.4 0 0 0 0\n", 0.0, {0.3, 0.4}},
        FormatCase{"DbAngle", "# GHz S DB R 50\n1 0 0 -20 0 0 0 0 0\n", 1e9, {0.1, 0.0}},
        FormatCase{
            "AnyOrderAnyCaseNoBlank", "  #db r 75 s mhz\n1 0 0 0 -90 0 0 0 0\n", 1e6, {0.0, -1.0}},
        // As spreadsheets and some editors write the file: a byte-order mark before line 1.
        FormatCase{"ByteOrderMark",
                   "\xEF\xBB\xBF# MHz S RI R 50\n2000 0 0 0.3 0.4 0 0 0 0\n",
                   2e9,
                   {0.3, 0.4}},
        FormatCase{"ByteOrderMarkBeforeAComment",
                   "\xEF\xBB\xBF! cable\n# MHz S RI R 50\n2000 0 0 0.3 0.4 0 0 0 0\n",
                   2e9,
                   {0.3, 0.4}},
        FormatCase{"OnlyFirstOptionLineCounts",
                   "# MHz S RI\n# GHz S DB\n1 0 0 1 0 0 0 0 0\n",
                   1e6,
                   {1.0, 0.0}},
        FormatCase{
            "WrappedCommentsBlanksCrLf",
            "! head\r\n\r\n# GHz S RI R 50 ! unit\r\n1 0 0 ! s11\r\n 0.5 0.5\r\n\r\n0 0 0 0\r\n",
            1e9,
            {0.5, 0.5}},
        FormatCase{
            "Version2Order12_21",
            "[Version] 2.0\n# GHz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
            "[Number of Frequencies] 1\n[Reference] 50 50\n[Network Data]\n1 0 0 0.9 0 0.3 0 0 "
            "0\n[End]\n",
            1e9,
            {0.3, 0.0}},
        FormatCase{
            "Version2Order21_12WithNoiseAndInfo",
            "[Version] 2.0\n# GHz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 21_12\n"
            "[Begin Information]\nanything here\n[End Information]\n[Network Data]\n"
            "1 0 0 0.3 0 0.9 0 0 0\n[Noise Data]\n1 2 0.5 10 0.3\n[End]\n",
            1e9,
            {0.3, 0.0}}),
    [](const auto& info) { return std::string(info.param.name); });

// One record with a huge finite angle, and the S21 in dB it must still give.
struct HugeAngleCase {
    const char* name;
    const char* text;
    double s21_dB;
};

void PrintTo(const HugeAngleCase& c, std::ostream* out) {
    *out << c.name;
}

class TouchstoneHugeAngles : public ::testing::TestWithParam<HugeAngleCase> {};

// An angle of any finite size is some number of turns and a rest: the magnitude stays.
TEST_P(TouchstoneHugeAngles, KeepTheMagnitude) {
    // An angle of 1e308 degrees must not turn the magnitude into NaN or infinity for any of the
    // four parameters, which a naive degrees-to-radians product could.
    const auto& c = GetParam();
    TouchstoneFile file;
    ASSERT_TRUE(file.load_from_str(c.text)) << *file.last_error();
    const Network& n = *file.network();
    for (int row = 1; row <= 2; ++row)
        for (int column = 1; column <= 2; ++column)
            EXPECT_TRUE(std::isfinite(std::abs(n.s(0, row, column)))) << row << column;
    EXPECT_NEAR(file.s21_dB(1e9), c.s21_dB, 1e-9);
}

// Huge angles appear on S11 and S21, in both MA and DB formats, and as positive and negative
// extremes. ManyTurnsExactly uses 3.6e300, a whole number of turns.
INSTANTIATE_TEST_SUITE_P(
    Cases, TouchstoneHugeAngles,
    ::testing::Values(
        HugeAngleCase{"MagnitudeAngle", "# GHz S MA\n1 0 1e308 0.5 1e308 0 0 0 0\n", db(0.5)},
        HugeAngleCase{"DbNegative", "# GHz S DB\n1 0 0 -6 -1.7976931348623157e308 0 0 0 0\n", -6.0},
        HugeAngleCase{"DbLargestDouble", "# GHz S DB\n1 0 0 -20 1.7976931348623157e308 0 0 0 0\n",
                      -20.0},
        HugeAngleCase{"ManyTurnsExactly", "# GHz S MA\n1 0 0 0.25 3.6e300 0 0 0 0\n", db(0.25)}),
    [](const auto& info) { return std::string(info.param.name); });

// The fifth data line has five values and a frequency, 1 GHz, below the last network frequency, 3
// GHz. It is taken as the start of noise parameters, so the network keeps three points ending at 3
// GHz.
TEST(TouchstoneParse, NoiseDataAfterTwoPortDataEndsTheNetwork) {
    const Network n = parse_touchstone(
        "# GHz S MA R 50\n"
        "1 0.1 0 0.5 0 0.01 0 0.2 0\n"
        "2 0.1 0 0.4 0 0.01 0 0.2 0\n"
        "3 0.1 0 0.3 0 0.01 0 0.2 0\n"
        "! noise parameters\n"
        "1 1.5 0.3 40 0.2\n"
        "3 1.9 0.3 60 0.2\n",
        2);
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n.frequencies_Hz.back(), 3e9);
}

// The port count comes from the extension, in any letter case, from s1p to s4p only. The dot in
// `dir.x` does not count as the extension, and a name with no dot is rejected.
TEST(TouchstoneParse, PortCountByExtensionAndRecordShape) {
    EXPECT_EQ(touchstone_ports_from_filename("a.s1p"), 1);
    EXPECT_EQ(touchstone_ports_from_filename("dir.x/CABLE.S2P"), 2);
    EXPECT_EQ(touchstone_ports_from_filename("a.s4P"), 4);
    EXPECT_THROW(touchstone_ports_from_filename("a.s5p"), TouchstoneError);
    EXPECT_THROW(touchstone_ports_from_filename("a.txt"), TouchstoneError);
    EXPECT_THROW(touchstone_ports_from_filename("s2p"), TouchstoneError);

    const Network one = parse_touchstone("# GHz S RI\n1 0.5 0\n2 0.25 0\n", 1);
    EXPECT_EQ(one.size(), 2u);
    // Three ports, row by row, wrapped as writers do it.
    const Network three =
        parse_touchstone("# GHz S RI\n1 11 0 12 0 13 0\n 21 0 22 0 23 0\n 31 0 32 0 33 0\n", 3);
    EXPECT_EQ(three.s(0, 2, 1).real(), 21.0);
    EXPECT_EQ(three.s(0, 1, 3).real(), 13.0);
}

TEST(TouchstoneParse, OnePortDataHaveNoS21) {
    QTemporaryDir dir;
    const QString path = dir.filePath("one.s1p");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# GHz S RI\n1 0.5 0\n");
    f.close();
    TouchstoneFile file;
    ASSERT_TRUE(file.load_from_file(path.toStdString())) << file.last_error().value_or("");
    // Here something is loaded, so the missing S21 raises `TouchstoneError` rather than
    // `PreconditionError`.
    EXPECT_THROW(file.s21_dB(1e9), TouchstoneError);
}

// `reason` need only appear somewhere in `last_error`, not match it whole.
struct BadCase {
    const char* name;
    std::string text;
    const char* reason;  // part of the message
};

// A number whose 400 zeros take it beyond any double.
const std::string kBeyondDouble = "1" + std::string(400, '0') + ".0";

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class TouchstoneMalformed : public ::testing::TestWithParam<BadCase> {};

// A failed load must leave no network and must set a reason.
TEST_P(TouchstoneMalformed, FailsWithAReason) {
    TouchstoneFile file;
    EXPECT_FALSE(file.load_from_str(GetParam().text));
    EXPECT_FALSE(file.network());
    ASSERT_TRUE(file.last_error());
    EXPECT_NE(file.last_error()->find(GetParam().reason), std::string::npos) << *file.last_error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TouchstoneMalformed,
    ::testing::Values(
        BadCase{"Empty", "", "no data"},
        BadCase{"OnlyComments", "! nothing\n# GHz S MA\n", "no data"},
        BadCase{"BadNumber", "# GHz S MA\n1 0 0 0.5 x 0 0 0 0\n", "line 2: 'x' is not a number"},
        BadCase{"NotFinite", "# GHz S MA\n1 0 0 inf 0 0 0 0 0\n", "not a finite number"},
        BadCase{"NaN", "# GHz S MA\n1 0 0 nan 0 0 0 0 0\n", "not a finite number"},
        BadCase{"ShortRecord", "# GHz S MA\n1 0 0 0.5 0 0 0 0\n", "8 values, 9 expected"},
        BadCase{"FrequencyGoesDown", "# GHz S MA\n2 0 0 1 0 0 0 0 0\n1 0 0 1 0 0 0 0 0\n",
                "does not increase"},
        BadCase{"RepeatedFrequency", "# GHz S MA\n2 0 0 1 0 0 0 0 0\n2 0 0 1 0 0 0 0 0\n",
                "does not increase"},
        BadCase{"LowerFrequencyNotNoiseShaped", "# GHz S MA\n2 0 0 1 0 0 0 0 0\n1 0 0 1\n",
                "does not increase"},
        // A damaged line of five values looks like the start of noise parameters; the
        // network data after it tell it apart.
        BadCase{"NetworkDataAfterNoiseShapedLine",
                "# GHz S DB\n1 0 0 -6 0 0 0 0 0\n2 0 0 -8 0 0 0 0 0\n1.5 0 0 -10 0\n"
                "4 0 0 -20 0 0 0 0 0\n5 0 0 -22 0 0 0 0 0\n",
                "line 5: 9 values after the noise parameters that begin on line 4"},
        BadCase{"ShortNoiseLine", "# GHz S MA\n2 0 0 1 0 0 0 0 0\n1 1.5 0.3 40 0.2\n3 1.9 0.3 60\n",
                "line 4: 4 values after the noise parameters that begin on line 3"},
        BadCase{"NumberBeyondDouble", "# GHz S MA\n1 0 0 " + kBeyondDouble + " 0 0 0 0 0\n",
                "line 2: '1000"},
        BadCase{"FrequencyBeyondDouble", "# GHz S MA\n" + kBeyondDouble + " 0 0 1 0 0 0 0 0\n",
                "line 2: '1000"},
        BadCase{"FrequencyBeyondDoubleInHertz",
                "# GHz S MA\n1 0 0 1 0 0 0 0 0\n1.7976931348623157e308 0 0 1 0 0 0 0 0\n",
                "line 3: frequency 1.7976931348623157e+308 GHz is too large to hold in hertz"},
        BadCase{"NegativeFrequency", "# MHz S MA\n-1 0 0 1 0 0 0 0 0\n2 0 0 1 0 0 0 0 0\n",
                "line 2: frequency -1.0 MHz is negative"},
        BadCase{"DbMagnitudeBeyondDouble",
                "# GHz S DB\n1 0 0 -10 0 0 0\n 0 0\n2 0 0 6200 0 0 0 0 0\n",
                "line 4: S21 is not a finite number"},
        BadCase{"DbMagnitudeBeyondDoubleWrapped", "# GHz S DB\n1 0 0 -10 0 0 0\n 6200 0\n",
                "line 3: S22 is not a finite number"},
        // Real and imaginary parts each within a double, the magnitude beyond one.
        BadCase{"MagnitudeOfPartsBeyondDouble", "# GHz S RI\n1 0 0 1.5e308 1.5e308 0 0 0 0\n",
                "line 2: S21 has a magnitude beyond the largest number"},

        BadCase{"UnknownOption", "# GHz S XX\n1 0 0 1 0 0 0 0 0\n", "unknown option"},
        BadCase{"OtherParameterType", "# GHz Z MA\n1 0 0 1 0 0 0 0 0\n", "only S-parameters"},
        BadCase{"OptionAfterData", "1 0 0 1 0 0 0 0 0\n# MHz S MA\n", "option line after the data"},
        BadCase{"KeywordWithoutVersion", "[Number of Ports] 2\n", "without [Version]"},
        BadCase{"Version2WrongPorts", "[Version] 2.0\n# GHz S MA\n[Number of Ports] 3\n",
                "3 ports, 2 expected"},
        BadCase{"Version2MissingOrder",
                "[Version] 2.0\n# GHz S MA\n[Number of Ports] 2\n[Network Data]\n",
                "[Two-Port Data Order] missing"},
        BadCase{"Version2CountMismatch",
                "[Version] 2.0\n# GHz S MA\n[Number of Ports] 2\n[Two-Port Data Order] 21_12\n"
                "[Number of Frequencies] 2\n[Network Data]\n1 0 0 1 0 0 0 0 0\n",
                "line 5: [Number of Frequencies] says 2, the data hold 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed file load keeps the new name but drops the network loaded earlier.
TEST(TouchstoneFile, LoadFromFileKeepsTheNameEvenOnFailure) {
    QTemporaryDir dir;
    const std::string missing = dir.filePath("missing.s2p").toStdString();
    TouchstoneFile file;
    ASSERT_TRUE(file.load_from_str(kTwoPoints));
    EXPECT_FALSE(file.load_from_file(missing));
    EXPECT_EQ(file.filename(), missing);
    EXPECT_FALSE(file.network());
    EXPECT_NE(file.last_error()->find("does not exist"), std::string::npos);

    // A directory named like Touchstone data fails as not a file rather than being read.
    QDir(dir.path()).mkdir("folder.s2p");
    EXPECT_FALSE(file.load_from_file(dir.filePath("folder.s2p").toStdString()));
    EXPECT_NE(file.last_error()->find("not a file"), std::string::npos);

    const QString good = dir.filePath("Cable.S2P");
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kTwoPoints);
    f.close();
    // An upper-case `.S2P` extension is accepted, and a good load clears the earlier error.
    ASSERT_TRUE(file.load_from_file(good.toStdString()));
    EXPECT_EQ(file.filename(), good.toStdString());
    EXPECT_FALSE(file.last_error());
    // A later load from text leaves the name alone.
    EXPECT_TRUE(file.load_from_str(kTwoPoints));
    EXPECT_EQ(file.filename(), good.toStdString());
}

// Whatever stops a file, the reason starts with the file's name.
TEST(TouchstoneFile, EveryFileErrorStartsWithTheFile) {
    // Each message is exactly the path, a colon and the reason. notes.txt holds valid data but
    // fails on its name, so the name is checked before the contents are read. The empty file
    // passes the name check and then fails with no data.
    QTemporaryDir dir;
    const QDir d(dir.path());
    d.mkdir("folder.s2p");
    QFile notes(d.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("# GHz S MA\n1 0 0 0.5 0 0 0 0 0\n");
    notes.close();
    QFile empty(d.filePath("empty.s2p"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const std::pair<const char*, const char*> cases[] = {
        {"missing.s2p", "does not exist"},
        {"folder.s2p", "not a file"},
        {"notes.txt", "not named as Touchstone data (.s1p to .s4p)"},
        {"empty.s2p", "no data"},
    };
    for (const auto& [name, reason] : cases) {
        const std::string path = d.filePath(name).toStdString();
        TouchstoneFile file;
        EXPECT_FALSE(file.load_from_file(path)) << name;
        EXPECT_EQ(file.last_error(), path + ": " + reason);
    }
}

// A parse error inside a file carries the path first and then the line number, counted from 1.
TEST(TouchstoneFile, FileErrorsNameTheFileAndTheLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.s2p");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# GHz S MA\n1 0 0 0.5 0 0 0 0 0\n2 0 0 x 0 0 0 0 0\n");
    f.close();
    TouchstoneFile file;
    EXPECT_FALSE(file.load_from_file(path.toStdString()));
    ASSERT_TRUE(file.last_error());
    EXPECT_EQ(file.last_error(), path.toStdString() + ": line 3: 'x' is not a number");
}

// A text with one token to be replaced by a million-character token, and the line prefix the
// message must start with.
struct LongTokenCase {
    const char* name;
    const char* text;  // '@' stands for the long token
    const char* line;
};

void PrintTo(const LongTokenCase& c, std::ostream* out) {
    *out << c.name;
}

class TouchstoneLongTokens : public ::testing::TestWithParam<LongTokenCase> {};

// A message quotes the start of an offending text, never all of it.
TEST_P(TouchstoneLongTokens, QuotedShortInTheReason) {
    // Replaces the first '@' with a run of one million 'x' characters.
    const std::string token(1'000'000, 'x');
    std::string text = GetParam().text;
    text.replace(text.find('@'), 1, token);
    TouchstoneFile file;
    EXPECT_FALSE(file.load_from_str(text));
    ASSERT_TRUE(file.last_error());
    const std::string& message = *file.last_error();
    // The whole message must stay under 200 characters, so only the token's start can be quoted.
    EXPECT_LT(message.size(), 200u) << message.substr(0, 200);
    // `rfind` with position 0 tests whether the message starts with the expected line prefix.
    EXPECT_EQ(message.rfind(GetParam().line, 0), 0u) << message.substr(0, 200);
    // The quoted part is cut off with '...' and followed by a parenthesised note.
    EXPECT_NE(message.find("xxx...' (100000"), std::string::npos) << message.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TouchstoneLongTokens,
    ::testing::Values(
        LongTokenCase{"DataValue", "# GHz S MA\n1 0 0 @ 0 0 0 0 0\n", "line 2: "},
        LongTokenCase{"Option", "# GHz S @\n", "line 1: "},
        LongTokenCase{"Resistance", "# GHz S MA R @\n", "line 1: "},
        LongTokenCase{"Version", "[Version] @\n", "line 1: "},
        LongTokenCase{"KeywordWithoutVersion", "[@]\n", "line 1: "},
        LongTokenCase{"UnsupportedKeyword", "[Version] 2.0\n[@]\n", "line 2: "},
        LongTokenCase{"NumberOfPorts", "[Version] 2.0\n[Number of Ports] @\n", "line 2: "},
        LongTokenCase{"DataOrder", "[Version] 2.0\n[Two-Port Data Order] @\n", "line 2: "},
        LongTokenCase{"NumberOfFrequencies", "[Version] 2.0\n[Number of Frequencies] @\n",
                      "line 2: "},
        LongTokenCase{"Reference", "[Version] 2.0\n[Reference] @\n", "line 2: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Truncated and randomly mutated texts must give true or false, never a crash.
TEST(TouchstoneFuzz, MutatedInputNeverCrashes) {
    // The seed holds a version 2 header, network data, noise data and [End], followed by version 1
    // text, so mutations can reach most parser branches.
    const std::string seed =
        "[Version] 2.0\n# GHz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
        "[Reference] 50\n 50\n[Network Data]\n1 0.1 0 0.5 0 0.01 0 0.2 0\n2 0.1 0 0.4 0 0.01 0 0.2 "
        "0\n"
        "[Noise Data]\n1 1 1 1 1\n[End]\n! v1 too\n# MHz S DB\n1 2 3 4 5 6 7 8 9\n";
    // The alphabet is weighted toward digits, signs, brackets, option letters and line breaks,
    // which the parser treats specially.
    const std::string alphabet = "0123456789.-+eE #![]!\n\r\t SsRrMmAaDdBbGgHhZz_";
    // A fixed seed makes any failing round repeat on the next run.
    std::mt19937 rng(20260105);
    // Every prefix of the seed is loaded, from the empty string to the full text, so each
    // truncation point is tried.
    for (std::size_t cut = 0; cut <= seed.size(); ++cut) {
        TouchstoneFile file;
        file.load_from_str(seed.substr(0, cut));
    }
    // Each of 3000 rounds makes one to eight edits. Each edit inserts an alphabet character,
    // deletes a character, or overwrites a character with any byte value.
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % (text.size() + 1);
            switch (rng() % 3) {
                case 0:
                    text.insert(at, 1, alphabet[rng() % alphabet.size()]);
                    break;
                case 1:
                    if (at < text.size()) text.erase(at, 1);
                    break;
                default:
                    if (at < text.size()) text[at] = static_cast<char>(rng() % 256);
                    break;
            }
        }
        TouchstoneFile file;
        // After a successful load an S21 query at 1.5 GHz must return, whether or not it lies in
        // range. After a failed load a reason must be set.
        if (file.load_from_str(text)) {
            const double v = file.s21_dB(1.5e9);
            (void)v;
        } else {
            EXPECT_TRUE(file.last_error().has_value());
        }
    }
}

}  // namespace
