#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "errors.h"
#include "generator.h"
#include "simulated/parameters.h"
#include "support/bench_sim_process.h"
#include "support/qt_app.h"
#include "support/temp_home.h"
#include "xmu.h"

namespace {

// The real drivers over real TCP against xmu-bench-sim.
class BenchSimTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ensure_core_application();
        bench_ = std::make_unique<BenchSimProcess>(QStringList{
            "--serial-no", "101021", "--ambient-temp-c", "21.5", "--output-temp-c", "33"});
    }
    static void TearDownTestSuite() { bench_.reset(); }

    TempHome home;
    static std::unique_ptr<BenchSimProcess> bench_;
};
std::unique_ptr<BenchSimProcess> BenchSimTest::bench_;

TEST_F(BenchSimTest, GeneratorsAnswerOverTcp) {
    Generator if_gen;
    if_gen.open_tcp("127.0.0.1", bench_->if_port());
    if_gen.open_log("if.log");
    if_gen.print_info();
    EXPECT_TRUE(if_gen.is_koravel());
    EXPECT_NE(if_gen.options_string().find("Q705"), std::string::npos);
    EXPECT_EQ(if_gen.pep_dBm(), -7.0);
    if_gen.set_frequency_Hz(4.5e9);
    if_gen.set_power_dBm(-16.5);
    if_gen.set_on(true);
    if_gen.preset();
    if_gen.pause(5000);
    EXPECT_EQ(if_gen.frequency_Hz(), 4.5e9);
    EXPECT_EQ(if_gen.power_dBm(), -16.5);
    EXPECT_TRUE(if_gen.on());
    EXPECT_TRUE(if_gen.errors().empty());

    // Each connection is a fresh instrument.
    Generator lo_gen;
    lo_gen.open_tcp("127.0.0.1", bench_->lo_port());
    EXPECT_EQ(lo_gen.frequency_Hz(), 1e9);
    EXPECT_FALSE(lo_gen.on());
}

TEST_F(BenchSimTest, UnansweredQueryTimesOutAndLinkGoesOn) {
    Generator g;
    g.set_timeout_ms(200);
    g.open_tcp("127.0.0.1", bench_->if_port());
    EXPECT_THROW(g.absolute_level_correction(), InstrumentTimeout);
    EXPECT_EQ(g.errors(), std::vector<std::string>{"-113,\"Undefined header\""});
    g.clear_status();
    EXPECT_EQ(g.power_dBm(), -10.0);
}

TEST_F(BenchSimTest, ConverterUsesDebugOptionsAndSendsFactoryData) {
    XMU x;
    x.open_tcp("127.0.0.1", bench_->xmu_port());
    EXPECT_EQ(x.serial_no(), "101021");
    EXPECT_EQ(x.model(), "XMU100A");
    EXPECT_EQ(x.ambient_temperature_C(), 21.5);
    EXPECT_EQ(x.input_module_temperature_C(), 27.0);
    EXPECT_EQ(x.output_module_temperature_C(), 33.0);
    EXPECT_TRUE(x.factory_cal_data() == simulated::default_xmu_parameters().factory_cal);
    x.set_user_cal_data(QByteArray("user\ncal", 8));
    EXPECT_EQ(x.user_cal_data(), QByteArray("user\ncal", 8));
    x.set_band("BAND3");
    x.set_gain_state("HI");
    x.set_aux_out("0b1");
    EXPECT_EQ(x.band(), "BAND3");
    EXPECT_EQ(x.gain_state(), "HI");
    EXPECT_EQ(x.aux_out(), "0b100000000000");
    x.close();
    EXPECT_FALSE(x.connected());
}

TEST(BenchSimOptions, NoFactoryCalGivesEmptyBlock) {
    ensure_core_application();
    TempHome home;
    BenchSimProcess bench({"--no-factory-cal", "--factory-cal-file", "/no/such/file"});
    XMU x;
    x.open_tcp("127.0.0.1", bench.xmu_port());
    EXPECT_EQ(x.factory_cal_data(), QByteArray());
}

TEST(BenchSimOptions, BadValueIsUsageError) {
    ensure_core_application();
#ifdef XMU_BENCH_SIM_PATH
    for (const QStringList& arguments :
         {QStringList{"--serial-no", "abc"}, QStringList{"--ambient-temp-c", "2,5"},
          QStringList{"--if-port", "70000"}, QStringList{"--bogus"}}) {
        QProcess process;
        process.start(QStringLiteral(XMU_BENCH_SIM_PATH), arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2) << arguments.join(' ').toStdString();
    }
#endif
}

// Options that print a text and end with status 0 without serving.
struct BenchSimInformationCase {
    std::vector<const char*> args;
    std::vector<const char*> out;  // standard output is these lines, or holds them when `within`
    bool within;
};

class BenchSimInformation : public ::testing::TestWithParam<BenchSimInformationCase> {};

TEST_P(BenchSimInformation, PrintsAndEndsWithStatusZero) {
#ifndef XMU_BENCH_SIM_PATH
    GTEST_SKIP() << "xmu-bench-sim is not built";
#else
    ensure_core_application();
    QStringList arguments;
    for (const char* a : GetParam().args) arguments << QString::fromUtf8(a);
    QProcess process;
    process.start(QStringLiteral(XMU_BENCH_SIM_PATH), arguments);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.readAllStandardError().toStdString(), "");
    if (GetParam().within) {
        for (const char* text : GetParam().out)
            EXPECT_NE(out.find(text), std::string::npos) << text << " in:\n" << out;
    } else {
        std::string expected;
        for (const char* line : GetParam().out) expected += std::string(line) + "\n";
        EXPECT_EQ(out, expected);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Table, BenchSimInformation,
    ::testing::Values(
        BenchSimInformationCase{{"--version"}, {"xmu-bench-sim " XMU_PROJECT_VERSION}, false},
        BenchSimInformationCase{{"-v"}, {"xmu-bench-sim " XMU_PROJECT_VERSION}, false},
        BenchSimInformationCase{
            {"--if-port", "7", "--version"}, {"xmu-bench-sim " XMU_PROJECT_VERSION}, false},
        BenchSimInformationCase{{"--help"},
                                {"Usage:", "--version", "--if-port", "--lo-port", "--xmu-port",
                                 "--serial-no", "--no-factory-cal", "--factory-cal-file"},
                                true}));

}  // namespace

// A slow bench for measuring round trips: every answer waits, commands do not.
TEST(BenchSimDelay, AnswersComeNoSoonerThanTheDelay) {
    ensure_core_application();
    TempHome home;
    BenchSimProcess slow({"--answer-delay-ms", "300"});
    Generator g;
    g.open_tcp("127.0.0.1", slow.if_port());
    g.set_power_dBm(-12.5);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(g.power_dBm(), -12.5);
    EXPECT_GE(clock.elapsed(), 300);
}

// --record notes each message as it came, one line each, before it is answered; a line feed
// inside a block stays within its message's line.
TEST(BenchSimRecord, NotesEveryMessageReceivedInOrder) {
    ensure_core_application();
    TempHome home;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.txt"));
    BenchSimProcess bench({"--record", path});
    Generator g;
    g.open_tcp("127.0.0.1", bench.if_port());
    g.set_frequency_Hz(4.5e9);
    EXPECT_EQ(g.frequency_Hz(), 4.5e9);
    XMU x;
    x.open_tcp("127.0.0.1", bench.xmu_port());
    x.set_user_cal_data(QByteArray("user\ncal", 8));
    EXPECT_EQ(x.band(), "BAND1");  // answered: every message before it is in the file
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("if SOUR1:FREQ:CW 4500000000.0 Hz\n"
                                         "if SOUR1:FREQ:CW?\n"
                                         "xmu CAL:DATA:USER #18user\\ncal\n"
                                         "xmu SOUR:FREQ:CHAN?\n"));
}

// Without --keep-state each connection meets a fresh instrument; with it, what one client set
// is what the next one finds, as with a real instrument.
TEST(BenchSimKeepState, SettingsOutliveTheConnectionOnlyWhenAsked) {
    ensure_core_application();
    TempHome home;
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "--keep-state" : "fresh");
        BenchSimProcess bench(keep ? QStringList{"--keep-state"} : QStringList{});
        {
            Generator g;
            g.open_tcp("127.0.0.1", bench.lo_port());
            g.set_power_dBm(-3.5);
            EXPECT_EQ(g.power_dBm(), -3.5);
        }
        Generator again;
        again.open_tcp("127.0.0.1", bench.lo_port());
        EXPECT_EQ(again.power_dBm(), keep ? -3.5 : -10.0);
        EXPECT_TRUE(again.is_koravel());
    }
}
