/*
 * Tests the output planner against a simulated bench whose converter has a flat 20 dB factory gain
 * in every band. plan_output turns an OutputRequest into either an OutputPlan or a Refusal, and
 * the cases check the band and IQ swap it picks, the limits it refuses with their messages and
 * suggested values, and the instrument queries the checks send. Other tests cover the IF and LO
 * generator level limits, cable corrections used outside their file's range, and how suggested
 * values are written with units. PlannerBench resets the shared simulated converter parameters
 * around each test, and connect_all must run before planning so that the record holds only the
 * planner's own traffic.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "errors.h"
#include "model.h"
#include "output_planner.h"
#include "simulated/parameters.h"
#include "simulated/recording_transport.h"
#include "support/bench_data.h"
#include "support/qt_app.h"
#include "support/temp_home.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Serves both as the factory table the converter reports and as the expected gap between output
// and IF input: -10 dBm out predicts -30 dBm at the IF input.
constexpr double kGain_dB = 20.0;  // the converter's flat factory gain, both gain states

// A bench on the table of bands "1" (20..27 GHz), "3a" (28..33 GHz, IF coefficient -1),
// "3b" (33..37 GHz) and "4" (39..45 GHz), with a flat gain in every band.
class PlannerBench : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_core_application();
        // Defaults are restored first and only the factory table is replaced, so each test starts
        // from the same parameters whatever an earlier test changed.
        simulated::xmu_parameters() = simulated::default_xmu_parameters();
        simulated::xmu_parameters().factory_cal = shared_scpi_factory_data(kGain_dB);
    }
    // The parameters are global, so they are put back here to keep the flat-gain table from
    // reaching later suites.
    void TearDown() override { simulated::xmu_parameters() = simulated::default_xmu_parameters(); }

    ::testing::AssertionResult connect_all() {
        // The three links are made in a fixed order, and the failure names the first that did not
        // connect; a null xmu_corrections means the factory table was not taken up.
        if (!model_.connect_if("if")) return ::testing::AssertionFailure() << "IF not connected";
        if (!model_.connect_lo("lo")) return ::testing::AssertionFailure() << "LO not connected";
        if (!model_.connect_xmu("xmu")) return ::testing::AssertionFailure() << "XMU not connected";
        if (!model_.xmu_corrections())
            return ::testing::AssertionFailure() << "no gain corrections";
        // Clearing after connecting leaves sent() with only the messages that planning itself
        // sends.
        bench_.record()->clear();
        return ::testing::AssertionSuccess();
    }
    std::vector<std::string> sent() const { return bench_.record()->sent_messages(); }

    // Members are built in declaration order, so the home and the bench exist before model_ is
    // built and outlive it.
    TempHome home_;
    RecordedSimulatedBench bench_;
    Model model_;
};

// A case sets either band (a plan is expected) or field (a refusal is expected), never both; the
// planned and refused helpers keep that rule.
struct PlanCase {
    const char* name;
    OutputRequest request;
    // Either the plan's band and IQ swap ...
    std::optional<std::string> band;
    bool iq_swap = false;
    // ... or the refusal.
    std::optional<RequestField> field;
    std::string message;
    std::optional<double> suggested;
};

// Lets the test output show a case by its name instead of a byte dump of the struct.
void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds a request with the frequency given in GHz, so request(30, -10) is 30e9 Hz at -10 dBm with
// an Auto band, the Low gain state and Auto IQ swap.
OutputRequest request(double frequency_GHz, double power_dBm, const char* band = "Auto",
                      const char* gain_state = "Low", const char* iq_swap = "Auto") {
    OutputRequest r;
    r.frequency_Hz = frequency_GHz * 1e9;
    r.power_dBm = power_dBm;
    r.band = band;
    r.gain_state = gain_state;
    r.iq_swap = iq_swap;
    return r;
}

PlanCase planned(const char* name, OutputRequest r, const char* band, bool iq_swap) {
    // The order of the values follows the fields of PlanCase; reordering the struct would silently
    // mix them up.
    return {name, std::move(r), std::string(band), iq_swap, std::nullopt, "", std::nullopt};
}

PlanCase refused(const char* name, OutputRequest r, RequestField field, const char* message,
                 std::optional<double> suggested) {
    return {name, std::move(r), std::nullopt, false, field, message, suggested};
}

class PlanOutput : public PlannerBench, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(PlanOutput, VerdictFollowsTheBandTableAndTheLimits) {
    ASSERT_TRUE(connect_all());
    const PlanCase& c = GetParam();

    const OutputVerdict verdict = plan_output(model_, c.request);

    // Whether band is set decides which alternative of the verdict the case expects.
    if (c.band) {
        const auto* plan = std::get_if<OutputPlan>(&verdict);
        // On the wrong alternative, the message prints what came back instead, so a failing case
        // shows the refusal text or the band that was planned.
        ASSERT_NE(plan, nullptr) << std::get<Refusal>(verdict).message;
        EXPECT_EQ(plan->band, *c.band);
        EXPECT_EQ(plan->iq_swap, c.iq_swap);
        EXPECT_EQ(plan->frequency_Hz, c.request.frequency_Hz);
        EXPECT_EQ(plan->power_dBm, c.request.power_dBm);
        // Exact equality holds because the gain is flat: -10 - 20 is exactly -30.
        EXPECT_EQ(plan->if_input_estimate_dBm, c.request.power_dBm - kGain_dB);
    } else {
        const auto* refusal = std::get_if<Refusal>(&verdict);
        ASSERT_NE(refusal, nullptr) << "planned band " << std::get<OutputPlan>(verdict).band;
        EXPECT_EQ(refusal->field, *c.field);
        EXPECT_EQ(refusal->message, c.message);
        EXPECT_EQ(refusal->suggested, c.suggested);
    }
}

// Auto IQ swap follows the band: on in 3a, whose IF coefficient is -1, and off in 3b. Band names
// are accepted as the SCPI value ("BAND4") or as a word with the band in either case ("Band 3A").
// Refusals suggest the nearest edge only when one exists; in a gap between bands the suggestion is
// none.
INSTANTIATE_TEST_SUITE_P(
    Requests, PlanOutput,
    ::testing::Values(
        planned("AutoPicksTheBandAndItsIqSwap", request(30, -10), "3a", true),
        planned("AutoInTheNextBand", request(34, -10), "3b", false),
        planned("IqSwapOffOverridesTheBand", request(30, -10, "3a", "Low", "Off"), "3a", false),
        planned("IqSwapOnOverridesTheBand", request(34, -10, "3b", "Low", "On"), "3b", true),
        planned("HighAtItsLimit", request(40, 30, "4", "High"), "4", false),
        refused("BelowEveryBand", request(10, -10), RequestField::OUTPUT_FREQUENCY,
                "*Output frequency must be ≥ 20.0 GHz", 20e9),
        refused("AboveEveryBand", request(50, -10), RequestField::OUTPUT_FREQUENCY,
                "*Output frequency must be ≤ 45.0 GHz", 45e9),
        refused("BetweenTwoBands", request(27.5, -10), RequestField::OUTPUT_FREQUENCY,
                "*No band covers 27.5 GHz (band 1 ends at 27 GHz, band 3a starts at 28 GHz)",
                std::nullopt),
        refused("InTheUpperGap", request(38, -10), RequestField::OUTPUT_FREQUENCY,
                "*No band covers 38 GHz (band 3b ends at 37 GHz, band 4 starts at 39 GHz)",
                std::nullopt),
        refused("BelowTheChosenBand", request(30, -10, "4"), RequestField::OUTPUT_FREQUENCY,
                "*Output frequency must be ≥ 39.0 GHz for band 4", 39e9),
        refused("AboveTheChosenBand", request(30, -10, "1"), RequestField::OUTPUT_FREQUENCY,
                "*Output frequency must be ≤ 27.0 GHz for band 1", 27e9),
        refused("BandTheTableLacks", request(30, -10, "9z"), RequestField::BAND,
                "*No band '9z' in the band table; the bands are 1 (20 GHz \u2013 27 GHz), "
                "3a (28 GHz \u2013 33 GHz), 3b (33 GHz \u2013 37 GHz), 4 (39 GHz \u2013 45 GHz)",
                std::nullopt),
        planned("BandAsItsScpiValueIsWritten", request(40, -10, "BAND4"), "4", false),
        planned("BandWithTheWordBand", request(30, -10, "Band 3A"), "3a", true),
        refused("HighAboveItsLimit", request(40, 30.5, "4", "High"), RequestField::OUTPUT_POWER,
                "*Output power level must be ≤ 30 dBm", 30.0),
        // 40 dBm out of a 20 dB gain needs 20 dBm in: 2 dB over, and a little under the rest.
        refused("LowNeedsMoreThanTheIfInputTakes", request(40, 40, "4"), RequestField::OUTPUT_POWER,
                "*Output power level requires IF In > 18 dBm max", 40.0 - 2.0 - 0.0005)),
    [](const auto& info) { return std::string(info.param.name); });

// Requests refused on frequency send nothing. A request that passes the range checks sends exactly
// one query, for the ambient temperature.
TEST_F(PlannerBench, ChecksAskOnlyTheAmbientTemperatureAndOnlyOnceTheRangesPass) {
    ASSERT_TRUE(connect_all());

    (void)plan_output(model_, request(50, -10));
    (void)plan_output(model_, request(27.5, -10));
    EXPECT_THAT(sent(), IsEmpty());

    (void)plan_output(model_, request(30, -10));
    EXPECT_THAT(sent(), ElementsAre("xmu: MEAS:TEMP3?"));
}

TEST_F(PlannerBench, ChecksWithoutGainCorrectionsAskNothing) {
    // An empty factory table still lets the converter connect, but it leaves it without gain
    // corrections.
    simulated::xmu_parameters().factory_cal = QByteArray("");
    ASSERT_TRUE(model_.connect_if("if") && model_.connect_lo("lo") && model_.connect_xmu("xmu"));
    ASSERT_EQ(model_.xmu_corrections(), nullptr);
    bench_.record()->clear();

    // The frequency is then set to the table's lowest, so the range checks pass and only the level
    // check can refuse. With no gain, all 18.5 dBm falls on the IF input, which is 0.5 dB over its
    // 18 dBm limit, so the suggestion is 17.9995.
    OutputRequest r = request(0, 18.5);
    r.frequency_Hz = model_.bands()->minimum_output_frequency_Hz();
    const OutputVerdict verdict = plan_output(model_, r);

    EXPECT_THAT(sent(), IsEmpty());
    // No gain known: the whole level is asked of the IF input.
    const auto* refusal = std::get_if<Refusal>(&verdict);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->suggested, 18.5 - 0.5 - 0.0005);
}

// An unknown gain state throws MissingKeyError from both the planner and apply_band, and it does
// so before anything is sent to the bench.
TEST_F(PlannerBench, UnknownGainStateIsAFaultOfTheCallerNotARefusal) {
    ASSERT_TRUE(connect_all());
    EXPECT_THROW((void)plan_output(model_, request(30, -10, "Auto", "Medium")), MissingKeyError);
    EXPECT_THROW(apply_band(model_, "3a", "Medium"), MissingKeyError);
    EXPECT_THAT(sent(), IsEmpty());
}

// A case with no message is one that must be accepted.
struct GeneratorLimitCase {
    const char* name;
    double power_dBm;
    std::optional<std::string> message;  // no value: accepted
};

class GeneratorLimits : public ::testing::TestWithParam<GeneratorLimitCase> {};

TEST_P(GeneratorLimits, IfTakesAtMost18AndLoAtMost12dBm) {
    const GeneratorLimitCase& c = GetParam();
    // The kind of generator comes from the case name: a name starting with "If" (rfind at position
    // 0) tests the IF check, and any other name tests the LO check.
    const bool is_if = std::string(c.name).rfind("If", 0) == 0;
    // A Model that was never connected and has no corrections, so only the fixed generator limits
    // apply.
    const Model model;  // no cable corrections
    const std::optional<Refusal> refusal =
        is_if ? check_if_request(model, {1e9, c.power_dBm, false, false})
              : check_lo_request(model, {9e9, c.power_dBm});
    // This must hold before the refusal is dereferenced below.
    ASSERT_EQ(refusal.has_value(), c.message.has_value());
    if (!refusal) return;
    EXPECT_EQ(refusal->message, *c.message);
    EXPECT_EQ(refusal->field, is_if ? RequestField::IF_POWER : RequestField::LO_POWER);
    // The suggestion is the limit itself: 18 dBm for IF and 12 dBm for LO.
    EXPECT_EQ(refusal->suggested, is_if ? 18.0 : 12.0);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, GeneratorLimits,
    ::testing::Values(GeneratorLimitCase{"IfAtTheLimit", 18.0, std::nullopt},
                      GeneratorLimitCase{"IfOver", 18.001, "*IF In power level must be ≤ 18 dBm"},
                      GeneratorLimitCase{"LoAtTheLimit", 12.0, std::nullopt},
                      GeneratorLimitCase{"LoOver", 12.5, "*LO In power level must be ≤ 12 dBm"}),
    [](const auto& info) { return std::string(info.param.name); });

// A cable correction used outside its file's frequency range keeps the value it held there (the
// nearer end's) and the result says so, naming the file, its range and the frequency. Band 1:
// LO 9 GHz, IF = output - 18 GHz.
enum class Cable { IF, LO, OUTPUT };
enum class Action { OUTPUT_PLAN, IF_APPLY, LO_APPLY };

struct RangeCase {
    const char* name;
    Cable cable;
    // The ends are kept as text so they go straight into the file body and show up in the warning
    // exactly as written.
    const char* low_GHz;  // the file's range; S21 -1 dB at its low end, -3 dB at its high end
    const char* high_GHz;
    Action action;
    double frequency_GHz;  // the output's (OUTPUT_PLAN) or the generator's
    std::optional<std::string> warning;
    double s21_used_dB;  // the correction as applied
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class CableRange : public PlannerBench, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(CableRange, OutsideItsFileIsUsedAtTheEndValueAndSaid) {
    const RangeCase& c = GetParam();
    ASSERT_TRUE(connect_all());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each cable gets a fixed file name because that name appears in the expected warning.
    const char* name = c.cable == Cable::IF   ? "if.s2p"
                       : c.cable == Cable::LO ? "lo.s2p"
                                              : "out.s2p";
    const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each data line holds the frequency and then S11, S21, S12 and S22 as dB/angle pairs, so
        // S21 is -1 dB at the low end and -3 dB at the high end.
        file.write(QByteArray("# GHz S DB R 50\n") + c.low_GHz + " 0 0 -1 0 -1 0 0 0\n" +
                   c.high_GHz + " 0 0 -3 0 -3 0 0 0\n");
    }
    ASSERT_TRUE(c.cable == Cable::IF   ? model_.load_if_in_corrections(path)
                : c.cable == Cable::LO ? model_.load_lo_in_corrections(path)
                                       : model_.load_xmu_out_corrections(path));

    std::vector<std::string> warnings;
    const double level_dBm = -10.0;
    const double frequency_Hz = c.frequency_GHz * 1e9;
    if (c.action == Action::OUTPUT_PLAN) {
        // Band 1 is fixed, so 22 GHz out puts the LO at 9 GHz and the IF at 4 GHz, the frequencies
        // the warnings name.
        const OutputVerdict verdict = plan_output(model_, request(c.frequency_GHz, level_dBm, "1"));
        const auto* plan = std::get_if<OutputPlan>(&verdict);
        ASSERT_NE(plan, nullptr) << std::get<Refusal>(verdict).message;
        const auto& used = c.cable == Cable::IF   ? plan->if_cable_dB
                           : c.cable == Cable::LO ? plan->lo_cable_dB
                                                  : plan->output_cable_dB;
        ASSERT_TRUE(used);
        // Inside the file the correction is interpolated linearly. For the output cable over 18–46
        // GHz at 22 GHz, that gives -1 - 2·4/28, about -1.286 dB.
        EXPECT_NEAR(*used, c.s21_used_dB, 1e-12);
        warnings = plan->warnings;
        // The send gives the warnings of the plan as it went out.
        EXPECT_EQ(apply_output(model_, *plan).warnings, warnings);
    } else if (c.action == Action::IF_APPLY) {
        warnings = apply_if(model_, {frequency_Hz, level_dBm, false, false});
        // The generator is set to make up the cable loss: a -1 dB cable with -10 dBm wanted puts
        // the generator at -9 dBm.
        EXPECT_NEAR(model_.if_generator_power_dBm(), level_dBm - c.s21_used_dB, 1e-9);
    } else {
        warnings = apply_lo(model_, {frequency_Hz, level_dBm});
        EXPECT_NEAR(model_.lo_generator_power_dBm(), level_dBm - c.s21_used_dB, 1e-9);
    }
    if (c.warning)
        EXPECT_THAT(warnings, ElementsAre(*c.warning));
    else
        EXPECT_THAT(warnings, IsEmpty());
}

// A frequency exactly at a file's end is inside the file and draws no warning. Each end of the
// range is written in its own unit, so 0.5 GHz shows as 500 MHz while 4 GHz stays in GHz.
INSTANTIATE_TEST_SUITE_P(
    Cases, CableRange,
    ::testing::Values(
        RangeCase{"IfApplyBelowTheFile", Cable::IF, "18", "46", Action::IF_APPLY, 4.5,
                  "IF cable file 'if.s2p' covers 18–46 GHz; used at 4.5 GHz (its 18 GHz value)",
                  -1.0},
        RangeCase{"IfApplyAboveTheFile", Cable::IF, "0.5", "4", Action::IF_APPLY, 4.5,
                  "IF cable file 'if.s2p' covers 500 MHz–4 GHz; used at 4.5 GHz (its 4 GHz "
                  "value)",
                  -3.0},
        RangeCase{"IfApplyAtTheFilesEnd", Cable::IF, "1", "4.5", Action::IF_APPLY, 4.5,
                  std::nullopt, -3.0},
        RangeCase{"LoApplyBelowTheFile", Cable::LO, "10", "20", Action::LO_APPLY, 9.0,
                  "LO cable file 'lo.s2p' covers 10–20 GHz; used at 9 GHz (its 10 GHz value)",
                  -1.0},
        RangeCase{"LoApplyWithinTheFile", Cable::LO, "1", "20", Action::LO_APPLY, 9.0, std::nullopt,
                  -1.0 - 2.0 * 8.0 / 19.0},
        RangeCase{"OutputPlanIfCableBelow", Cable::IF, "18", "46", Action::OUTPUT_PLAN, 22.0,
                  "IF cable file 'if.s2p' covers 18–46 GHz; used at 4 GHz (its 18 GHz value)",
                  -1.0},
        RangeCase{"OutputPlanLoCableAbove", Cable::LO, "0.5", "6", Action::OUTPUT_PLAN, 22.0,
                  "LO cable file 'lo.s2p' covers 500 MHz–6 GHz; used at 9 GHz (its 6 GHz value)",
                  -3.0},
        RangeCase{"OutputPlanOutputCableBelow", Cable::OUTPUT, "22.5", "46", Action::OUTPUT_PLAN,
                  22.0,
                  "Output cable file 'out.s2p' covers 22.5–46 GHz; used at 22 GHz (its 22.5 GHz "
                  "value)",
                  -1.0},
        RangeCase{"OutputPlanOutputCableWithin", Cable::OUTPUT, "18", "46", Action::OUTPUT_PLAN,
                  22.0, std::nullopt, -1.0 - 2.0 * 4.0 / 28.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SuggestedCase {
    const char* name;
    Refusal refusal;
    const char* text;
};

class SuggestedText : public ::testing::TestWithParam<SuggestedCase> {};

// The unit comes from the refusal's field: frequencies are written in GHz and levels in dBm, so
// 31.072913… dBm shows as 31.0729 dBm. A refusal with no suggestion gives empty text.
TEST_P(SuggestedText, CarriesTheUnitOfItsField) {
    EXPECT_EQ(suggested_text(GetParam().refusal), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SuggestedText,
    ::testing::Values(
        SuggestedCase{"frequency", {RequestField::OUTPUT_FREQUENCY, "", 20e9}, "20 GHz"},
        SuggestedCase{"band_edge", {RequestField::OUTPUT_FREQUENCY, "", 28.5e9}, "28.5 GHz"},
        SuggestedCase{
            "output_level", {RequestField::OUTPUT_POWER, "", 31.072913261059778}, "31.0729 dBm"},
        SuggestedCase{"if_level", {RequestField::IF_POWER, "", 18.0}, "18 dBm"},
        SuggestedCase{"lo_level", {RequestField::LO_POWER, "", 12.0}, "12 dBm"},
        SuggestedCase{"none", {RequestField::BAND, "", std::nullopt}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
