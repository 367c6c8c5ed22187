/*
 * Tests the bench simulator program in two ways. One way starts it and drives it with the
 * project's Generator and XMU drivers over loopback TCP. The other runs it with options that make
 * it print, fail or record, and checks exit codes and output. BenchSimProcess starts the simulator
 * and reports its three ports; one suite shares a single process, while the other tests start
 * their own with the options under test. A self-rerunning test uses running() on /proc to check
 * that the simulator ends with the process that started it, and a PyVISA session drives it as an
 * outside client.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "errors.h"
#include "generator.h"
#include "simulated/parameters.h"
#include "support/bench_sim_process.h"
#include "support/qt_app.h"
#include "support/temp_home.h"
#include "xmu.h"

namespace {

// Whether process `pid` still runs (a zombie waiting to be reaped has ended).
bool running(qint64 pid) {
    // Reads the process's /proc stat line; if the file cannot be opened, the process is gone and
    // reaped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // The state letter comes one space after the last ')', which closes the command name; a name
    // may itself hold ')' or spaces, so the last one is used. In "42 (sim) S 1" the ')' is at 7
    // and 'S' at 9; with no ')' the index is 1 and the result is false.
    const int state = line.lastIndexOf(')') + 2;
    return state > 1 && state < line.size() && line[state] != 'Z' && line[state] != 'X';
}

// A test that crashes must not leave its simulator running: it would hold the test runner's
// output open and stall the whole run until its timeout. This test runs itself again as the
// test that crashes, and looks for the simulator that one started.
TEST(BenchSimProcessTest, EndsWithTheTestProcessThatStartedIt) {
    const char* crash = "XMU_TEST_CRASH_WITH_SIMULATOR";
    // The rerun child takes this branch: it starts a simulator, reports its pid and dies without
    // cleanup.
    if (qEnvironmentVariableIsSet(crash)) {
        ensure_core_application();
        BenchSimProcess bench;
        // The flush is done by hand because _Exit skips the one a normal exit would do, and the
        // parent reads the pid from this line.
        std::printf("simulator pid %lld\n", static_cast<long long>(bench.pid()));
        std::fflush(stdout);
        std::_Exit(3);  // as a crash would: no destructor stops the simulator
    }
    ensure_core_application();
    // Parent side: run this same executable again, filtered to this suite, with the crash variable
    // set.
    ChildProcess test;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(crash), QStringLiteral("1"));
    test.setProcessEnvironment(environment);
    // The child's errors go straight to this run's output; only stdout is captured, for the pid
    // line.
    test.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    test.start(QStringLiteral("/proc/self/exe"),
               {QStringLiteral("--gtest_filter=BenchSimProcessTest.*")});
    ASSERT_TRUE(test.waitForFinished(30000));
    // Exit code 3 shows that the child reached the _Exit after starting the simulator, rather than
    // failing earlier.
    ASSERT_EQ(test.exitCode(), 3);
    const QByteArray out = test.readAllStandardOutput();
    const int at = out.indexOf("simulator pid ");
    ASSERT_GE(at, 0) << out.toStdString();
    // 14 is the length of "simulator pid "; the pid is the text up to the next line feed.
    const qint64 bench_pid = out.mid(at + 14).split('\n').value(0).toLongLong();
    ASSERT_GT(bench_pid, 0);
    QElapsedTimer clock;
    clock.start();
    // Gives the simulator up to 10 s, polling every 10 ms, to end after its parent has gone.
    while (running(bench_pid) && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool still_running = running(bench_pid);
    // Killed here so that a failing case does not itself leave the simulator behind to stall the
    // run.
    if (still_running) ::kill(static_cast<pid_t>(bench_pid), SIGKILL);
    EXPECT_FALSE(still_running) << "xmu-bench-sim outlived the test process that started it";
}

// The real drivers over real TCP against xmu-bench-sim.
class BenchSimTest : public ::testing::Test {
  protected:
    // One simulator serves the whole suite, with the serial number and temperatures the converter
    // test expects. The simulator keeps settings between connections by default, so a change one
    // test leaves stands for the next. GeneratorsAnswerOverTcp presets the IF generator, and the
    // timeout test expects the IF at its start power of -10 dBm.
    static void SetUpTestSuite() {
        ensure_core_application();
        bench_ = std::make_unique<BenchSimProcess>(QStringList{
            "--serial-no", "101021", "--ambient-temp-c", "21.5", "--output-temp-c", "33"});
    }
    // Stops the shared simulator after the suite's last test.
    static void TearDownTestSuite() { bench_.reset(); }

    TempHome home;
    static std::unique_ptr<BenchSimProcess> bench_;
};
std::unique_ptr<BenchSimProcess> BenchSimTest::bench_;

TEST_F(BenchSimTest, GeneratorsAnswerOverTcp) {
    Generator if_gen;
    if_gen.open_tcp("127.0.0.1", bench_->if_port());
    if_gen.open_log("if.log");
    // Only run through; none of its output is checked.
    if_gen.print_info();
    EXPECT_TRUE(if_gen.is_koravel());
    // The options answer must mention Q705.
    EXPECT_NE(if_gen.options_string().find("Q705"), std::string::npos);
    EXPECT_EQ(if_gen.pep_dBm(), -7.0);
    if_gen.set_frequency_Hz(4.5e9);
    if_gen.set_power_dBm(-16.5);
    if_gen.set_on(true);
    // The values set are read back exactly.
    EXPECT_EQ(if_gen.frequency_Hz(), 4.5e9);
    EXPECT_EQ(if_gen.power_dBm(), -16.5);
    EXPECT_TRUE(if_gen.on());
    // A preset puts a served instrument back to its start values, as a real one.
    if_gen.preset();
    if_gen.pause(5000);
    // The start values a preset restores are 1 GHz, -10 dBm and output off, with no errors queued.
    EXPECT_EQ(if_gen.frequency_Hz(), 1e9);
    EXPECT_EQ(if_gen.power_dBm(), -10.0);
    EXPECT_FALSE(if_gen.on());
    EXPECT_TRUE(if_gen.errors().empty());

    // The LO generator is an instrument of its own.
    Generator lo_gen;
    // A second port with its own instrument, checked at its start values.
    lo_gen.open_tcp("127.0.0.1", bench_->lo_port());
    EXPECT_EQ(lo_gen.frequency_Hz(), 1e9);
    EXPECT_FALSE(lo_gen.on());
}

TEST_F(BenchSimTest, UnansweredQueryTimesOutAndLinkGoesOn) {
    Generator g;
    // A short timeout keeps the expected timeout quick.
    g.set_timeout_ms(200);
    g.open_tcp("127.0.0.1", bench_->if_port());
    // The simulator leaves this query unanswered, so the driver must throw InstrumentTimeout; the
    // simulator queues -113 for the header it does not know.
    EXPECT_THROW(g.absolute_level_correction(), InstrumentTimeout);
    EXPECT_EQ(g.errors(), std::vector<std::string>{"-113,\"Undefined header\""});
    // After the status is cleared, a normal query on the same link still gets its answer, so a
    // timeout leaves the link usable.
    g.clear_status();
    EXPECT_EQ(g.power_dBm(), -10.0);
}

TEST_F(BenchSimTest, ConverterUsesDebugOptionsAndSendsFactoryData) {
    XMU x;
    x.open_tcp("127.0.0.1", bench_->xmu_port());
    // Serial number and temperatures match the suite's options; the input module temperature is
    // not set there, so it shows the simulator's own value.
    EXPECT_EQ(x.serial_no(), "101021");
    EXPECT_EQ(x.model(), "XMU100A");
    EXPECT_EQ(x.ambient_temperature_C(), 21.5);
    EXPECT_EQ(x.input_module_temperature_C(), 27.0);
    EXPECT_EQ(x.output_module_temperature_C(), 33.0);
    // The factory data must equal the simulator's default parameters, compared as whole byte
    // arrays.
    EXPECT_TRUE(x.factory_cal_data() == simulated::default_xmu_parameters().factory_cal);
    // The user data hold a line feed, so they must travel as a binary block and come back byte for
    // byte.
    x.set_user_cal_data(QByteArray("user\ncal", 8));
    EXPECT_EQ(x.user_cal_data(), QByteArray("user\ncal", 8));
    x.set_band("BAND3");
    x.set_gain_state("HI");
    // aux_out reads back in a longer form than the one written; the test pins that form.
    x.set_aux_out("0b1");
    EXPECT_EQ(x.band(), "BAND3");
    EXPECT_EQ(x.gain_state(), "HI");
    EXPECT_EQ(x.aux_out(), "0b100000000000");
    // After close the driver reports itself disconnected.
    x.close();
    EXPECT_FALSE(x.connected());
}

TEST(BenchSimOptions, NoFactoryCalGivesEmptyBlock) {
    ensure_core_application();
    TempHome home;
    // --no-factory-cal is given together with a factory-cal file that does not exist; the
    // converter is still served, and its factory data come back as an empty block.
    BenchSimProcess bench({"--no-factory-cal", "--factory-cal-file", "/no/such/file"});
    XMU x;
    x.open_tcp("127.0.0.1", bench.xmu_port());
    EXPECT_EQ(x.factory_cal_data(), QByteArray());
}

TEST(BenchSimOptions, BadValueIsUsageError) {
    ensure_core_application();
#ifdef XMU_BENCH_SIM_PATH
    // Each list holds one malformed value, unknown option or stray argument, and each must end the
    // program with status 2.
    for (const QStringList& arguments :
         {QStringList{"--serial-no", "abc"}, QStringList{"--ambient-temp-c", "2,5"},
          QStringList{"--if-port", "70000"}, QStringList{"--bogus"},
          QStringList{"--if-frequency-range", "5GHz"}, QStringList{"--lo-level-range", "10,-10"},
          QStringList{"--lo-frequency-range", "1 dBm,2 GHz"}, QStringList{"--bands", "A,,B"},
          QStringList{"stray"}}) {
        QProcess process;
        process.start(QStringLiteral(XMU_BENCH_SIM_PATH), arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2) << arguments.join(' ').toStdString();
    }
#endif
}

// Options that print a text and end with status 0 without serving.
struct BenchSimInformationCase {
    // Arguments to the simulator, without its program name.
    std::vector<const char*> args;
    std::vector<const char*> out;  // standard output is these lines, or holds them when `within`
    // True searches for each fragment; false requires the whole output to match exactly.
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
    // The run must exit normally with status 0 and write nothing to standard error.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.readAllStandardError().toStdString(), "");
    if (GetParam().within) {
        for (const char* text : GetParam().out)
            EXPECT_NE(out.find(text), std::string::npos) << text << " in:\n" << out;
    } else {
        std::string expected;
        // Exact mode: each listed line plus a line feed, joined together, must be the whole
        // output.
        for (const char* line : GetParam().out) expected += std::string(line) + "\n";
        EXPECT_EQ(out, expected);
    }
#endif
}

// The third row shows that --version still ends the program with status 0 when a serving option
// comes before it. The help row searches for fragments; a leading line feed and two spaces pin an
// option to the start of its line.
INSTANTIATE_TEST_SUITE_P(
    Table, BenchSimInformation,
    ::testing::Values(
        BenchSimInformationCase{{"--version"}, {"xmu-bench-sim " XMU_PROJECT_VERSION}, false},
        BenchSimInformationCase{{"-v"}, {"xmu-bench-sim " XMU_PROJECT_VERSION}, false},
        BenchSimInformationCase{
            {"--if-port", "7", "--version"}, {"xmu-bench-sim " XMU_PROJECT_VERSION}, false},
        // The house format of every program's help: "--name <value name>", a default.
        BenchSimInformationCase{
            {"--help"},
            {"Usage: xmu-bench-sim [options]\n", "\n  -h, --help ", "\n  -v, --version ",
             "\n  --if-port <integer> ", "\n  --lo-port <integer> ", "\n  --xmu-port <integer> ",
             "\n  --serial-no <integer> ", "--no-factory-cal", "--factory-cal-file <file>",
             "\n  --if-frequency-range <min,max> ", "Default: 100kHz,40GHz.",
             "\n  --lo-level-range <min,max> ", "Default: -130,30.",
             "Default: BAND1,BAND2,BAND3,BAND4,BAND5,BAND6.", "\n  --fresh-state ",
             "\n  --keep-state ", "SYSTem:ERRor[:NEXT]?"},
            true}));

}  // namespace

// A slow bench for measuring round trips: every answer waits, commands do not.
TEST(BenchSimDelay, AnswersComeNoSoonerThanTheDelay) {
    ensure_core_application();
    TempHome home;
    // Every answer is held back 300 ms.
    BenchSimProcess slow({"--answer-delay-ms", "300"});
    Generator g;
    g.open_tcp("127.0.0.1", slow.if_port());
    g.set_power_dBm(-12.5);
    QElapsedTimer clock;
    // The clock starts after the set, so only the power query is timed; it must take at least the
    // delay.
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
    // Records into a temporary directory that is removed with dir.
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
    // Each record line is the instrument's name, a space and the message as sent. The user data go
    // as a definite-length block, where #18 means one length digit and 8 bytes, and their line
    // feed is written as backslash and n. The band query appears as SOUR:FREQ:CHAN?.
    EXPECT_EQ(file.readAll(), QByteArray("if SOUR1:FREQ:CW 4500000000.0 Hz\n"
                                         "if SOUR1:FREQ:CW?\n"
                                         "xmu CAL:DATA:USER #18user\\ncal\n"
                                         "xmu SOUR:FREQ:CHAN?\n"));
}

// By default each instrument keeps its settings from one client to the next, as a real one
// does; --fresh-state gives each connection a fresh instrument; --keep-state, once needed for
// keeping, is still taken.
TEST(BenchSimKeepState, SettingsOutliveTheConnectionUnlessFreshStateIsAsked) {
    ensure_core_application();
    TempHome home;
    struct Case {
        QStringList arguments;
        bool kept;
    };
    // Three runs: with no option and with --keep-state the settings must be kept; with
    // --fresh-state they must not.
    for (const Case& c :
         {Case{{}, true}, Case{{"--keep-state"}, true}, Case{{"--fresh-state"}, false}}) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // A new simulator for each case, so no case sees another's settings.
        BenchSimProcess bench(c.arguments);
        {
            // Both drivers end with this block, before the drivers below connect again.
            Generator g;
            g.open_tcp("127.0.0.1", bench.lo_port());
            g.set_power_dBm(-3.5);
            EXPECT_EQ(g.power_dBm(), -3.5);
            XMU x;
            x.open_tcp("127.0.0.1", bench.xmu_port());
            x.set_band("BAND2");
            EXPECT_EQ(x.band(), "BAND2");
        }
        Generator again;
        again.open_tcp("127.0.0.1", bench.lo_port());
        // Kept settings show the values set above; fresh ones show the start values, -10 dBm and
        // BAND1.
        EXPECT_EQ(again.power_dBm(), c.kept ? -3.5 : -10.0);
        // The new link still gets a proper identity answer.
        EXPECT_TRUE(again.is_koravel());
        XMU x;
        x.open_tcp("127.0.0.1", bench.xmu_port());
        EXPECT_EQ(x.band(), c.kept ? "BAND2" : "BAND1");
    }
}

// A port already taken: the message names the instrument that cannot be served.
TEST(BenchSimListen, PortInUseNamesTheInstrument) {
#ifndef XMU_BENCH_SIM_PATH
    GTEST_SKIP() << "xmu-bench-sim is not built";
#else
    ensure_core_application();
    TempHome home;
    // Port 0 lets the system pick a free loopback port, which this listener holds for the whole
    // test.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(taken.serverPort());
    struct Case {
        const char* option;
        const char* instrument;
    };
    // Each instrument's port option gets the taken port in turn; the simulator must exit with 1
    // and name that instrument and address on standard error.
    for (const Case& c : {Case{"--if-port", "IF generator"}, Case{"--lo-port", "LO generator"},
                          Case{"--xmu-port", "XMU converter"}}) {
        QProcess process;
        process.start(QStringLiteral(XMU_BENCH_SIM_PATH), {QString::fromLatin1(c.option), port});
        ASSERT_TRUE(process.waitForFinished(10000)) << c.option;
        EXPECT_EQ(process.exitCode(), 1) << c.option;
        const std::string error = process.readAllStandardError().toStdString();
        EXPECT_NE(error.find("xmu-bench-sim: cannot listen on 127.0.0.1:" + port.toStdString() +
                             " for the " + c.instrument + ": "),
                  std::string::npos)
            << error;
    }
#endif
}

// A session of PyVISA (pure-Python backend, raw socket) as a lab script would run it.
TEST(BenchSimPyVisa, ScriptSessionWorks) {
    ensure_core_application();
    // The Debian packages serve the system's Python, which a Python of the user's own may hide.
    QString python;
    // Tries plain python3 first, then the system's own, and takes the first that imports both
    // modules.
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
        QProcess probe;
        probe.start(QString::fromLatin1(candidate), {"-c", "import pyvisa, pyvisa_py"});
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0) {
            python = QString::fromLatin1(candidate);
            break;
        }
    }
    // Skipped rather than failed on machines without the modules.
    if (python.isEmpty()) GTEST_SKIP() << "PyVISA with its Python backend is not installed";
    TempHome home;
    BenchSimProcess bench;
    // Opens raw socket sessions with line-feed termination to the IF generator and the converter.
    // It checks, in order: identity; reset and settings given with long and short headers; a
    // compound query; an ASCII value parse; an out-of-range frequency and the status and errors it
    // leaves; *OPC? and *TST?; lower-case converter settings; and a binary block read.
    static const char* const script = R"(
import sys
import pyvisa
rm = pyvisa.ResourceManager('@py')
def open_port(port):
    return rm.open_resource('TCPIP::127.0.0.1::%s::SOCKET' % port, read_termination='\n',
                            write_termination='\n', timeout=5000)
gen = open_port(sys.argv[1])
print(gen.query('*IDN?'))
gen.write('*RST;*CLS')
gen.write('SOURce1:FREQuency:CW 1.5 GHz')
gen.write(':SOUR1:POW -11')
gen.write('OUTP ON')
print(gen.query('FREQ?;POW?;:OUTP?'))
print(gen.query_ascii_values('FREQ?')[0] / 1e9)
gen.write('FREQ 1 THz')
print(gen.query('*ESR?'), gen.query('*STB?'), gen.query('SYST:ERR?'), gen.query('SYST:ERR:NEXT?'))
print(gen.query('*OPC?'), gen.query('*TST?'))
xmu = open_port(sys.argv[2])
xmu.write('SOUR:FREQ:CHAN band3;:INP:GAIN:STAT hi')
print(xmu.query('SOUR:FREQ:CHAN?;:INP:GAIN:STAT?'))
print(len(xmu.query_binary_values('CAL:DATA:FACT?', datatype='B', container=bytes)))
gen.close()
xmu.close()
rm.close()
)";
    QProcess session;
    // With -c, the two ports become sys.argv[1] and sys.argv[2].
    session.start(python, {"-c", QString::fromLatin1(script), QString::number(bench.if_port()),
                           QString::number(bench.xmu_port())});
    ASSERT_TRUE(session.waitForFinished(120000));
    const std::string error = session.readAllStandardError().toStdString();
    ASSERT_EQ(session.exitCode(), 0) << error;
    // The expected output has compound answers joined by ';'. After the out-of-range frequency
    // come *ESR? 16 (execution error bit) and *STB? 4 (error queue bit), then the -222 error and
    // an empty queue. Lower-case band and gain read back in upper case, and the factory block is
    // as long as the simulator's default data.
    const QByteArray factory = simulated::default_xmu_parameters().factory_cal;
    EXPECT_EQ(session.readAllStandardOutput().toStdString(),
              "Koravel,TGX200,123,456\n"
              "1500000000.0;-11.0;1\n"
              "1.5\n"
              "16 4 -222,\"Data out of range\" 0,\"No error\"\n"
              "1 0\n"
              "BAND3;HI\n" +
                  std::to_string(factory.size()) + "\n")
        << error;
}

// Messages are recorded as they came, compound ones whole.
TEST(BenchSimRecord, CompoundMessageRecordedWhole) {
    ensure_core_application();
    TempHome home;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.txt"));
    BenchSimProcess bench({"--record", path});
    Generator g;
    g.open_tcp("127.0.0.1", bench.if_port());
    // A compound command with a lower-case header and a return to the root through ';:'.
    g.write("freq 2 GHz;:POW -4");
    // The answers to a compound query come back on one line, joined by ';'.
    EXPECT_EQ(g.query("FREQ?;POW?"), "2000000000.0;-4.0");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each message becomes one record line exactly as written, with its lower case and ';' kept.
    EXPECT_EQ(file.readAll(), QByteArray("if freq 2 GHz;:POW -4\nif FREQ?;POW?\n"));
}
