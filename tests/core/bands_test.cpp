/*
 * Tests the band table that parse_band_definitions builds from YAML text and Bands shares through
 * a pointer to immutable definitions. Each band is found by output frequency, by SCPI value with
 * or without an LO frequency, or by a name as typed, and its IF, LO and output frequencies convert
 * through the band's two coefficients. Building a table never fails on a bad value here, since the
 * table() calls sit outside EXPECT_THROW; the number is refused only when it is read. It also
 * covers YAML scalar kinds, short quotes in messages, the two shipped definition sets, gain
 * states, gap texts and labels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bands/bands.h"
#include "errors.h"
#include "gain_states.h"

namespace {

// A band table from YAML text, as the definition files hold it.
Bands table(const std::string& yaml) {
    // The file name "test.yaml" is the name that parse errors quote; every table built here shares
    // one immutable definitions object.
    return Bands(
        std::make_shared<const BandDefinitions>(parse_band_definitions(yaml, "test.yaml")));
}

// Builds one band's YAML block. Numbers are passed as text, so a case can put ".nan", "1e400" or a
// 100000-character string where a number belongs. Both coefficients default to "1", and the LO
// power is always 10.0.
std::string band(const std::string& name, const std::string& scpi, const std::string& lo_GHz,
                 const std::string& rf_min_GHz, const std::string& rf_max_GHz,
                 const std::string& c_if = "1", const std::string& c_lo = "1") {
    return name + ":\n  SCPI: " + scpi + "\n  LO Frequency GHz: " + lo_GHz +
           "\n  LO RMS Power dBm: 10.0\n  RF Min Frequency GHz: " + rf_min_GHz +
           "\n  RF Max Frequency GHz: " + rf_max_GHz +
           "\n  RF Frequency Calculation:\n    IF Coefficient: " + c_if +
           "\n    LO Coefficient: " + c_lo + "\n";
}

// Two overlapping bands sharing one SCPI value, and a third.
const std::string kOverlapping = band("A", "BAND1", "18.0", "20", "24.0") +
                                 band("B", "BAND1", "21.0", "24.0", "27.5") +
                                 band("C", "BAND2", "30.0", "26.5", "29.0");

// Names keep file order, and SCPI values drop repeats at first sight. The range is 20 GHz, the
// smallest RF Min (from A), to 29 GHz, the largest RF Max (from C, not B's 27.5).
TEST(Bands, KeepsFileOrderAndDistinctScpiValues) {
    const Bands bands = table(kOverlapping);
    EXPECT_EQ(bands.names(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(bands.scpi_commands(), (std::vector<std::string>{"BAND1", "BAND2"}));
    EXPECT_EQ(bands.minimum_output_frequency_Hz(), 20e9);
    EXPECT_EQ(bands.maximum_output_frequency_Hz(), 29e9);
}

// No band value means no band covers the frequency.
struct OutputCase {
    double freq_Hz;
    std::optional<std::string> band;
};

class FindByOutputFrequency : public ::testing::TestWithParam<OutputCase> {};

// 24e9 is both A's top and B's bottom, and A wins. 26.9e9 lies in B (24 to 27.5) and in C (26.5 to
// 29), and B wins because it comes first in the table.
TEST_P(FindByOutputFrequency, FirstBandInTableOrderWithBothEndsInclusive) {
    EXPECT_EQ(table(kOverlapping).find_band_by_output_frequency(GetParam().freq_Hz),
              GetParam().band);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindByOutputFrequency,
                         ::testing::Values(OutputCase{20e9, "A"},  // lower end
                                           OutputCase{20e9 - 1, std::nullopt},
                                           OutputCase{24e9, "A"},    // shared edge: first wins
                                           OutputCase{26.9e9, "B"},  // overlap: first wins
                                           OutputCase{27.5e9 + 1, "C"},
                                           OutputCase{29e9, "C"},  // upper end
                                           OutputCase{29e9 + 1, std::nullopt}));

// With no lo_Hz, the first band with the SCPI value is expected.
struct ScpiCase {
    const char* scpi;
    std::optional<double> lo_Hz;
    std::optional<std::string> band;
};

class FindByScpi : public ::testing::TestWithParam<ScpiCase> {};

// The SCPI value is not trimmed, so " BAND1" matches nothing. An LO of 0.0 picks the first band,
// as no LO does. Any other LO must equal a band's LO exactly, so 21e9 + 1 Hz and 18e9 - 1 Hz match
// neither A nor B.
TEST_P(FindByScpi, MatchesCaseInsensitivelyAndByExactLoFrequency) {
    const auto& c = GetParam();
    EXPECT_EQ(table(kOverlapping).find_band_by_scpi(c.scpi, c.lo_Hz), c.band);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindByScpi,
    ::testing::Values(ScpiCase{"BAND1", std::nullopt, "A"}, ScpiCase{"band1", std::nullopt, "A"},
                      ScpiCase{" BAND1", std::nullopt, std::nullopt}, ScpiCase{"BAND1", 0.0, "A"},
                      ScpiCase{"BAND1", 21e9, "B"}, ScpiCase{"BAND1", 18e9, "A"},
                      ScpiCase{"BAND1", 21e9 + 1, std::nullopt},
                      ScpiCase{"BAND1", 18e9 - 1, std::nullopt},
                      ScpiCase{"BAND3", std::nullopt, std::nullopt}));

// Bands A and B share BAND1 and differ in their LO frequency (18 and 21 GHz): the LO
// generator's frequency tells which one is set.
TEST(Bands, BandInUseFollowsTheLoFrequency) {
    // Unlike find_band_by_scpi, an LO that matches no band falls back to the first band with that
    // SCPI value (5e9 gives A). An unknown SCPI value still gives no band.
    const struct {
        const char* scpi;
        double lo_Hz;
        std::optional<std::string> band;
    } cases[] = {
        {"BAND1", 21e9, "B"},          {"BAND1", 18e9, "A"}, {"band1", 21e9, "B"},
        {"BAND1", 5e9, "A"},  // neither LO: the first with the SCPI value
        {"BAND3", 18e9, std::nullopt},
    };
    const Bands bands = table(kOverlapping);
    for (const auto& c : cases)
        EXPECT_EQ(bands.find_band_in_use(c.scpi, c.lo_Hz), c.band) << c.scpi << " " << c.lo_Hz;
}

// With no bands, the minimum is +infinity and the maximum is -infinity, so the pair forms no
// usable range unless names() is checked first.
TEST(Bands, EmptyTable) {
    const Bands bands = table("{}");
    EXPECT_EQ(bands.minimum_output_frequency_Hz(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(bands.maximum_output_frequency_Hz(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(bands.names().empty());
    EXPECT_EQ(bands.find_band_by_output_frequency(25e9), std::nullopt);
    EXPECT_EQ(bands.find_band_by_scpi("BAND1"), std::nullopt);
}

// Output = IF coefficient * IF + LO coefficient * LO. For Low, 18 = -1 * IF + 1 * 20, so IF is 2
// GHz. For Doubled, 21.5 = 1 * IF + 2 * 9, so IF is 3.5 GHz. Each conversion is the other's
// inverse.
TEST(Bands, FrequencyEquationsRoundTrip) {
    const Bands bands = table(band("Low", "BAND3", "20.0", "16", "19", "-1", "1") +
                              band("Doubled", "BAND1", "9.0", "20", "24", "1", "2"));
    EXPECT_DOUBLE_EQ(bands.calculate_if_Hz("Low", 20e9, 18e9), 2e9);
    EXPECT_DOUBLE_EQ(bands.calculate_output_frequency_Hz("Low", 20e9, 2e9), 18e9);
    EXPECT_DOUBLE_EQ(bands.calculate_if_Hz("Doubled", 9e9, 21.5e9), 3.5e9);
    EXPECT_DOUBLE_EQ(bands.calculate_output_frequency_Hz("Doubled", 9e9, 3.5e9), 21.5e9);
}

// Solving for IF divides by the IF coefficient, so a zero coefficient must throw PreconditionError
// before any division.
TEST(Bands, ZeroIfCoefficientIsRefusedRatherThanGivingInfinity) {
    const Bands bands = table(band("Z", "BAND1", "20.0", "20", "24", "0", "1"));
    EXPECT_THROW(bands.calculate_if_Hz("Z", 20e9, 22e9), PreconditionError);
}

// use performs one read of the table and is expected to throw ParseError.
struct NonFiniteCase {
    const char* name;
    std::string table;
    void (*use)(const Bands& bands);
};

// Lets gtest print a case by its name.
void PrintTo(const NonFiniteCase& c, std::ostream* out) {
    *out << c.name;
}

class BandNonFiniteNumbers : public ::testing::TestWithParam<NonFiniteCase> {};

// A table value of infinity or NaN, or one beyond a double (in hertz too), is no usable number,
// and an RF range that falls covers nothing: every reading of them fails instead of passing
// them on to the searches and the frequency equations.
TEST_P(BandNonFiniteNumbers, AreRefusedWhereRead) {
    // Building the table succeeds; only the read in use() may throw.
    const Bands bands = table(GetParam().table);
    EXPECT_THROW(GetParam().use(bands), ParseError);
}

// 1e300 GHz times 1e9 is 1e309, beyond a double's largest value, and so is -1e308 GHz. In
// RfRangeFalls, RF Min 31.5 lies above RF Max 17.0, and both the search and band_label refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandNonFiniteNumbers,
    ::testing::Values(
        NonFiniteCase{"NanLoFrequency", band("A", "BAND1", ".nan", "20", "24"),
                      [](const Bands& b) { b.definition("A").lo_frequency_Hz(); }},
        NonFiniteCase{"InfinityRfMin", band("A", "BAND1", "18.0", ".inf", "24"),
                      [](const Bands& b) { b.minimum_output_frequency_Hz(); }},
        NonFiniteCase{"MinusInfinityRfMax", band("A", "BAND1", "18.0", "20", "-.Inf"),
                      [](const Bands& b) { b.find_band_by_output_frequency(22e9); }},
        NonFiniteCase{"BeyondDoubleRfMax", band("A", "BAND1", "18.0", "20", "1e400"),
                      [](const Bands& b) { b.maximum_output_frequency_Hz(); }},
        NonFiniteCase{"RfMaxBeyondDoubleInHertz", band("A", "BAND1", "18.0", "20", "1e300"),
                      [](const Bands& b) { b.maximum_output_frequency_Hz(); }},
        NonFiniteCase{"LoFrequencyBeyondDoubleInHertz", band("A", "BAND1", "-1e308", "20", "24"),
                      [](const Bands& b) { b.definition("A").lo_frequency_Hz(); }},
        NonFiniteCase{"RfRangeFalls", band("A", "BAND1", "28.0", "31.5", "17.0"),
                      [](const Bands& b) { b.find_band_by_output_frequency(22e9); }},
        NonFiniteCase{"RfRangeFallsInItsLabel", band("A", "BAND1", "28.0", "31.5", "17.0"),
                      [](const Bands& b) { band_label(b.definition("A")); }},
        NonFiniteCase{"NanIfCoefficient", band("A", "BAND1", "18.0", "20", "24", ".NaN"),
                      [](const Bands& b) { b.calculate_if_Hz("A", 18e9, 20e9); }},
        NonFiniteCase{"InfinityLoCoefficient", band("A", "BAND1", "18.0", "20", "24", "1", ".inf"),
                      [](const Bands& b) { b.calculate_output_frequency_Hz("A", 18e9, 2e9); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The Bare band lacks the RF Min, LO frequency and IF coefficient keys. Each message must name
// both the band and the missing key, and an unknown band passed to a frequency equation is a
// MissingKeyError as well.
TEST(Bands, MissingBandOrKeyNamesBoth) {
    const Bands bands =
        table("Bare:\n  SCPI: BAND9\n  RF Frequency Calculation:\n    LO Coefficient: 1\n");
    // Returns the MissingKeyError message, or a text that fails the checks when nothing is thrown.
    // Exceptions of other types pass through and fail the test.
    auto message_of = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const MissingKeyError& e) {
            return e.what();
        }
        return "no MissingKeyError";
    };
    const std::string unknown = message_of([&] { bands.definition("Nope"); });
    EXPECT_NE(unknown.find("Nope"), std::string::npos) << unknown;
    const std::string no_rf = message_of([&] { bands.minimum_output_frequency_Hz(); });
    EXPECT_NE(no_rf.find("Bare"), std::string::npos) << no_rf;
    EXPECT_NE(no_rf.find("RF Min Frequency GHz"), std::string::npos) << no_rf;
    const std::string no_if = message_of([&] { bands.calculate_if_Hz("Bare", 1e9, 2e9); });
    EXPECT_NE(no_if.find("IF Coefficient"), std::string::npos) << no_if;
    EXPECT_THROW(bands.calculate_output_frequency_Hz("Nope", 1, 1), MissingKeyError);
}

// fails receives the long text and must throw.
struct LongTextCase {
    const char* name;
    void (*fails)(const std::string& long_text);
};

void PrintTo(const LongTextCase& c, std::ostream* out) {
    *out << c.name;
}

class BandMessages : public ::testing::TestWithParam<LongTextCase> {};

// A message quotes the start of a text from a table, never all of it.
TEST_P(BandMessages, QuoteLongTextsShort) {
    // The message stays under 300 characters. It must contain the quoted start of the text ending
    // in "..." and then text beginning " (100".
    const std::string long_text(100'000, 'x');
    try {
        // Every failure tested here must be a std::runtime_error or derive from one; any other
        // type escapes the catch.
        GetParam().fails(long_text);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_LT(message.size(), 300u) << message.substr(0, 300);
        EXPECT_NE(message.find("xxx...' (100"), std::string::npos) << message.substr(0, 300);
    }
}

// The cases cover a number field, a coefficient, a string read as a number, tag errors, an unknown
// band name, a band that is no map (a long key whose value is 3), and a missing key in a band with
// a long name, written as a YAML complex key.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandMessages,
    ::testing::Values(
        LongTextCase{"TextForANumber",
                     [](const std::string& t) {
                         table(band("A", "BAND1", "18.0", t, "24")).minimum_output_frequency_Hz();
                     }},
        LongTextCase{
            "TextForACoefficient",
            [](const std::string& t) {
                table(band("A", "BAND1", "18.0", "20", "24", t)).calculate_if_Hz("A", 18e9, 20e9);
            }},
        LongTextCase{
            "TextAsAnotherKind",
            [](const std::string& t) { parse_yaml("v: " + t).as_map().find("v")->as_number(); }},
        LongTextCase{"TextWithAnUnsupportedTag",
                     [](const std::string& t) { parse_yaml("v: !!int " + t); }},
        LongTextCase{"UnsupportedTag",
                     [](const std::string& t) { parse_yaml("v: !<" + t + "> [1]"); }},
        LongTextCase{"UnknownBand",
                     [](const std::string& t) { table(kOverlapping).definition(t); }},
        LongTextCase{
            "BandNotAMap",
            [](const std::string& t) { parse_band_definitions("? " + t + "\n: 3\n", "t.yaml"); }},
        LongTextCase{"MissingKeyOfALongBand",
                     [](const std::string& t) {
                         table("? " + t + "\n:\n  SCPI: B\n").minimum_output_frequency_Hz();
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Later repeats are dropped, and the first occurrences keep their order.
TEST(RemoveDuplicates, KeepsFirstPositions) {
    EXPECT_EQ(remove_duplicates({"BAND1", "BAND2", "BAND1", "X", "BAND2"}),
              (std::vector<std::string>{"BAND1", "BAND2", "X"}));
}

struct KindCase {
    const char* yaml;
    bool is_number;
    bool is_integer;
    const char* text;
};

class YamlScalarKinds : public ::testing::TestWithParam<KindCase> {};

// A number written as an integer displays without a point ("24"). One written as a float always
// displays one ("2.4e1" gives "24.0", "1e3" gives "1000.0"). Quoted numbers stay strings,
// "!!float" forces a float, and "1.2.3" is a string.
TEST_P(YamlScalarKinds, NumbersKeepTheirWrittenKind) {
    const auto& c = GetParam();
    const BandValue root = parse_yaml(std::string("v: ") + c.yaml);
    ASSERT_TRUE(root.as_map().contains("v"));
    const BandValue& v = *root.as_map().find("v");
    ASSERT_EQ(v.is_number(), c.is_number) << c.yaml;
    if (c.is_number) {
        EXPECT_EQ(v.as_number().is_integer(), c.is_integer) << c.yaml;
    }
    EXPECT_EQ(v.display_text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YamlScalarKinds,
    ::testing::Values(KindCase{"24", true, true, "24"}, KindCase{"24.0", true, false, "24.0"},
                      KindCase{"-1", true, true, "-1"}, KindCase{"2.4e1", true, false, "24.0"},
                      KindCase{"1e3", true, false, "1000.0"}, KindCase{".5", true, false, "0.5"},
                      KindCase{"\"24\"", false, false, "24"},
                      KindCase{"'24.0'", false, false, "24.0"},
                      KindCase{"BAND1", false, false, "BAND1"},
                      KindCase{"!!float 24", true, false, "24.0"},
                      KindCase{"1.2.3", false, false, "1.2.3"}));

// Both shipped sets must lie within 20 to 45 GHz and use no zero IF coefficient, and at least one
// band must have a negative one. Each band's IF must stay between 0 and 8 GHz. Looking up a band
// by its own SCPI value and LO must give that band back, so no earlier band shares both. A
// default-constructed Bands uses the default definitions.
TEST(ShippedDefinitions, BothGenerationsLoadAndAreUsable) {
    for (const auto& definitions : {default_definitions(), old_definitions()}) {
        const Bands bands(definitions);
        ASSERT_FALSE(bands.names().empty());
        EXPECT_GE(bands.minimum_output_frequency_Hz(), 20e9);
        EXPECT_LE(bands.maximum_output_frequency_Hz(), 45e9);
        bool negative_if = false;
        for (const auto& name : bands.names()) {
            const BandDefinition& d = bands.definition(name);
            EXPECT_NE(d.if_coefficient().as_double(), 0.0) << name;
            negative_if |= d.if_coefficient().as_double() < 0;
            // Each band's output range maps to an IF range of a few GHz at its LO.
            const double if_a =
                bands.calculate_if_Hz(name, d.lo_frequency_Hz(), d.rf_min_frequency_Hz());
            const double if_b =
                bands.calculate_if_Hz(name, d.lo_frequency_Hz(), d.rf_max_frequency_Hz());
            EXPECT_GT(std::min(if_a, if_b), 0.0) << name;
            EXPECT_LT(std::max(if_a, if_b), 8e9) << name;
            EXPECT_EQ(bands.find_band_by_scpi(d.scpi(), d.lo_frequency_Hz()), name);
        }
        EXPECT_TRUE(negative_if);
        EXPECT_TRUE(bands.find_band_by_scpi("BAND1").has_value());
    }
    EXPECT_NE(*default_definitions(), *old_definitions());
    EXPECT_EQ(Bands().shared_definitions(), default_definitions());
}

// A range value keeps the text it was written with, so band "1" prints its maximum as "24" and its
// minimum as "20.0".
TEST(ShippedDefinitions, RangesPrintInTheirOwnKind) {
    const Bands bands;
    bool integer_max = false;
    bool double_min = false;
    for (const auto& entry : bands.definitions()) {
        integer_max |= entry.second.rf_max_frequency_GHz().is_integer();
        double_min |= !entry.second.rf_min_frequency_GHz().is_integer();
    }
    EXPECT_TRUE(integer_max);
    EXPECT_TRUE(double_min);
    EXPECT_EQ(bands.definition("1").rf_max_frequency_GHz().text(), "24");
    EXPECT_EQ(bands.definition("1").rf_min_frequency_GHz().text(), "20.0");
}

// An unreadable file names itself in the message. A top-level list, or a band whose value is a
// scalar, is refused too.
TEST(DefinitionFiles, UnreadableYamlNamesTheFile) {
    try {
        parse_band_definitions("a: [1, 2", "broken.yaml");
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("broken.yaml"), std::string::npos) << e.what();
    }
    EXPECT_THROW(parse_band_definitions("- 1\n- 2\n", "list.yaml"), std::runtime_error);
    EXPECT_THROW(parse_band_definitions("A: 3\n", "scalar_band.yaml"), std::runtime_error);
}

struct GainStateCase {
    const char* scpi;
    std::optional<std::string> name;
};

class GainStates : public ::testing::TestWithParam<GainStateCase> {};

// Blanks around the value (spaces, tab, CR, LF) are trimmed and letter case is ignored. A blank
// inside the value ("H I") and unknown values do not match.
TEST_P(GainStates, FoundByTrimmedCaseInsensitiveScpi) {
    EXPECT_EQ(find_gain_state_by_scpi(GetParam().scpi), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GainStates,
    ::testing::Values(GainStateCase{"HI", "High"}, GainStateCase{" lo \r\n", "Low"},
                      GainStateCase{"\tLo", "Low"}, GainStateCase{"MID", std::nullopt},
                      GainStateCase{"", std::nullopt}, GainStateCase{"H I", std::nullopt}));

// There are two states, in the order High then Low. A name lookup ignores case but needs the whole
// name, so "Lo" finds nothing.
TEST(GainStates, TableOrderAndScpiByName) {
    ASSERT_EQ(gain_states().size(), 2u);
    EXPECT_EQ(gain_states()[0].name, "High");
    EXPECT_EQ(gain_states()[1].scpi, "LO");
    EXPECT_EQ(gain_state_scpi("Low"), "LO");
    EXPECT_EQ(gain_state_scpi("low"), "LO");  // names in any letter case, as SCPI values
    EXPECT_EQ(gain_state_scpi("Lo"), std::nullopt);
}

// --- bands as the engineer names them ---------------------------------------------------------

// Numbered bands with a gap (24 to 24.5 GHz) and a lettered one, as factory tables name them.
const std::string kNumbered =
    band("1", "BAND1", "9.0", "20", "24") + band("2", "BAND2", "11", "24.5", "27") +
    band("3a", "BAND3", "15", "28", "33") + band("Band 4", "BAND4", "18", "39", "45");

struct NameCase {
    const char* typed;
    std::optional<std::string> band;  // the table's own name; no value: no band
};

class BandAsTyped : public ::testing::TestWithParam<NameCase> {};

// A typed name is matched ignoring case, extra blanks and a leading word "band". The match works
// on the table's names too, so "4" finds "Band 4".
TEST_P(BandAsTyped, FindsTheBandWhateverItsCaseBlanksAndTheWordBand) {
    const Bands bands = table(kNumbered);
    const BandDefinition* found = bands.find(GetParam().typed);
    if (!GetParam().band) {
        EXPECT_EQ(found, nullptr) << found->name();
        return;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), *GetParam().band);
    EXPECT_EQ(bands.definition(GetParam().typed).name(), *GetParam().band);
}

// "3" and "BAND3" find nothing, because the band is named "3a" and a SCPI value is not a band
// name. "Band 22" and "2b" name no band either.
INSTANTIATE_TEST_SUITE_P(
    Table, BandAsTyped,
    ::testing::Values(NameCase{"2", "2"}, NameCase{"BAND2", "2"}, NameCase{"Band 2", "2"},
                      NameCase{"band2", "2"}, NameCase{" band  2 ", "2"}, NameCase{"3a", "3a"},
                      NameCase{"3A", "3a"}, NameCase{"Band 3a", "3a"}, NameCase{"BAND3A", "3a"},
                      NameCase{"4", "Band 4"}, NameCase{"band4", "Band 4"},
                      NameCase{"Band 4", "Band 4"}, NameCase{"3", std::nullopt},
                      NameCase{"BAND3", std::nullopt},  // a SCPI value is no band name
                      NameCase{"Band", std::nullopt}, NameCase{"Band 22", std::nullopt},
                      NameCase{"", std::nullopt}, NameCase{"2b", std::nullopt}));

// The whole typed text is tried before the word "band" is stripped. So "band 1" finds the band
// "Band 1", while "BAND1", with no band of that exact name, strips to "1".
TEST(BandAsTyped, TheNameItselfWinsOverTheWordBand) {
    // "Band 1" is a band of its own beside "1": typed whole, it is that band.
    const Bands bands =
        table(band("1", "BAND1", "9", "20", "24") + band("Band 1", "BAND5", "9", "30", "34"));
    EXPECT_EQ(bands.find("band 1")->name(), "Band 1");
    EXPECT_EQ(bands.find("1")->name(), "1");
    EXPECT_EQ(bands.find("BAND1")->name(), "1");
}

struct GapCase {
    double freq_GHz;
    const char* text;
};

class Neighbours : public ::testing::TestWithParam<GapCase> {};

// A frequency in a gap names the band ending below it and the band starting above it, in GHz
// without a trailing ".0". Below the table only the first start is given, and above it only the
// last end. The table's name is put after the word "band" as it stands, which gives "band Band 4".
TEST_P(Neighbours, NameTheBandsEndingBelowAndStartingAbove) {
    EXPECT_EQ(table(kNumbered).neighbours_text(GetParam().freq_GHz * 1e9), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Neighbours,
    ::testing::Values(GapCase{24.25, "band 1 ends at 24 GHz, band 2 starts at 24.5 GHz"},
                      GapCase{27.5, "band 2 ends at 27 GHz, band 3a starts at 28 GHz"},
                      GapCase{38, "band 3a ends at 33 GHz, band Band 4 starts at 39 GHz"},
                      GapCase{10, "band 1 starts at 20 GHz"},       // below the table
                      GapCase{50, "band Band 4 ends at 45 GHz"}));  // above it

// An empty table has no neighbours, so the text is empty.
TEST(Neighbours, OfAnEmptyTableAreNone) {
    EXPECT_EQ(table("{}").neighbours_text(25e9), "");
}

// A label reads "name (min GHz – max GHz)", with an en dash (U+2013). listing() joins the labels
// in table order with ", ".
TEST(BandLabels, NameAndRangeInTheWindowsFrequencyForm) {
    const Bands bands = table(kNumbered);
    EXPECT_EQ(band_label(bands.definition("2")), "2 (24.5 GHz \u2013 27 GHz)");
    EXPECT_EQ(bands.listing(),
              "1 (20 GHz \u2013 24 GHz), 2 (24.5 GHz \u2013 27 GHz), 3a (28 GHz \u2013 33 GHz), "
              "Band 4 (39 GHz \u2013 45 GHz)");
}

}  // namespace
