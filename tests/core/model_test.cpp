#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "bench_action.h"
#include "errors.h"
#include "instrument/transport_factory.h"
#include "model.h"
#include "number_text.h"
#include "output_planner.h"
#include "simulated/parameters.h"
#include "simulated/recording_transport.h"
#include "support/bench_data.h"
#include "support/bench_sim_process.h"
#include "support/qt_app.h"
#include "support/refusing_port.h"
#include "support/scripted_server.h"
#include "support/temp_home.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// A factory band table with one band "A": LO 9 GHz at an integer 6 dBm, outputs 20..24 GHz,
// f_out = 2 f_LO + f_IF.
const char* const kOneBandTable =
    "FreqUnit: GHz\nPowUnit: dBm\n"
    "BandNameA: Band A\nBandScpiA: BAND1\nLoIn_FreqA: 9.0\nLoIn_PowA: 6\nLoIn_MulCoeffA: 2\n"
    "IfIn_FreqLowA: 2.0\nIfIn_FreqHighA: 6.0\nRf_FreqLowA: 20.0\nRf_FreqHighA: 24\nRf_BWA: 4.0\n"
    "Rf_BpfA: BPF-A\nRf_MixerCoeffA: 1\n";

// A gain record at 25 °C chamber temperature for BAND1 in the given gain state.
std::string gain_section(int index, const std::string& gain_state, double gain_dB) {
    return "!*" + std::to_string(index) + "\n!25.0\n!BAND1\n!" + gain_state + "\n" +
           flat_s2p(gain_dB);
}

// An IF power detector record: makes the data split without giving any gain record.
const std::string kIfPowerSection = "!*1\n!25.0\n!IFPOWER\n!HI\n" + flat_s2p(0.0);

// "Output Control"'s request for a named band, IQ swap and modulation off.
OutputRequest output_request(const std::string& band, const std::string& gain_state,
                             double frequency_Hz, double power_dBm) {
    OutputRequest request;
    request.band = band;
    request.gain_state = gain_state;
    request.frequency_Hz = frequency_Hz;
    request.power_dBm = power_dBm;
    request.iq_swap = "Off";
    return request;
}

// What planning the request gives: the plan, or the refusal's message.
std::variant<OutputPlan, std::string> plan(Model& model, const OutputRequest& request) {
    OutputVerdict verdict = plan_output(model, request);
    if (const auto* refusal = std::get_if<Refusal>(&verdict)) return refusal->message;
    return std::get<OutputPlan>(verdict);
}

// The messages that set modulation and IQ swap, ahead of every output's send.
const char* const kIqOff[] = {"if: SOUR1:IQ:STAT 0", "if: SOUR1:IQ:SWAP 0"};

class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_core_application();
        simulated::xmu_parameters() = simulated::default_xmu_parameters();
    }
    void TearDown() override { simulated::xmu_parameters() = simulated::default_xmu_parameters(); }

    ::testing::AssertionResult connect_all(Model& model) {
        if (!model.connect_if("if")) return ::testing::AssertionFailure() << "IF not connected";
        if (!model.connect_lo("lo")) return ::testing::AssertionFailure() << "LO not connected";
        if (!model.connect_xmu("xmu")) return ::testing::AssertionFailure() << "XMU not connected";
        record().clear();
        return ::testing::AssertionSuccess();
    }
    std::vector<std::string> sent() const { return bench_.record()->sent_messages(); }
    LinkRecord& record() { return *bench_.record(); }

    // Plans the output and sends the plan; the record then holds the send's messages only.
    void send_output(Model& model, const std::string& band, const std::string& gain_state,
                     double frequency_Hz, double power_dBm) {
        const auto planned = plan(model, output_request(band, gain_state, frequency_Hz, power_dBm));
        if (const auto* refusal = std::get_if<std::string>(&planned))
            throw std::runtime_error("refused: " + *refusal);
        record().clear();
        apply_output(model, std::get<OutputPlan>(planned));
    }

    // The path of a new file; a file that cannot be written ends the test.
    std::string write_file(const QString& name, const std::string& content) {
        const QString path = QDir(files_.path()).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(content.data(), static_cast<qint64>(content.size())) !=
                static_cast<qint64>(content.size()))
            throw std::runtime_error("cannot write " + path.toStdString());
        return path.toStdString();
    }

    TempHome home_;
    QTemporaryDir files_;
    RecordedSimulatedBench bench_;
};

TEST_F(ModelTest, ConfigureForOutputWithoutCorrectionsSendsExactlyThePlan) {
    simulated::xmu_parameters().factory_cal = QByteArray(kOneBandTable) + kIfPowerSection.c_str();
    Model model;
    ASSERT_TRUE(connect_all(model));
    ASSERT_EQ(model.xmu_corrections(), nullptr);
    ASSERT_EQ(model.bands()->names(), std::vector<std::string>{"A"});

    send_output(model, "A", "Low", 22e9, -10.0);

    EXPECT_THAT(sent(),
                ElementsAre(kIqOff[0], kIqOff[1], "lo: SOUR1:FREQ:CW 9000000000.0 Hz",
                            "if: SOUR1:FREQ:CW 4000000000.0 Hz",
                            "lo: SOUR1:POW:LEV:IMM:AMPL 6 dBm",  // the table's integer, as written
                            "xmu: MEAS:TEMP3?", "if: SOUR1:POW:LEV:IMM:AMPL -10.0 dBm",
                            "xmu: INPUT:GAIN:STAT LO", "xmu: SOUR:FREQ:CHAN BAND1",
                            "lo: OUTP:STAT 1", "if: OUTP:STAT 1"));
    EXPECT_EQ(model.output_frequency_Hz(), 22e9);
    EXPECT_EQ(model.output_power_dBm(), -10.0);
    EXPECT_TRUE(model.output_on());
}

TEST_F(ModelTest, WorkedExampleWithEveryCorrection) {
    // Requested 0 dBm, gain 20 dB, output cable -1.5 dB, IF cable -2 dB, LO cable -1 dB.
    simulated::xmu_parameters().factory_cal =
        QByteArray(kOneBandTable) + gain_section(1, "LO", 20.0).c_str();
    Model model;
    ASSERT_TRUE(connect_all(model));
    ASSERT_NE(model.xmu_corrections(), nullptr);
    ASSERT_TRUE(model.load_if_in_corrections(write_file("if.s2p", flat_s2p(-2.0))));
    ASSERT_TRUE(model.load_lo_in_corrections(write_file("lo.s2p", flat_s2p(-1.0))));
    ASSERT_TRUE(model.load_xmu_out_corrections(write_file("out.s2p", flat_s2p(-1.5))));

    send_output(model, "A", "Low", 22e9, 0.0);

    EXPECT_THAT(sent(), ElementsAre(kIqOff[0], kIqOff[1], "lo: SOUR1:FREQ:CW 9000000000.0 Hz",
                                    "if: SOUR1:FREQ:CW 4000000000.0 Hz", "lo: SOUR1:FREQ:CW?",
                                    "lo: SOUR1:POW:LEV:IMM:AMPL 7.0 dBm", "xmu: MEAS:TEMP3?",
                                    "if: SOUR1:FREQ:CW?", "if: SOUR1:POW:LEV:IMM:AMPL -16.5 dBm",
                                    "xmu: INPUT:GAIN:STAT LO", "xmu: SOUR:FREQ:CHAN BAND1",
                                    "lo: OUTP:STAT 1", "if: OUTP:STAT 1"));
    EXPECT_EQ(model.if_power_dBm(), -18.5);
    EXPECT_EQ(model.lo_power_dBm(), 6.0);
    EXPECT_EQ(model.if_instr()->power_dBm(), -16.5);
    // Planning then reading back gives the requested level.
    EXPECT_EQ(model.output_power_dBm(), 0.0);
    EXPECT_EQ(model.xmu_gain_dB(), 20.0);
}

TEST_F(ModelTest, PlanAndReadBackAgreeOnTheShippedSimulatedData) {
    Model model;
    ASSERT_TRUE(connect_all(model));
    ASSERT_NE(model.xmu_corrections(), nullptr);
    ASSERT_TRUE(model.load_xmu_out_corrections(write_file("out.s2p", flat_s2p(-1.25))));
    for (const auto& band : model.bands()->names()) {
        const auto& definition = model.bands()->definition(band);
        const double f = (definition.rf_min_frequency_Hz() + definition.rf_max_frequency_Hz()) / 2;
        for (const char* gain_state : {"High", "Low"}) {
            send_output(model, band, gain_state, f, -7.5);
            EXPECT_NEAR(model.output_power_dBm(), -7.5, 1e-9) << band << " " << gain_state;
            EXPECT_NEAR(model.output_frequency_Hz(), f, 1e-3) << band;
        }
    }
}

// A plan that cannot be made is refused before the first message: nothing of a half-set output
// ever reaches the bench.
struct UnplannableCase {
    const char* name;
    const char* gain_records;  // the factory data's gain records, for gain state "LO" or none
    const char* cable;         // "if", "lo", "out" or "": which cable passes nothing
    const char* band;
    const char* gain_state;
    const char* refusal;
};

class Unplannable : public ModelTest, public ::testing::WithParamInterface<UnplannableCase> {};

TEST_P(Unplannable, IsRefusedBeforeAnyMessage) {
    const UnplannableCase& c = GetParam();
    simulated::xmu_parameters().factory_cal =
        QByteArray(kOneBandTable) +
        (*c.gain_records ? gain_section(1, c.gain_records, 20.0) : kIfPowerSection).c_str();
    Model model;
    ASSERT_TRUE(connect_all(model));
    // |S21| = 0 from 1 to 50 GHz: minus infinity dB, an infinite level behind it.
    const std::string dead = write_file("dead.s2p",
                                        "# GHz S MA R 50\n1 0 0 0 0 0 0 0 0\n"
                                        "50 0 0 0 0 0 0 0 0\n");
    const std::string cable = c.cable;
    const bool loaded = cable == "if"    ? model.load_if_in_corrections(dead)
                        : cable == "lo"  ? model.load_lo_in_corrections(dead)
                        : cable == "out" ? model.load_xmu_out_corrections(dead)
                                         : true;
    ASSERT_TRUE(loaded);

    const auto planned = plan(model, output_request(c.band, c.gain_state, 22e9, 0.0));
    ASSERT_TRUE(std::holds_alternative<std::string>(planned));
    EXPECT_EQ(std::get<std::string>(planned), c.refusal);
    for (const auto& message : sent()) EXPECT_THAT(message, HasSubstr("?")) << "only questions";
    EXPECT_EQ(model.xmu_gain_state(), "LO");  // the converter's start values are untouched
    EXPECT_EQ(model.xmu_band(), "BAND1");
    EXPECT_FALSE(model.lo_on());
    EXPECT_FALSE(model.if_on());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unplannable,
    ::testing::Values(UnplannableCase{"UnknownBand", "", "", "no such band", "Low",
                                      "*No band 'no such band' in the band table; the bands are "
                                      "A (20 GHz \u2013 24 GHz)"},
                      UnplannableCase{"NoGainRecordsForTheGainState", "LO", "", "A", "High",
                                      "*No XMU gain records for band A in gain state High"},
                      UnplannableCase{"IfCablePassesNothing", "", "if", "A", "Low",
                                      "*IF In cable passes nothing at 4.0 GHz"},
                      UnplannableCase{"LoCablePassesNothing", "", "lo", "A", "Low",
                                      "*LO In cable passes nothing at 9.0 GHz"},
                      UnplannableCase{"OutputCablePassesNothing", "LO", "out", "A", "Low",
                                      "*XMU Out cable passes nothing at 22.0 GHz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelTest, OutputOnDoesNotAskTheLoWhileTheIfIsOff) {
    Model model;
    ASSERT_TRUE(connect_all(model));
    EXPECT_FALSE(model.output_on());
    EXPECT_THAT(sent(), ElementsAre("if: OUTP:STAT?"));
}

TEST_F(ModelTest, GainReadbackWithoutGainCorrectionsAsksAndGivesNoValue) {
    simulated::xmu_parameters().factory_cal = QByteArray(kOneBandTable) + kIfPowerSection.c_str();
    Model model;
    ASSERT_TRUE(connect_all(model));
    EXPECT_EQ(model.xmu_gain_dB(), std::nullopt);
    // The converter's band is asked once, also outside an update cycle.
    EXPECT_THAT(sent(),
                ElementsAre("xmu: SOUR:FREQ:CHAN?", "lo: SOUR1:FREQ:CW?", "if: SOUR1:FREQ:CW?",
                            "xmu: INPUT:GAIN:STAT?", "xmu: MEAS:TEMP3?"));
}

// The converter's temperature is read again just before the IF level goes out; when it moved
// since the plan, the levels are planned and checked again with it.
struct MovedTemperatureCase {
    const char* name;
    double power_dBm;
    double ambient_at_send_C;
    std::optional<std::string> if_level_sent;  // no value: refused, the bench made safe
};

class MovedTemperature : public ModelTest,
                         public ::testing::WithParamInterface<MovedTemperatureCase> {};

TEST_P(MovedTemperature, IsPlannedAgainBeforeTheIfLevel) {
    const MovedTemperatureCase& c = GetParam();
    // 20 dB at a chamber 25 °C (the converter at 31 °C), 10 dB at 65 °C (71 °C).
    simulated::xmu_parameters().factory_cal =
        QByteArray(kOneBandTable) + gain_section(1, "LO", 20.0).c_str() +
        ("!*2\n!65.0\n!BAND1\n!LO\n" + flat_s2p(10.0)).c_str();
    simulated::xmu_parameters().ambient_temp_C = 25.0;
    Model model;
    ASSERT_TRUE(connect_all(model));
    // Planned at 25 °C with 20 dB of gain: at most 38 dBm keeps within the 18 dBm IF limit.
    const auto planned = plan(model, output_request("A", "Low", 22e9, c.power_dBm));
    ASSERT_TRUE(std::holds_alternative<OutputPlan>(planned));
    simulated::xmu_parameters().ambient_temp_C = c.ambient_at_send_C;
    record().clear();
    if (c.if_level_sent) {
        run_action(model, "Apply", [&] { apply_output(model, std::get<OutputPlan>(planned)); });
        const auto messages = sent();
        EXPECT_NE(std::find(messages.begin(), messages.end(), *c.if_level_sent), messages.end());
        // The last message that sets: the IF on (the read-back's questions follow it).
        const auto last_set = std::find_if(messages.rbegin(), messages.rend(),
                                           [](const std::string& m) { return m.back() != '?'; });
        ASSERT_NE(last_set, messages.rend());
        EXPECT_EQ(*last_set, "if: OUTP:STAT 1");
        return;
    }
    try {
        run_action(model, "Apply", [&] { apply_output(model, std::get<OutputPlan>(planned)); });
        FAIL() << "the send went through";
    } catch (const ActionBrokenOff& broken) {
        EXPECT_TRUE(broken.refused());
        EXPECT_EQ(std::string(broken.what()),
                  "Apply stopped: Output power level requires IF In > 18 dBm max; RF switched "
                  "off on the IF generator and the LO generator (read back)");
    }
    const auto messages = sent();
    for (const auto& message : messages)
        EXPECT_THAT(message, ::testing::Not(HasSubstr("if: SOUR1:POW"))) << "no IF level";
    // RF off to both at once, then both read back.
    ASSERT_GE(messages.size(), 4u);
    EXPECT_THAT(
        std::vector<std::string>(messages.end() - 4, messages.end()),
        ElementsAre("if: OUTP:STAT 0", "lo: OUTP:STAT 0", "if: OUTP:STAT?", "lo: OUTP:STAT?"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MovedTemperature,
    ::testing::Values(MovedTemperatureCase{"Unchanged", 37.0, 25.0,
                                           "if: SOUR1:POW:LEV:IMM:AMPL 17.0 dBm"},
                      // 51 °C lies halfway between the records: 15 dB of gain.
                      MovedTemperatureCase{"WarmerBeyondTheLimit", 37.0, 51.0, std::nullopt},
                      MovedTemperatureCase{"WarmerWithinTheLimit", 30.0, 51.0,
                                           "if: SOUR1:POW:LEV:IMM:AMPL 15.0 dBm"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelTest, GainReadbackPassesALinkFailureOn) {
    Model model;
    ASSERT_TRUE(connect_all(model));
    ASSERT_TRUE(model.xmu_gain_dB().has_value());
    // Only a record the factory data lack makes the gain unknown; a link that fails says so.
    model.xmu_instr()->close();
    try {
        model.xmu_gain_dB();
        FAIL() << "a closed link gave a gain";
    } catch (const InstrumentError& e) {
        EXPECT_EQ(e.site().instrument, "XMU");
        EXPECT_EQ(e.site().address, "xmu:5025");
    }
}

TEST_F(ModelTest, InputCorrectionsApplyToLevelsBothWays) {
    Model model;
    ASSERT_TRUE(connect_all(model));
    ASSERT_TRUE(model.load_if_in_corrections(write_file("if.s2p", flat_s2p(-2.0))));
    model.set_if_power_dBm(-10.0);
    EXPECT_EQ(model.if_instr()->power_dBm(), -8.0);
    EXPECT_EQ(model.if_power_dBm(), -10.0);
    EXPECT_EQ(model.if_pep_dBm(), -7.0);  // the simulated PEP is the level + 3 dB
}

TEST_F(ModelTest, DisconnectDropsBandTableAndGainCorrectionsButKeepsCableCorrections) {
    Model model;
    ASSERT_TRUE(connect_all(model));
    ASSERT_TRUE(model.load_if_in_corrections(write_file("if.s2p", flat_s2p(-2.0))));
    ASSERT_NE(model.bands(), nullptr);
    ASSERT_NE(model.xmu_corrections(), nullptr);
    model.disconnect_all();
    EXPECT_FALSE(model.is_connected());
    EXPECT_EQ(model.if_instr(), nullptr);
    EXPECT_EQ(model.bands(), nullptr);
    EXPECT_EQ(model.xmu_corrections(), nullptr);
    EXPECT_NE(model.if_in_corrections(), nullptr);
    EXPECT_EQ(model.xmu_ip_address(), "xmu");
}

struct CableRow {
    const char* name;
    bool (Model::*load)(const std::string&);
    const TouchstoneFile* (Model::*correction)() const;
};

void PrintTo(const CableRow& row, std::ostream* out) {
    *out << row.name;
}

class ModelCableTest : public ModelTest, public ::testing::WithParamInterface<CableRow> {};

// A file that does not load leaves the correction in force as it was, and the model says why
// with the file and the line.
TEST_P(ModelCableTest, FailedLoadKeepsTheCorrectionAndTellsWhy) {
    const CableRow& row = GetParam();
    Model model;
    const std::string good = write_file("good.s2p", flat_s2p(-2.0));
    ASSERT_TRUE((model.*row.load)(good));
    const TouchstoneFile* before = (model.*row.correction)();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(model.last_correction_error(), std::nullopt);

    const std::string bad = write_file("bad.s2p", "# GHz S MA\n1 0 0 0.5 0 0 0 0 0\n2 0 x\n");
    EXPECT_FALSE((model.*row.load)(bad));
    EXPECT_EQ((model.*row.correction)(), before);
    EXPECT_EQ(before->filename(), good);
    EXPECT_EQ(before->s21_dB(10e9), -2.0);
    EXPECT_EQ(model.last_correction_error(), bad + ": line 3: 'x' is not a number");

    const std::string missing = write_file("gone.s2p", "");
    QFile::remove(QString::fromStdString(missing));
    EXPECT_FALSE((model.*row.load)(missing));
    EXPECT_EQ((model.*row.correction)(), before);
    EXPECT_EQ(model.last_correction_error(), missing + ": does not exist");

    // The next good load replaces it and leaves no reason behind.
    ASSERT_TRUE((model.*row.load)(write_file("other.s2p", flat_s2p(-3.0))));
    EXPECT_EQ((model.*row.correction)()->s21_dB(10e9), -3.0);
    EXPECT_EQ(model.last_correction_error(), std::nullopt);
}

// A cable that passes nothing at a data frequency loads: the operator is warned, and the
// planner refuses what it cannot reach through it.
TEST_P(ModelCableTest, CableThatPassesNothingSomewhereLoads) {
    const CableRow& row = GetParam();
    Model model;
    ASSERT_TRUE((model.*row.load)(
        write_file("dead.s2p",
                   "# GHz S MA\n1 0 0 0.5 0 0 0 0 0\n2.5 0 0 0 0 0 0 0 0\n4 0 0 0.5 0 0 0 0 0\n")));
    const TouchstoneFile* loaded = (model.*row.correction)();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->s21_dB(2.5e9), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(loaded->s21_warning(), "the cable passes nothing (S21 = 0) at 2.5 GHz");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ModelCableTest,
    ::testing::Values(CableRow{"IfIn", &Model::load_if_in_corrections, &Model::if_in_corrections},
                      CableRow{"LoIn", &Model::load_lo_in_corrections, &Model::lo_in_corrections},
                      CableRow{"XmuOut", &Model::load_xmu_out_corrections,
                               &Model::xmu_out_corrections}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelTest, ConnectionChecksOfTheSimulatedBench) {
    Model model;
    ASSERT_TRUE(connect_all(model));
    EXPECT_TRUE(model.is_connected());
    EXPECT_TRUE(model.is_if_koravel());
    EXPECT_TRUE(model.is_if_q705_option());
    EXPECT_TRUE(model.is_xmu_koravel());
    model.set_if_on(true);
    model.preset_if();
    EXPECT_TRUE(model.if_on());  // a simulated preset keeps the state
}

// --- factory data -------------------------------------------------------------------------

enum class Table { Factory, ShippedFactory, Definitions };

struct FactoryDataCase {
    const char* name;
    QByteArray data;
    long long serial_no;
    bool loaded;        // result of load_xmu_factory_data
    Table table;        // where the band table came from
    std::size_t bands;  // its number of bands
};

class ModelFactoryData : public ModelTest, public ::testing::WithParamInterface<FactoryDataCase> {};

TEST_P(ModelFactoryData, ChoosesBandTableAndGainCorrections) {
    const auto& c = GetParam();
    simulated::xmu_parameters().serial_no = c.serial_no;
    if (!c.data.isNull()) simulated::xmu_parameters().factory_cal = c.data;
    Model model;
    ASSERT_TRUE(model.connect_xmu("xmu"));
    EXPECT_EQ(model.load_xmu_factory_data(), c.loaded);
    EXPECT_EQ(model.xmu_corrections() != nullptr, c.loaded);
    ASSERT_NE(model.bands(), nullptr);
    EXPECT_EQ(model.bands()->names().size(), c.bands);
    const auto& first = model.bands()->definition(model.bands()->names().front());
    // Tables converted from factory data carry the factory-only keys.
    EXPECT_EQ(first.contains("RF Bandwidth GHz"), c.table != Table::Definitions);
    if (c.table == Table::Factory) {
        EXPECT_EQ(model.bands()->names().front(), "A");
    }
}

const QByteArray kUnconvertible =
    QByteArray("BandNameA: Band A\nBandScpiA: BAND1\n") + gain_section(1, "LO", 20.0).c_str();

INSTANTIATE_TEST_SUITE_P(
    Table, ModelFactoryData,
    ::testing::Values(
        FactoryDataCase{"shipped_simulated_data", QByteArray(), 101026, true, Table::ShippedFactory,
                        6},
        FactoryDataCase{"own_band_section",
                        QByteArray(kOneBandTable) + gain_section(1, "HI", 3).c_str(), 101026, true,
                        Table::Factory, 1},
        FactoryDataCase{"empty_new", QByteArray(""), 101022, false, Table::ShippedFactory, 6},
        FactoryDataCase{"empty_old", QByteArray(""), 101021, false, Table::ShippedFactory, 7},
        FactoryDataCase{"not_utf8", QByteArray("\xff\xfe\x00garbage", 10), 101026, false,
                        Table::ShippedFactory, 6},
        FactoryDataCase{"no_separator", QByteArray(kOneBandTable), 101021, false,
                        Table::ShippedFactory, 7},
        FactoryDataCase{"unconvertible_old", kUnconvertible, 101021, true, Table::Definitions, 7},
        FactoryDataCase{"unconvertible_new", kUnconvertible, 101022, true, Table::Definitions, 6}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the real link path ---------------------------------------------------------------------

class ModelOverTcp : public ::testing::Test {
  protected:
    void SetUp() override { ensure_core_application(); }
    TempHome home_;
};

TEST_F(ModelOverTcp, ConnectWhereNothingListensKeepsTheAddress) {
    const RefusingPort refusing;
    Model model(refusing.port());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(model.connect_if("127.0.0.1"));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("error in Model.connect_if: '"));
    EXPECT_EQ(model.if_instr(), nullptr);
    EXPECT_EQ(model.if_ip_address(), "127.0.0.1");
}

TEST_F(ModelOverTcp, SecondConnectReleasesTheFirstLink) {
    // The server serves one connection at a time: the second connect only gets its identity
    // answer once the first link is closed.
    ScriptedServer lo;
    lo.on("*IDN?", QByteArray("Koravel,TGX200,123,456\n"));
    lo.start();
    Model model(5025, lo.port());
    ASSERT_TRUE(model.connect_lo("127.0.0.1"));
    ASSERT_TRUE(model.connect_lo("127.0.0.1"));
    EXPECT_EQ(lo.connections(), 2);
    EXPECT_TRUE(model.is_lo_connected());
}

TEST_F(ModelOverTcp, NonNumericSerialFailsTheConverterConnect) {
    ScriptedServer xmu;
    xmu.on("*IDN?", QByteArray("Koravel,XMU100A,12AB,TamroV1.0.10\n"));
    xmu.on("CAL:DATA:FACT?", QByteArray("#10\n"));
    xmu.start();
    Model model(5025, 5025, xmu.port());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(model.connect_xmu("127.0.0.1"));
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("error in Model.connect_xmu: '"));
    EXPECT_EQ(model.xmu_instr(), nullptr);
    EXPECT_EQ(model.bands(), nullptr);
}

TEST_F(ModelOverTcp, MalformedFactoryDataConnectsWithTheFallbackBandTable) {
    // The rest of the data keeps coming after the bad header, also after pauses longer than the
    // link's quiet time (a busy instrument or network); the identity asked for the fallback
    // table must get its own answer.
    QByteArray rest;
    for (int i = 1; i <= 40; ++i) rest += "!*" + QByteArray::number(i) + "\n!25.0\n!BAND1\n!HI\n";
    for (const auto& [chunk, pause_ms] : {std::pair{64, 2}, std::pair{256, 150}}) {
        SCOPED_TRACE(pause_ms);
        ScriptedServer xmu;
        xmu.on("*IDN?", QByteArray("Koravel,XMU100A,101026,TamroV1.0.10\n"));
        xmu.on("CAL:DATA:FACT?", Reply{"#3abc" + rest + "\n", chunk, pause_ms});
        xmu.start();
        Model model(5025, 5025, xmu.port());
        ASSERT_TRUE(model.connect_xmu("127.0.0.1"));
        EXPECT_EQ(model.xmu_corrections(), nullptr);
        ASSERT_NE(model.bands(), nullptr);
        EXPECT_EQ(model.bands()->names().size(), 6u);  // the shipped table of newer converters
        EXPECT_EQ(model.xmu_serial_no(), "101026");
    }
}

TEST_F(ModelOverTcp, PepTimeOutGivesTheLevelAfterClearingTheErrorList) {
    ScriptedServer ifgen;
    ifgen.on("*IDN?", QByteArray("Koravel,TGX200,123,456\n"));
    ifgen.on("SYST:ERR?", QByteArray("-200,\"Execution error\"\n"));
    ifgen.on("SYST:ERR?", QByteArray("+0,\"No error\"\n"));
    ifgen.on("SOUR1:POW:LEV:IMM:AMPL?", QByteArray("-12.5\n"));
    ifgen.start();  // "SOUR1:POW:PEP?" gets no answer
    Model model(ifgen.port());
    ASSERT_TRUE(model.connect_if("127.0.0.1"));
    model.if_instr()->set_timeout_ms(300);
    EXPECT_EQ(model.if_pep_dBm(), -12.5);
    // The identity asked after the time-out settles the PEP answer still owed.
    EXPECT_THAT(ifgen.received_lines(),
                ElementsAre("*IDN?", "SOUR1:POW:PEP?", "*IDN?", "SYST:ERR?", "SYST:ERR?", "*CLS",
                            "SOUR1:POW:LEV:IMM:AMPL?"));
}

TEST_F(ModelOverTcp, PlansTheOutputOnTheBenchSimulator) {
    BenchSimProcess bench;
    auto record = std::make_shared<LinkRecord>();
    const std::map<int, std::string> names{
        {bench.if_port(), "if"}, {bench.lo_port(), "lo"}, {bench.xmu_port(), "xmu"}};
    ScopedTransportFactory scope([&](const LinkRequest& request) {
        return std::make_unique<RecordingTransport>(tcp_transport_factory()(request), record,
                                                    names.at(request.port), request.kind);
    });
    Model model(bench.if_port(), bench.lo_port(), bench.xmu_port());
    ASSERT_TRUE(model.connect_if("127.0.0.1"));
    ASSERT_TRUE(model.connect_lo("127.0.0.1"));
    ASSERT_TRUE(model.connect_xmu("127.0.0.1"));
    ASSERT_NE(model.xmu_corrections(), nullptr);  // the factory data came over TCP
    record->clear();

    const auto& band = model.bands()->definition("1");
    const auto planned = plan(model, output_request("1", "High", 22e9, -5.0));
    ASSERT_TRUE(std::holds_alternative<OutputPlan>(planned));
    record->clear();
    apply_output(model, std::get<OutputPlan>(planned));
    const double gain = model.xmu_corrections()->s21_dB(22e9, "BAND1", "HI", 25.0);
    EXPECT_THAT(
        record->sent_messages(),
        ElementsAre(kIqOff[0], kIqOff[1],
                    "lo: SOUR1:FREQ:CW " + number_text(band.lo_frequency_Hz()) + " Hz",
                    "if: SOUR1:FREQ:CW " + number_text(22e9 - 2 * band.lo_frequency_Hz()) + " Hz",
                    "lo: SOUR1:POW:LEV:IMM:AMPL " + band.lo_rms_power_dBm().text() + " dBm",
                    "xmu: MEAS:TEMP3?",
                    "if: SOUR1:POW:LEV:IMM:AMPL " + number_text(-5.0 - gain) + " dBm",
                    "xmu: INPUT:GAIN:STAT HI", "xmu: SOUR:FREQ:CHAN BAND1", "lo: OUTP:STAT 1",
                    "if: OUTP:STAT 1"));
    EXPECT_NEAR(model.output_power_dBm(), -5.0, 1e-9);
    EXPECT_TRUE(model.output_on());
}

}  // namespace
