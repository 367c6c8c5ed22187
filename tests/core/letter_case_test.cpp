// One letter-case rule for band names, gain-state names and their SCPI values: every lookup
// ignores the case of ASCII letters, as the converter does with SCPI values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>

#include "bands/bands.h"
#include "factory_cal_file/gain_corrections.h"
#include "gain_states.h"
#include "model.h"
#include "names.h"
#include "output_planner.h"
#include "simulated/parameters.h"
#include "simulated/recording_transport.h"
#include "support/bench_data.h"
#include "support/qt_app.h"
#include "support/temp_home.h"

namespace {

// A pair of names and whether same_name must treat them as equal.
struct SameNameCase {
    const char* a;
    const char* b;
    bool same;
};

// Lets gtest print the two names in failure output instead of raw bytes.
void PrintTo(const SameNameCase& c, std::ostream* os) {
    *os << "'" << c.a << "' '" << c.b << "'";
}

class SameName : public ::testing::TestWithParam<SameNameCase> {};

TEST_P(SameName, IgnoresTheCaseOfAsciiLettersOnly) {
    EXPECT_EQ(same_name(GetParam().a, GetParam().b), GetParam().same);
    // Asked in both orders, so the comparison must be symmetric.
    EXPECT_EQ(same_name(GetParam().b, GetParam().a), GetParam().same);
}

// "[" and "{" differ by 0x20, as letter cases do, yet are not letters; "@"/"`" are the same kind
// of pair. The UTF-8 É/é pair shows that non-ASCII letters are not folded, and "HI " shows that
// blanks are not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, SameName,
    ::testing::Values(SameNameCase{"BAND1", "band1", true}, SameNameCase{"Low", "lOW", true},
                      SameNameCase{"3a", "3A", true}, SameNameCase{"", "", true},
                      SameNameCase{"HI", "HI ", false}, SameNameCase{"HI", "H", false},
                      SameNameCase{"BAND1", "BAND2", false},
                      SameNameCase{"[", "{", false},  // 0x5B and 0x7B
                      SameNameCase{"@", "`", false}, SameNameCase{"\xc3\x89", "\xc3\xa9", false}));

// The name a slip of the pen meant: the nearest known one, case aside, when it is near enough.
struct NearestCase {
    const char* word;
    const char* nearest;  // "" for none
};

class NearestName : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestName, IsASlipOfThePenAway) {
    // The keys are in this order; a tie goes to the key listed first.
    const std::vector<std::string> keys{"if_ip_address", "lo_ip_address", "xmu_ip_address",
                                        "start_Hz",      "step_Hz",       "stop_Hz"};
    const auto found = nearest_name(GetParam().word, keys);
    // value_or("") turns "no near name" into the "" that the table uses for none.
    EXPECT_EQ(found.value_or(""), GetParam().nearest);
}

// Test names are built from the index because words such as "" cannot form a valid gtest name.
INSTANTIATE_TEST_SUITE_P(
    Table, NearestName,
    ::testing::Values(NearestCase{"if_ip_adress", "if_ip_address"},   // a letter dropped
                      NearestCase{"IF_IP_ADDRESS", "if_ip_address"},  // case aside
                      NearestCase{"xmu_address", "xmu_ip_address"},   // three letters off
                      NearestCase{"stepp_Hz", "step_Hz"},
                      NearestCase{"stpo_Hz", "step_Hz"},     // as near as stop_Hz: the first
                      NearestCase{"sensor_ip_address", ""},  // five letters from lo_ip_address
                      NearestCase{"colour", ""}, NearestCase{"", ""}, NearestCase{"st", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Bands "3a" (BAND3) and "1" (BAND1), as a table the converter may hold.
std::shared_ptr<const BandDefinitions> small_table() {
    // "3a" and "3b" share one SCPI value spelled in two cases, band3 and BAND3, and differ only in
    // LO frequency (17 and 15 GHz). Lookups by SCPI value therefore need the LO frequency to pick
    // between them.
    return std::make_shared<const BandDefinitions>(
        parse_band_definitions("\"1\": {SCPI: BAND1, LO Frequency GHz: 10}\n"
                               "\"3a\": {SCPI: band3, LO Frequency GHz: 17}\n"
                               "\"3b\": {SCPI: BAND3, LO Frequency GHz: 15}\n",
                               "small.yaml"));
}

// A measurement at a chamber temperature of 19.0 °C whose contents come from flat_s2p(gain_dB).
MeasurementRecord gain_record(const char* band_scpi, const char* gain_scpi, double gain_dB) {
    MeasurementRecord r;
    r.chamber_temp_C = 19.0;
    r.band_scpi = band_scpi;
    r.gain_state_scpi = gain_scpi;
    r.contents = flat_s2p(gain_dB);
    return r;
}

// Every lookup of a name or SCPI value, each asked in another case than the one it holds.
struct LookupCase {
    const char* name;
    std::function<std::optional<std::string>()> found;
    std::optional<std::string> expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsTheNameInAnyCase) {
    EXPECT_EQ(GetParam().found(), GetParam().expected);
}

std::optional<std::string> band_named(const char* name) {
    // A fresh Bands is built on each call; the result is the name as the table spells it, not as
    // asked.
    const Bands bands(small_table());
    if (const BandDefinition* d = bands.find(name)) return d->name();
    return std::nullopt;
}

std::optional<std::string> gain_named(const char* name) {
    if (const GainState* state = find_gain_state(name)) return state->name;
    return std::nullopt;
}

// The records are spelled "Band1"/"hi" and "BAND1"/"LO", so every query here differs in case from
// at least one record. The gain at 25 GHz and 25 °C is rounded by adding 0.5 and truncating, which
// rounds to nearest for these positive gains: 21.0 becomes "21". A MissingKeyError becomes
// nullopt.
std::optional<std::string> corrections_gain(const char* band_scpi, const char* gain_scpi) {
    const GainCorrections corrections(std::make_shared<const MeasurementRecords>(
        MeasurementRecords{gain_record("Band1", "hi", 21.0), gain_record("BAND1", "LO", 11.0)}));
    try {
        return std::to_string(
            static_cast<int>(corrections.s21_dB(25e9, band_scpi, gain_scpi, 25.0) + 0.5));
    } catch (const MissingKeyError&) {
        return std::nullopt;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lookup,
    ::testing::Values(
        LookupCase{"band_name_upper", [] { return band_named("3A"); }, "3a"},
        LookupCase{"band_name_exact", [] { return band_named("3b"); }, "3b"},
        LookupCase{"band_name_unknown", [] { return band_named("3c"); }, std::nullopt},
        LookupCase{"band_definition_throws_for_unknown",
                   [] {
                       // definition() throws MissingKeyError for an unknown name, unlike find(),
                       // which returns null; either outcome maps to nullopt here.
                       try {
                           return std::optional<std::string>(
                               Bands(small_table()).definition("9").name());
                       } catch (const MissingKeyError&) {
                           return std::optional<std::string>();
                       }
                   },
                   std::nullopt},
        LookupCase{"band_by_scpi_lower",
                   [] { return Bands(small_table()).find_band_by_scpi("band1"); }, "1"},
        LookupCase{"band_by_scpi_and_lo",
                   [] { return Bands(small_table()).find_band_by_scpi("Band3", 15e9); }, "3b"},
        LookupCase{"band_in_use_first_spelling",
                   [] { return Bands(small_table()).find_band_in_use("BAND3", 17e9); }, "3a"},
        LookupCase{"gain_state_lower", [] { return gain_named("low"); }, "Low"},
        LookupCase{"gain_state_upper", [] { return gain_named("HIGH"); }, "High"},
        LookupCase{"gain_state_unknown", [] { return gain_named("Lowe"); }, std::nullopt},
        LookupCase{"gain_state_blank", [] { return gain_named(" Low"); }, std::nullopt},
        LookupCase{"gain_scpi_of_name", [] { return gain_state_scpi("hIGH"); }, "HI"},
        LookupCase{"gain_state_by_scpi", [] { return find_gain_state_by_scpi(" lo\r\n"); }, "Low"},
        LookupCase{"corrections_record_lower", [] { return corrections_gain("BAND1", "HI"); },
                   "21"},
        LookupCase{"corrections_asked_lower", [] { return corrections_gain("band1", "lo"); }, "11"},
        LookupCase{"corrections_unknown", [] { return corrections_gain("BAND2", "HI"); },
                   std::nullopt},
        LookupCase{"measurements_for",
                   [] {
                       // Of the two band3 records, only the one in gain state "Hi" matches "hi",
                       // so the expected count is "1".
                       const MeasurementRecords records{gain_record("band3", "Hi", 1.0),
                                                        gain_record("BAND3", "LO", 1.0)};
                       return std::optional<std::string>(
                           std::to_string(find_measurements_for("Band3", "hi", records).size()));
                   },
                   "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BandTableNames, ValuesThatDifferOnlyInCaseAreListedOnce) {
    // band3 and BAND3 appear once, in the spelling of the first entry in table order ("3a"),
    // together with BAND1.
    EXPECT_EQ(Bands(small_table()).scpi_commands(), (std::vector<std::string>{"BAND1", "band3"}));
}

TEST(BandTableNames, NamesThatDifferOnlyInCaseAreRefused) {
    try {
        // Two names differing only in case must make the whole table fail to parse, and the error
        // must name both names and the file.
        parse_band_definitions("\"3a\": {SCPI: BAND3}\n\"3A\": {SCPI: BAND3}\n", "twins.yaml");
        FAIL() << "read a table whose names differ only in case";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("twins.yaml"));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("'3a' and '3A' differ only in letter case"));
    }
}

// The planner: names in any case reach the same band, gain state and limits as the window's.
class PlannerNames : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_core_application();
        // xmu_parameters() is shared between tests, so it is reset before the factory data is set,
        // and reset again in TearDown so that later tests see the defaults.
        simulated::xmu_parameters() = simulated::default_xmu_parameters();
        simulated::xmu_parameters().factory_cal = shared_scpi_factory_data(20.0);
        ASSERT_TRUE(model_.connect_if("if"));
        ASSERT_TRUE(model_.connect_lo("lo"));
        ASSERT_TRUE(model_.connect_xmu("xmu"));
        // Each connection and the converter's corrections must succeed, or the test stops before
        // planning.
        ASSERT_TRUE(model_.xmu_corrections());
    }
    void TearDown() override { simulated::xmu_parameters() = simulated::default_xmu_parameters(); }

    // Takes the frequency in GHz and converts it to Hz for the request; all three names are passed
    // exactly as typed.
    OutputVerdict plan(double frequency_GHz, double power_dBm, const char* band,
                       const char* gain_state, const char* iq_swap) {
        OutputRequest r;
        r.frequency_Hz = frequency_GHz * 1e9;
        r.power_dBm = power_dBm;
        r.band = band;
        r.gain_state = gain_state;
        r.iq_swap = iq_swap;
        return plan_output(model_, r);
    }

    // Members are constructed in declaration order, so model_ is built after home_ and bench_
    // exist and destroyed before them.
    TempHome home_;
    RecordedSimulatedBench bench_;
    Model model_;
};

TEST_F(PlannerNames, AnyCaseGivesTheTableSpelling) {
    // With "AUTO", the band is chosen by frequency: 30 GHz lands in "3a". The result carries the
    // table spellings "3a" and "Low", not the case that was typed.
    const OutputVerdict verdict = plan(30, -10, "AUTO", "low", "auto");
    const auto* p = std::get_if<OutputPlan>(&verdict);
    ASSERT_NE(p, nullptr) << std::get<Refusal>(verdict).message;
    EXPECT_EQ(p->band, "3a");
    EXPECT_EQ(p->gain_state, "Low");
    EXPECT_TRUE(p->iq_swap);  // the band's own, as "Auto" asks

    // Naming the band "3A" reaches "3a", and "off" turns IQ swap off even though the band's own
    // setting is on.
    const OutputVerdict named = plan(30, -10, "3A", "HIGH", "off");
    const auto* q = std::get_if<OutputPlan>(&named);
    ASSERT_NE(q, nullptr) << std::get<Refusal>(named).message;
    EXPECT_EQ(q->band, "3a");
    EXPECT_EQ(q->gain_state, "High");
    EXPECT_FALSE(q->iq_swap);
    // Case folding does not make every band acceptable: check_band still refuses "3B" in this
    // set-up.
    EXPECT_FALSE(check_band(model_, "3B"));
}

// A gain state in another case keeps its limits: "low" may not ask for more than the IF
// input takes, "HIGH" not for more than the output gives.
TEST_F(PlannerNames, LimitsHoldInAnyCase) {
    // At 40 GHz in band "4", each spelling of a gain state must produce exactly the same refusal
    // text: "low" and "LOW" at 40 dBm hit the IF input limit, and "high" at 30.5 dBm exceeds the
    // 30 dBm output limit.
    for (const auto& [gain_state, power_dBm, message] :
         {std::tuple{"low", 40.0, "*Output power level requires IF In > 18 dBm max"},
          std::tuple{"LOW", 40.0, "*Output power level requires IF In > 18 dBm max"},
          std::tuple{"high", 30.5, "*Output power level must be ≤ 30 dBm"}}) {
        SCOPED_TRACE(gain_state);
        const OutputVerdict verdict = plan(40, power_dBm, "4", gain_state, "Auto");
        const auto* refusal = std::get_if<Refusal>(&verdict);
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->message, message);
    }
}

}  // namespace
