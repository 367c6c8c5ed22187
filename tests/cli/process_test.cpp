// xmu-ctl run as a process against xmu-bench-sim over TCP: what it sets and reads back, that a
// dry run names exactly what an apply sends (the simulator's record is the witness), refusals,
// dead addresses, the JSON shape, the offline commands, the trace and the remembered addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "number_text.h"
#include "output_correction.h"
#include "paths.h"
#include "support/bench_sim_process.h"
#include "support/qt_app.h"
#include "support/refusing_port.h"
#include "support/scripted_server.h"
#include "support/temp_home.h"
#include "unit_text.h"

namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs xmu-ctl as a child process against a simulated bench (BenchSimProcess) reached over TCP,
// and checks its exit status, its JSON and text output, and the simulator's record of every
// message it received. run_ctl starts one process and collects its status and both output streams.
// at, texts, keys_of and strings_in pick values out of the JSON, while by_instrument and
// only_queries split the record by instrument and tell queries from settings. The CtlOverTcp
// fixture gives each test its own recording simulator, and new_record_lines hands out only lines
// appended since its last call, so a test reads the record in step with its runs: connect_messages
// first, then the command under test. StoppedByCtrlC and CtlWithSensor start their own simulator
// variants (slow answers, a sensor and a gain error) for signals and sensor levelling.
const QString kFactoryData = QStringLiteral(XMU_SOURCE_DIR "/src/simulated/factory_cal.txt");

// status is the exit code only after a normal exit and -1 after a crash or kill, so a test
// comparing it with 0, 3 or 4 fails on a crash instead of matching a stray code.
struct CtlRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
    // Parses all of standard output as one document; text output, several documents on separate
    // lines, or nothing at all give an empty object, on which every at() is undefined and compares
    // as an empty string, zero or false.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// Runs xmu-ctl; a failure when it does not end within `timeout_ms` (it is killed then) or does
// not start. `locale`, when given, is the process's LC_ALL and LANG.
::testing::AssertionResult run_ctl(const QStringList& arguments, CtlRun& run,
                                   const QString& locale = {}, int timeout_ms = 60000) {
    QProcess process;
    // Without a locale the child inherits the test's environment untouched; with one, both
    // variables are set on a copy of that environment, so everything else the child reads stays as
    // the test has it.
    if (!locale.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), locale);
        environment.insert(QStringLiteral("LANG"), locale);
        process.setProcessEnvironment(environment);
    }
    // XMU_CTL_PATH is fixed at build time and names the program under test.
    process.start(QStringLiteral(XMU_CTL_PATH), arguments);
    // A start failure returns before any waiting, leaving run as it was, with status -1.
    if (!process.waitForStarted(10000)) return ::testing::AssertionFailure() << "no start";
    // On timeout the child is killed and reaped for at most 5 s so it does not outlive the test;
    // run is left unfilled and the caller's ASSERT_TRUE stops the test with the command line in
    // its message.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(5000);
        return ::testing::AssertionFailure() << "xmu-ctl " << arguments.join(' ').toStdString()
                                             << " did not end within " << timeout_ms << " ms";
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both streams are read only after the process has ended, so each holds everything that stream
    // received.
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return ::testing::AssertionSuccess();
}

// The value at a dotted path ("status.output.frequency_Hz"); undefined when it is not there.
QJsonValue at(const QJsonObject& object, const QString& path) {
    // Each key steps one object deeper; a missing key or a non-object gives undefined, whose
    // toObject() is empty, so later keys stay undefined instead of failing. Example:
    // "status.output.on" on {"status":{"output":{"on":true}}} gives true, on {"status":null}
    // undefined.
    QJsonValue value = object;
    for (const QString& key : path.split(QLatin1Char('.'))) value = value.toObject().value(key);
    return value;
}

// Items that are not strings become empty strings, and a value that is not an array gives an empty
// list, so comparisons with expected lists fail visibly rather than crash.
QStringList texts(const QJsonValue& list) {
    QStringList out;
    for (const auto& item : list.toArray()) out << item.toString();
    return out;
}

// Only the top level's keys, in a sorted set so that key order does not matter; a value that is
// not an object gives the empty set.
std::set<QString> keys_of(const QJsonValue& value) {
    const QStringList keys = value.toObject().keys();
    return std::set<QString>(keys.begin(), keys.end());
}

// Every text in a JSON value, however deep.
std::vector<std::string> strings_in(const QJsonValue& value) {
    std::vector<std::string> found;
    // Each branch applies to at most one kind: toArray() of a non-array and toObject() of a
    // non-object are empty. A string adds itself, an array recurses into its items, an object into
    // its values, and numbers, booleans and null add nothing.
    if (value.isString()) found.push_back(value.toString().toStdString());
    const auto add = [&](const QJsonValue& inner) {
        for (auto& text : strings_in(inner)) found.push_back(std::move(text));
    };
    for (const auto& item : value.toArray()) add(item);
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) add(it.value());
    return found;
}

// True only when the file opened for writing, which drops any earlier content, and every byte went
// out; the file closes when it leaves scope.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The messages of each instrument, in order: "if" -> {"*IDN?", ...}.
using Messages = std::map<QString, QStringList>;

// Lines "<instrument> <message>" sorted by instrument, order kept.
Messages by_instrument(const QStringList& lines) {
    // std::map keeps the instruments sorted while each list keeps the record's order within its
    // instrument.
    Messages messages;
    for (const QString& line : lines) {
        // A line without a blank gives -1 here: left(-1) and mid(0) both return the whole line, so
        // it lands under its own text as key and message alike.
        const int blank = line.indexOf(QLatin1Char(' '));
        messages[line.left(blank)] << line.mid(blank + 1);
    }
    return messages;
}

// A message counts as a query when its first blank-separated word ends in '?', so "*IDN?" and
// "MEAS:TEMP3?" pass and "SOUR1:POW:LEV:IMM:AMPL -10" fails; an empty list counts as queries only.
bool only_queries(const QStringList& messages) {
    for (const QString& m : messages)
        if (!m.section(QLatin1Char(' '), 0, 0).endsWith(QLatin1Char('?'))) return false;
    return true;
}

// The simulated bench over TCP, recording every message it receives.
class CtlOverTcp : public ::testing::Test {
  protected:
    void SetUp() override {
        // One simulator per test, so its record and its kept instrument state start fresh each
        // time.
        ensure_core_application();
        ASSERT_TRUE(dir_.isValid());
        record_path_ = dir_.filePath(QStringLiteral("record.txt"));
        // --record makes the simulator write each message it receives to record_path_, and
        // --keep-state lets a later xmu-ctl run on a new connection read back what an earlier one
        // set, which ApplyThenStatus relies on.
        bench_ = std::make_unique<BenchSimProcess>(
            QStringList{"--record", record_path_, "--keep-state"});
    }

    // All three instruments on the loopback address, each on the port the simulator reports; tests
    // add this after their own arguments.
    QStringList addresses() const {
        return {"--if",  QStringLiteral("127.0.0.1:%1").arg(bench_->if_port()),
                "--lo",  QStringLiteral("127.0.0.1:%1").arg(bench_->lo_port()),
                "--xmu", QStringLiteral("127.0.0.1:%1").arg(bench_->xmu_port())};
    }

    // The lines the simulator recorded since the last call. Every run of xmu-ctl ends each of
    // its links with a query whose answer it read, and the simulator writes a message's line
    // before it answers: so once xmu-ctl has ended, its every message is in the file.
    QStringList new_record_lines() {
        QFile file(record_path_);
        // No file yet means nothing recorded: empty result, offset unchanged.
        if (!file.open(QIODevice::ReadOnly)) return {};
        // Starting at record_offset_ and advancing it by the bytes read makes each call return
        // only the lines written since the previous call.
        file.seek(record_offset_);
        const QByteArray bytes = file.readAll();
        record_offset_ += bytes.size();
        QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        // The record's final newline leaves an empty last element, which is dropped.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    // What connecting sends, per instrument: the record of a request that a check refuses
    // before any exchange of its own.
    ::testing::AssertionResult connect_messages(Messages& messages) {
        CtlRun refused;
        // A 1 GHz output lies below every band, so xmu-ctl connects, runs its checks and refuses
        // with status 3 before setting anything; the lines recorded are therefore what a
        // connection and those checks send. The call also consumes the record up to here, so the
        // next new_record_lines begins with the command under test.
        auto started = run_ctl(
            QStringList{"apply", "--frequency", "1 GHz", "--level", "0"} + addresses(), refused);
        if (!started) return started;
        // Any other status means the run did something other than refuse, so its record cannot
        // serve as the connect prefix.
        if (refused.status != 3)
            return ::testing::AssertionFailure()
                   << "the out-of-range request ended with " << refused.status << ": "
                   << refused.err.toStdString();
        messages = by_instrument(new_record_lines());
        return ::testing::AssertionSuccess();
    }

    TempHome home_;
    QTemporaryDir dir_;
    QString record_path_;
    // Bytes of the record already handed out by new_record_lines; starts at 0 because each test
    // starts its own simulator with a new file.
    qint64 record_offset_ = 0;
    // Made in SetUp, once dir_ gives the record path; declared after dir_ so it is destroyed
    // before the folder that holds its record.
    std::unique_ptr<BenchSimProcess> bench_;
};

// --- apply, then status -----------------------------------------------------------------

struct ApplyCase {
    const char* name;
    QStringList request;
    // What status must read back: the frequency exactly, the level within 1e-9 dB.
    double frequency_Hz;
    double level_dBm;
    // The names the JSON reports under xmu.band and xmu.gain_state.
    const char* band;
    const char* gain_state;
    const char* locale;  // the process's locale, "" for the test's own
};

class ApplyThenStatus : public CtlOverTcp, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyThenStatus, ReportWhatWasAsked) {
    const ApplyCase& c = GetParam();
    // The apply's own document carries its plan and a read-back status, which the loop below
    // compares with a separate status run.
    CtlRun apply;
    ASSERT_TRUE(run_ctl(QStringList{"apply", "--json"} + c.request + addresses(), apply,
                        QString::fromLatin1(c.locale)));
    ASSERT_EQ(apply.status, 0) << apply.err.toStdString();
    // A successful apply of these requests writes nothing to standard error, not even a warning.
    EXPECT_EQ(apply.err, QByteArray());
    const QJsonObject applied = apply.json();
    EXPECT_EQ(at(applied, "result").toString(), "done");
    EXPECT_EQ(at(applied, "plan.band").toString(), c.band);

    CtlRun status;
    ASSERT_TRUE(run_ctl(QStringList{"status", "--json"} + addresses(), status,
                        QString::fromLatin1(c.locale)));
    ASSERT_EQ(status.status, 0) << status.err.toStdString();
    // A fresh connection reads back what the apply left set: the same as its own read-back.
    for (const QJsonObject& report :
         {at(applied, "status").toObject(), at(status.json(), "status").toObject()}) {
        // Compared exactly: the text the program parsed and the literal in the table must give the
        // same double, e.g. "27.5GHz" and 27.5e9.
        EXPECT_EQ(at(report, "output.frequency_Hz").toDouble(), c.frequency_Hz);
        EXPECT_NEAR(at(report, "output.level_dBm").toDouble(), c.level_dBm, 1e-9);
        // The output level and the last figure of the level chain must both equal the request.
        EXPECT_NEAR(at(report, "level_chain.output_dBm").toDouble(), c.level_dBm, 1e-9);
        EXPECT_TRUE(at(report, "output.on").toBool());
        // An apply leaves both generators' RF on, not only the output.
        EXPECT_TRUE(at(report, "if.rf_on").toBool());
        EXPECT_TRUE(at(report, "lo.rf_on").toBool());
        EXPECT_EQ(at(report, "xmu.band").toString(), c.band);
        EXPECT_EQ(at(report, "xmu.gain_state").toString(), c.gain_state);
    }

    // The readable text writes the numbers as the window shows them, whatever the locale.
    CtlRun text;
    // Text mode, in the case's own locale; the expected block nests the output's fields four
    // blanks deep under "  output:".
    ASSERT_TRUE(run_ctl(QStringList{"status"} + addresses(), text, QString::fromLatin1(c.locale)));
    ASSERT_EQ(text.status, 0);
    EXPECT_THAT(text.out.toStdString(), HasSubstr("  output:\n    on: true\n    frequency_Hz: " +
                                                  shown_number(c.frequency_Hz, Unit::Hz) + "\n"));
}

// The first case leaves the band to xmu-ctl: 28 GHz lies in band 2 (24 to 28.5 GHz in the band
// table the refusals list). The third runs the child under a German locale, where the decimal
// separator is a comma, with an exponent frequency; 40.5 GHz falls in band 6 (40 to 45 GHz). The
// last lambda names each instance after its name field, which must be a valid test name.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyThenStatus,
    ::testing::Values(ApplyCase{"auto_band_low_gain",
                                {"--frequency", "28 GHz", "--level", "-10 dBm"},
                                28e9,
                                -10.0,
                                "2",
                                "Low",
                                ""},
                      ApplyCase{"given_band_high_gain",
                                {"--frequency", "27.5GHz", "--level", "-20", "--band", "2",
                                 "--gain", "High"},
                                27.5e9,
                                -20.0,
                                "2",
                                "High",
                                ""},
                      ApplyCase{"comma_decimal_locale",
                                {"--frequency", "40.5e9", "--level", "-15.5 dBm", "--mod"},
                                40.5e9,
                                -15.5,
                                "6",
                                "Low",
                                "de_DE.UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- plan names exactly what apply sends ------------------------------------------------------

struct PlanCase {
    const char* name;
    QStringList request;
};

class PlanMatchesApply : public CtlOverTcp, public ::testing::WithParamInterface<PlanCase> {
  protected:
    QStringList request() const {
        QStringList r = GetParam().request;
        // The "@cable" placeholder becomes the s2p file the test writes into its own temporary
        // folder, so a table entry can name a file that exists only during the test.
        r.replaceInStrings(QStringLiteral("@cable"), dir_.filePath(QStringLiteral("out.s2p")));
        return r;
    }
};

TEST_P(PlanMatchesApply, MessageForMessage) {
    // A two-port Touchstone file in GHz with dB values: S21 and S12 are -2 dB at 1 GHz and -3 dB
    // at 50 GHz, a range covering every case's output frequency.
    ASSERT_TRUE(write_file(dir_.filePath(QStringLiteral("out.s2p")),
                           "# GHz S DB R 50\n1 0 0 -2 0 -2 0 0 0\n50 0 0 -3 0 -3 0 0 0\n"));

    Messages connecting;
    // Taken first: this refused apply consumes its own record lines, so the record is clear when
    // the plan runs.
    ASSERT_TRUE(connect_messages(connecting));

    CtlRun plan;
    // plan runs without any address, against the shipped factory data, and lists the messages an
    // apply would send as "<instrument> <message>" texts, the shape of the record's lines.
    ASSERT_TRUE(
        run_ctl(QStringList{"plan", "--json", "--factory-cal", kFactoryData} + request(), plan));
    ASSERT_EQ(plan.status, 0) << plan.err.toStdString();
    EXPECT_EQ(at(plan.json(), "verdict").toString(), "applied");
    const Messages planned = by_instrument(texts(at(plan.json(), "messages")));
    ASSERT_FALSE(planned.empty());
    EXPECT_TRUE(new_record_lines().isEmpty());  // the dry run touched no instrument

    CtlRun apply;
    ASSERT_TRUE(run_ctl(QStringList{"apply"} + request() + addresses(), apply));
    ASSERT_EQ(apply.status, 0) << apply.err.toStdString();
    const Messages sent = by_instrument(new_record_lines());

    for (const char* instrument : {"if", "lo", "xmu"}) {
        SCOPED_TRACE(instrument);
        // An instrument missing from a map stands for no messages; count() guards at(), which
        // throws for a missing key.
        const QStringList all = sent.count(instrument) ? sent.at(instrument) : QStringList();
        const QStringList connect =
            connecting.count(instrument) ? connecting.at(instrument) : QStringList();
        const QStringList expected =
            planned.count(instrument) ? planned.at(instrument) : QStringList();
        ASSERT_GE(all.size(), connect.size() + expected.size());
        EXPECT_EQ(all.mid(0, connect.size()), connect);
        EXPECT_EQ(all.mid(connect.size(), expected.size()), expected);
        // Then only the read-back.
        EXPECT_TRUE(only_queries(all.mid(connect.size() + expected.size())))
            << all.mid(connect.size() + expected.size()).join(" | ").toStdString();
    }
}

// rf_off is a request with no frequency or level; output_cable brings the file written above into
// both the plan and the apply.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanMatchesApply,
    ::testing::Values(PlanCase{"auto_band", {"--frequency", "28 GHz", "--level", "-10 dBm"}},
                      PlanCase{"band_gain_iq_swap_mod",
                               {"--frequency", "33GHz", "--level", "5", "--band", "4", "--gain",
                                "High", "--iq-swap", "On", "--mod"}},
                      PlanCase{"output_cable",
                               {"--frequency", "22 GHz", "--level", "-5", "--out-cable", "@cable"}},
                      PlanCase{"rf_off", {"--rf-off"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- refusals -----------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    QStringList arguments;
    // The name under refusal.field in the JSON, e.g. "output_frequency" or "if_power".
    const char* field;
    const char* message;  // as the window shows it, with its mark "*"
    double suggested;     // NaN: none
};

class Refusals : public CtlOverTcp, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, ExitThreeAndSendNothing) {
    const RefusalCase& c = GetParam();
    CtlRun run;
    // --json goes between the command's arguments and the addresses, which xmu-ctl must accept in
    // any order.
    ASSERT_TRUE(run_ctl(c.arguments + QStringList{"--json"} + addresses(), run));
    // Exit status 3 marks a refusal throughout this file.
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    const QJsonObject o = run.json();
    EXPECT_EQ(at(o, "result").toString(), "refused");
    EXPECT_EQ(at(o, "refusal.field").toString(), c.field);
    // The window's mark is no part of the message: the JSON has none.
    EXPECT_EQ(at(o, "refusal.message").toString().toStdString(), c.message + 1);
    // NaN compares unequal to everything, kNone included, so isnan tells "no suggestion"; the JSON
    // must then hold an explicit null, since a missing key is undefined and isNull() is false for
    // it.
    if (std::isnan(c.suggested)) {
        EXPECT_TRUE(at(o, "refusal.suggested").isNull());
    } else {
        EXPECT_NEAR(at(o, "refusal.suggested").toDouble(), c.suggested, 1e-9);
    }
    // A refused request reports no instrument status at all.
    EXPECT_FALSE(o.contains("status"));
    // On standard error without the window's mark.
    EXPECT_THAT(run.err.toStdString(),
                StartsWith(std::string("xmu-ctl: refused: ") + (c.message + 1)));
    // Connecting and the checks ask; nothing is set.
    for (const auto& [instrument, messages] : by_instrument(new_record_lines()))
        EXPECT_TRUE(only_queries(messages))
            << instrument.toStdString() << ": " << messages.join(" | ").toStdString();
}

// A quiet NaN meaning "no suggestion"; defined above the table below so, within this file, it is
// initialised before the table uses it.
const double kNone = std::nan("");

// The cases walk the band table's edges and the level limits. 1 GHz is below band 1's 20 GHz
// start, so the suggestion is 20 GHz; 30 GHz lies in band 3, so with band 2 forced the suggestion
// is band 2's top, 28.5 GHz. The limits are 30 dBm for the output at high gain, 18 dBm at IF In
// and 12 dBm at LO In, each suggested as the limit itself; an unknown band has no suggestion.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(RefusalCase{"below_every_band",
                                  {"apply", "--frequency", "1 GHz", "--level", "0"},
                                  "output_frequency",
                                  "*Output frequency must be ≥ 20.0 GHz",
                                  20e9},
                      RefusalCase{"outside_the_given_band",
                                  {"apply", "--frequency", "30 GHz", "--level", "0", "--band", "2"},
                                  "output_frequency",
                                  "*Output frequency must be ≤ 28.5 GHz for band 2",
                                  28.5e9},
                      RefusalCase{"unknown_band",
                                  {"apply", "--frequency", "30 GHz", "--level", "0", "--band", "9"},
                                  "band",
                                  "*No band '9' in the band table; the bands are "
                                  "1 (20 GHz \u2013 24 GHz), 2 (24 GHz \u2013 28.5 GHz), "
                                  "3 (28.5 GHz \u2013 32.5 GHz), 4 (32.5 GHz \u2013 36.5 GHz), "
                                  "5 (36.5 GHz \u2013 40 GHz), 6 (40 GHz \u2013 45 GHz)",
                                  kNone},
                      RefusalCase{
                          "high_gain_level",
                          {"apply", "--frequency", "30 GHz", "--level", "31", "--gain", "High"},
                          "output_power",
                          "*Output power level must be ≤ 30 dBm",
                          30.0},
                      RefusalCase{"if_level",
                                  {"if", "--frequency", "5 GHz", "--level", "18.5"},
                                  "if_power",
                                  "*IF In power level must be ≤ 18 dBm",
                                  18.0},
                      RefusalCase{"lo_level",
                                  {"lo", "--frequency", "11 GHz", "--level", "12.5 dBm"},
                                  "lo_power",
                                  "*LO In power level must be ≤ 12 dBm",
                                  12.0},
                      RefusalCase{"band_command",
                                  {"band", "NOSUCH", "--gain", "Low"},
                                  "band",
                                  "*No band 'NOSUCH' in the band table; the bands are "
                                  "1 (20 GHz \u2013 24 GHz), 2 (24 GHz \u2013 28.5 GHz), "
                                  "3 (28.5 GHz \u2013 32.5 GHz), 4 (32.5 GHz \u2013 36.5 GHz), "
                                  "5 (36.5 GHz \u2013 40 GHz), 6 (40 GHz \u2013 45 GHz)",
                                  kNone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CtlOverTcp, ReadableRefusalGivesTheSuggestionWithItsUnit) {
    const struct {
        QStringList arguments;
        const char* suggested;
    } cases[] = {
        {{"apply", "--frequency", "50 GHz", "--level", "0"}, "45 GHz"},
        {{"apply", "--frequency", "28 GHz", "--level", "40"}, " dBm"},
        {{"lo", "--frequency", "11 GHz", "--level", "12.5 dBm"}, "12 dBm"},
    };
    // Without --json the suggestion appears twice: in parentheses on standard error and as a
    // "suggested:" field on standard output. 50 GHz is above band 6's 45 GHz top, so 45 GHz is
    // suggested; the 40 dBm case fixes only the unit, since the figure depends on the band and
    // gain data.
    for (const auto& c : cases) {
        CtlRun run;
        ASSERT_TRUE(run_ctl(c.arguments + addresses(), run));
        EXPECT_EQ(run.status, 3) << run.err.toStdString();
        const std::string suggested = c.suggested;
        EXPECT_THAT(run.err.toStdString(), HasSubstr("(suggested: "));
        EXPECT_THAT(run.err.toStdString(), HasSubstr(suggested + ")"));
        EXPECT_THAT(run.out.toStdString(), HasSubstr("suggested: "));
        EXPECT_THAT(run.out.toStdString(), HasSubstr(suggested + "\n"));
    }
}

TEST_F(CtlOverTcp, BandsAreTakenAsTheEngineerNamesThem) {
    const struct {
        QStringList arguments;
        const char* band;
    } cases[] = {
        {{"band", "BAND3"}, "3"},
        {{"band", "Band 2"}, "2"},
        {{"band", "band4", "--gain", "High"}, "4"},
        {{"apply", "--frequency", "30 GHz", "--level", "-10", "--band", "Band 3"}, "3"},
        {{"apply", "--frequency", "22 GHz", "--level", "-10", "--band", "BAND1"}, "1"},
    };
    // Upper case without a blank, a blank between word and number, lower case: each spelling must
    // resolve to the bare number under status.xmu.band, through the band command and through
    // apply's --band alike. 22 GHz lies inside band 1 (20 to 24 GHz).
    for (const auto& c : cases) {
        CtlRun run;
        ASSERT_TRUE(run_ctl(c.arguments + QStringList{"--json"} + addresses(), run));
        EXPECT_EQ(run.status, 0) << c.arguments.join(' ').toStdString() << ": "
                                 << run.err.toStdString();
        EXPECT_EQ(at(run.json(), "status.xmu.band").toString(), c.band)
            << c.arguments.join(' ').toStdString();
    }
}

TEST_F(CtlOverTcp, LowGainLevelRefusalSuggestsTheHighestThatFits) {
    CtlRun run;
    ASSERT_TRUE(run_ctl(
        QStringList{"apply", "--json", "--frequency", "28 GHz", "--level", "40"} + addresses(),
        run));
    // At low gain, 40 dBm at the output would need more than the 18 dBm IF In limit, which the
    // message names.
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(at(run.json(), "refusal.message").toString(),
              "Output power level requires IF In > 18 dBm max");
    // The suggestion goes back in as text made by number_text; the retry must then be applied with
    // IF In at or below the 18 dBm limit.
    const double suggested = at(run.json(), "refusal.suggested").toDouble();
    // The suggestion is accepted.
    CtlRun retry;
    ASSERT_TRUE(run_ctl(QStringList{"apply", "--json", "--frequency", "28 GHz", "--level",
                                    QString::fromStdString(number_text(suggested))} +
                            addresses(),
                        retry));
    EXPECT_EQ(retry.status, 0) << retry.err.toStdString();
    EXPECT_LE(at(retry.json(), "status.level_chain.if_in_dBm").toDouble(), 18.0);
}

// --- dead addresses and wrong instruments -------------------------------------------------------

// SAME_AS_IF: the IF's address and port; UNRESOLVED: a name that never resolves.
enum class Peer {
    // Nothing listens there: the port belongs to a RefusingPort.
    REFUSES,
    // A ScriptedServer with no script, so the connection opens and the identity query never gets
    // an answer.
    SILENT,
    // The identity of another maker.
    OTHER_MAKER,
    // The expected generator identity, but an option list without the option the IF needs.
    NO_OPTION,
    // A generator's identity where the converter is expected.
    GENERATOR,
    // The converter's identity where a generator is expected.
    CONVERTER,
    SAME_AS_IF,
    UNRESOLVED
};

struct DeadCase {
    const char* name;
    const char* instrument;  // "if", "lo", "xmu"
    Peer peer;               // what answers at its address
    const char* named;       // how standard error names it
    const char* message;     // the window's message, with its mark ("{address}": its own)
    // The error.kind string in the JSON; in these cases one of "instrument", "timeout",
    // "wrong-instrument" and "same-address".
    const char* kind;
};

class DeadAddress : public CtlOverTcp, public ::testing::WithParamInterface<DeadCase> {};

TEST_P(DeadAddress, ExitsFourNamingTheInstrumentAndAddress) {
    const DeadCase& c = GetParam();
    RefusingPort refusing;
    ScriptedServer server;  // without a script it answers nothing
    // Only the identity, plus the options for NO_OPTION, is scripted, so the verdict must come
    // from these answers alone.
    if (c.peer == Peer::OTHER_MAKER) server.on("*IDN?", QByteArray("Acme,SG9,1,2.0\n"));
    if (c.peer == Peer::NO_OPTION) {
        server.on("*IDN?", QByteArray("Koravel,TGX200,1,2.0\n"));
        server.on("*OPT?", QByteArray("TGX-K22,TGX-B10\n"));
    }
    if (c.peer == Peer::GENERATOR) server.on("*IDN?", QByteArray("Koravel,TGX200,1,2.0\n"));
    if (c.peer == Peer::CONVERTER)
        server.on("*IDN?", QByteArray("Koravel,XMU100A,101026,TamroV1.0.10\n"));
    // REFUSES and SAME_AS_IF keep the refusing port, SAME_AS_IF then ignoring it for the IF's live
    // address; the server starts only when something must answer, and its port replaces the dead
    // one.
    int dead_port = refusing.port();
    if (c.peer != Peer::REFUSES && c.peer != Peer::SAME_AS_IF) {
        server.start();
        dead_port = server.port();
    }
    QStringList arguments = addresses();
    // Finds the option for the instrument under test in addresses(); its value, the next element,
    // is overwritten below.
    const int at_option = arguments.indexOf(QStringLiteral("--") + c.instrument);
    // UNRESOLVED keeps a port but uses a name under ".invalid", a top-level domain reserved never
    // to resolve.
    const QString address =
        c.peer == Peer::SAME_AS_IF   ? arguments[arguments.indexOf(QStringLiteral("--if")) + 1]
        : c.peer == Peer::UNRESOLVED ? QStringLiteral("bench-lo.invalid:%1").arg(dead_port)
                                     : QStringLiteral("127.0.0.1:%1").arg(dead_port);
    arguments[at_option + 1] = address;

    QElapsedTimer clock;
    // The clock spans the whole run, including xmu-ctl's own waits; 30 s leaves room for the 5000
    // ms identity wait of the silent case.
    clock.start();
    CtlRun run;
    ASSERT_TRUE(run_ctl(QStringList{"status", "--json"} + arguments, run));
    EXPECT_LT(clock.elapsed(), 30000);  // every wait is bounded
    EXPECT_EQ(run.status, 4) << run.err.toStdString();
    std::string message = c.message;
    if (const auto at = message.find("{address}"); at != std::string::npos)
        message.replace(at, 9, address.toStdString());
    // One line that tells the cause once.
    EXPECT_EQ(run.err.toStdString().substr(0, run.err.toStdString().find('\n')),
              "xmu-ctl: " + std::string(c.named) + " at " + address.toStdString() + ": " +
                  message.substr(1));
    const QJsonObject o = run.json();
    EXPECT_EQ(at(o, "result").toString(), "failed");
    // In every case the error object has exactly these five keys, the set session usage errors are
    // held to further down.
    EXPECT_EQ(keys_of(at(o, "error")),
              (std::set<QString>{"kind", "instrument", "address", "message", "reason"}));
    EXPECT_EQ(at(o, "error.instrument").toString(), c.instrument);
    EXPECT_EQ(at(o, "error.address").toString(), address);
    EXPECT_EQ(at(o, "error.message").toString().toStdString(), message.substr(1));
    EXPECT_EQ(at(o, "error.kind").toString(), c.kind);
    // A link that failed says why; a wrong answer or address is reason enough.
    const bool answered =
        c.peer != Peer::REFUSES && c.peer != Peer::SILENT && c.peer != Peer::UNRESOLVED;
    // For example xmu_silent must give a reason, while lo_of_another_maker must give null.
    EXPECT_EQ(at(o, "error.reason").isNull(), answered);
    // The instruments connected before it were asked, not set.
    for (const auto& [instrument, messages] : by_instrument(new_record_lines()))
        EXPECT_TRUE(only_queries(messages)) << instrument.toStdString();
    // Nor was the instrument at the address, and no factory data were asked of it.
    for (const std::string& line : server.received_lines()) {
        // Each line the ScriptedServer received must be a query, and none may ask for the
        // converter's factory data.
        EXPECT_EQ(line.back(), '?') << line;
        EXPECT_NE(line, "CAL:DATA:FACT?");
    }
}

// The names on standard error are "IF generator", "LO generator" and "XMU converter"; the silent
// case's message quotes the 5000 ms wait for *IDN?.
INSTANTIATE_TEST_SUITE_P(
    Table, DeadAddress,
    ::testing::Values(
        DeadCase{"if_refuses", "if", Peer::REFUSES, "IF generator",
                 "*Error connecting to IF {address}: connection refused", "instrument"},
        DeadCase{"lo_refuses", "lo", Peer::REFUSES, "LO generator",
                 "*Error connecting to LO {address}: connection refused", "instrument"},
        DeadCase{"xmu_refuses", "xmu", Peer::REFUSES, "XMU converter",
                 "*Error connecting to XMU {address}: connection refused", "instrument"},
        DeadCase{"xmu_silent", "xmu", Peer::SILENT, "XMU converter",
                 "*Error connecting to XMU {address}: no answer to *IDN? within 5000 ms",
                 "timeout"},
        DeadCase{"lo_of_another_maker", "lo", Peer::OTHER_MAKER, "LO generator",
                 "*LO is not a Koravel instrument", "wrong-instrument"},
        DeadCase{"if_without_the_option", "if", Peer::NO_OPTION, "IF generator",
                 "*IF requires TGX-Q705 option", "wrong-instrument"},
        DeadCase{"xmu_is_a_generator", "xmu", Peer::GENERATOR, "XMU converter",
                 "*XMU {address} is not an XMU100A converter: it identifies as "
                 "'Koravel,TGX200,1,2.0'",
                 "wrong-instrument"},
        DeadCase{"lo_is_the_converter", "lo", Peer::CONVERTER, "LO generator",
                 "*LO {address} is not a signal generator: it identifies as "
                 "'Koravel,XMU100A,101026,TamroV1.0.10'",
                 "wrong-instrument"},
        DeadCase{"lo_at_the_if_address", "lo", Peer::SAME_AS_IF, "LO generator",
                 "*IF and LO have the same address {address}", "same-address"},
        DeadCase{"lo_name_does_not_resolve", "lo", Peer::UNRESOLVED, "LO generator",
                 "*Cannot resolve 'bench-lo.invalid'", "instrument"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the JSON shape -----------------------------------------------------------------------------

TEST_F(CtlOverTcp, StatusJsonKeepsItsDocumentedKeys) {
    CtlRun run;
    ASSERT_TRUE(run_ctl(QStringList{"status", "--json"} + addresses(), run));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject o = run.json();
    // Exact key sets: an added key fails the test as surely as a missing one, so a new field must
    // be listed here too.
    const std::pair<const char*, std::set<QString>> shape[] = {
        {"", {"command", "result", "status"}},
        {"status", {"instruments", "if", "lo", "xmu", "output", "level_chain", "cables"}},
        {"status.instruments", {"if", "lo", "xmu"}},
        {"status.instruments.if", {"address", "identity"}},
        {"status.instruments.xmu", {"address", "identity", "firmware"}},
        {"status.if", {"rf_on", "modulation", "iq_swap", "frequency_Hz", "level_dBm", "pep_dBm"}},
        {"status.lo", {"rf_on", "frequency_Hz", "level_dBm"}},
        {"status.xmu",
         {"band", "band_scpi", "gain_state", "gain_state_scpi", "gain_dB", "temperatures_C"}},
        {"status.xmu.temperatures_C", {"ambient", "input", "output"}},
        {"status.output", {"on", "frequency_Hz", "level_dBm"}},
        {"status.level_chain",
         {"lo_generator_dBm", "lo_cable_loss_dB", "lo_in_dBm", "if_generator_dBm",
          "if_cable_loss_dB", "if_in_dBm", "xmu_gain_dB", "output_cable_loss_dB", "output_dBm"}},
        {"status.cables", {"if", "lo", "out"}},
    };
    for (const auto& [path, keys] : shape) {
        SCOPED_TRACE(path);
        // The empty path means the top object, which at() cannot reach: splitting "" gives one
        // empty key, whose value is undefined.
        EXPECT_EQ(keys_of(*path ? at(o, path) : QJsonValue(o)), keys);
    }
    EXPECT_EQ(at(o, "command").toString(), "status");
    // Values the simulator reports: its converter's firmware text and an ambient temperature of 25
    // °C.
    EXPECT_EQ(at(o, "status.instruments.xmu.firmware").toString(), "TamroV1.0.10");
    EXPECT_EQ(at(o, "status.xmu.temperatures_C.ambient").toDouble(), 25.0);
    // No cable given: no loss, and none assumed.
    EXPECT_TRUE(at(o, "status.level_chain.if_cable_loss_dB").isNull());
    EXPECT_TRUE(at(o, "status.if.pep_dBm").isNull());  // modulation off
}

// One update cycle: after connecting, status asks each instrument for each value once.
TEST_F(CtlOverTcp, StatusAsksEachValueOnce) {
    Messages connecting;
    ASSERT_TRUE(connect_messages(connecting));
    CtlRun status;
    ASSERT_TRUE(run_ctl(QStringList{"status"} + addresses(), status));
    ASSERT_EQ(status.status, 0) << status.err.toStdString();
    for (const auto& [instrument, messages] : by_instrument(new_record_lines())) {
        SCOPED_TRACE(instrument.toStdString());
        const QStringList connect = connecting.at(instrument);
        // The connect prefix must come first, unchanged; what follows is the status's reading.
        ASSERT_EQ(messages.mid(0, connect.size()), connect);
        const QStringList reads = messages.mid(connect.size());
        EXPECT_FALSE(reads.isEmpty());
        EXPECT_TRUE(only_queries(reads));
        // A set of the reads is as large as the list only when no query text repeats: two
        // "OUTP:STAT?" lines would make it one smaller.
        EXPECT_EQ(QSet<QString>(reads.begin(), reads.end()).size(), reads.size())
            << reads.join(" | ").toStdString();
    }
}

// --- download-cal and cal agree -----------------------------------------------------------------

TEST_F(CtlOverTcp, DownloadWritesTheFilesCalNames) {
    CtlRun cal;
    // cal runs offline on a factory data file and names the files a save writes; download-cal must
    // write exactly those, in the same order.
    ASSERT_TRUE(run_ctl({"cal", "--json", kFactoryData}, cal));
    ASSERT_EQ(cal.status, 0) << cal.err.toStdString();
    EXPECT_EQ(at(cal.json(), "band_table.source").toString(), "factory data");
    EXPECT_EQ(at(cal.json(), "band_table.bands").toArray().size(), 6);
    EXPECT_TRUE(at(cal.json(), "error").isNull());
    const QStringList named = texts(at(cal.json(), "files"));
    EXPECT_TRUE(named.contains("factory_cal.txt"));
    EXPECT_TRUE(named.contains("bands.yaml"));

    const QString parent = dir_.filePath(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(parent));
    CtlRun download;
    ASSERT_TRUE(run_ctl(QStringList{"download-cal", "--json", parent} + addresses(), download));
    ASSERT_EQ(download.status, 0) << download.err.toStdString();
    // The folder is made inside the given parent and named after the simulated converter, serial
    // 101026 included.
    const QString folder = QDir(parent).filePath(QStringLiteral("XMU100A_101026_factory_cal_data"));
    EXPECT_EQ(at(download.json(), "folder").toString(), folder);
    EXPECT_EQ(texts(at(download.json(), "files")), named);
    for (const QString& file : named)
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath(file)).isFile()) << file.toStdString();
    QFile copy(QDir(folder).filePath(QStringLiteral("factory_cal.txt")));
    QFile original(kFactoryData);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    // Byte for byte: the downloaded factory_cal.txt must equal the factory data the simulator was
    // built from.
    EXPECT_TRUE(copy.readAll() == original.readAll());
}

// --- files that cannot be written say why ------------------------------------------------------

// What stands in the way of a file: nothing, a plain file "taken", a folder "locked" that its
// owner cannot write in, or a file under the name of download-cal's data folder.
enum class Obstacle { NONE, FILE, LOCKED_FOLDER, DATA_FOLDER_TAKEN };

struct FileFailureCase {
    const char* name;
    QStringList arguments;  // "{dir}": the test's folder
    Obstacle obstacle;
    // Expected exit status: 1 when the file or folder cannot be made, 4 for /dev/full, which opens
    // and then fails each write.
    int status;
    const char* reason;    // the system's, as standard error and the JSON tell it
    bool touches_nothing;  // no instrument is asked anything
};

class FileFailures : public CtlOverTcp, public ::testing::WithParamInterface<FileFailureCase> {};

TEST_P(FileFailures, GiveTheSystemsReason) {
    const FileFailureCase& c = GetParam();
    if (c.obstacle == Obstacle::LOCKED_FOLDER && ::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes in any folder";
    switch (c.obstacle) {
        case Obstacle::NONE:
            break;
        case Obstacle::FILE:
            ASSERT_TRUE(write_file(dir_.filePath(QStringLiteral("taken")), "keep me\n"));
            break;
        case Obstacle::LOCKED_FOLDER: {
            const QString locked = dir_.filePath(QStringLiteral("locked"));
            ASSERT_TRUE(QDir().mkpath(locked));
            // Read and search for the owner, no write: anything created inside fails with
            // "Permission denied".
            ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
            break;
        }
        case Obstacle::DATA_FOLDER_TAKEN:
            ASSERT_TRUE(
                write_file(dir_.filePath(QStringLiteral("XMU100A_101026_factory_cal_data")), "x"));
            break;
    }
    QStringList arguments = c.arguments;
    // "{dir}" becomes the temporary folder, so "{dir}/missing" names a folder that does not exist.
    arguments.replaceInStrings(QStringLiteral("{dir}"), dir_.path());
    CtlRun run;
    ASSERT_TRUE(run_ctl(arguments + QStringList{"--json"} + addresses(), run));
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    EXPECT_THAT(run.err.toStdString(), HasSubstr(c.reason));
    EXPECT_EQ(at(run.json(), "result").toString(), "failed");
    EXPECT_THAT(at(run.json(), "error.message").toString().toStdString(), HasSubstr(c.reason));
    // Cases with touches_nothing false are not held to an empty record, as their failure may come
    // after connecting.
    if (c.touches_nothing) {
        EXPECT_TRUE(new_record_lines().isEmpty());
    }
    // Write permission is given back in every case, even where no locked folder exists and the
    // call does nothing, so QTemporaryDir can remove the folder's contents at the end.
    QFile::setPermissions(dir_.filePath(QStringLiteral("locked")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The file in the way must keep its content: the failed download did not overwrite it.
    if (c.obstacle == Obstacle::FILE) {
        QFile taken(dir_.filePath(QStringLiteral("taken")));
        ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
        EXPECT_EQ(taken.readAll(), QByteArray("keep me\n"));
    }
}

// A sweep of one point at 24 GHz, the shortest sweep that still writes rows.
const QStringList kOnePointSweep{"sweep",    "--start", "24 GHz",  "--stop", "24 GHz",
                                 "--points", "1",       "--level", "-10"};

// /dev/full opens but fails every write with "No space left on device", so that case ends with 4
// like other rows that cannot be written, while the folder cases fail with 1 when the file cannot
// be opened.
INSTANTIATE_TEST_SUITE_P(
    Table, FileFailures,
    ::testing::Values(
        FileFailureCase{"download_into_a_missing_folder",
                        {"download-cal", "{dir}/missing"},
                        Obstacle::NONE,
                        1,
                        "/missing': No such file or directory",
                        true},
        FileFailureCase{"download_into_a_file",
                        {"download-cal", "{dir}/taken"},
                        Obstacle::FILE,
                        1,
                        "Not a directory",
                        true},
        FileFailureCase{"download_into_a_locked_folder",
                        {"download-cal", "{dir}/locked"},
                        Obstacle::LOCKED_FOLDER,
                        1,
                        "locked/XMU100A_101026_factory_cal_data: Permission denied",
                        false},
        FileFailureCase{"download_onto_a_file_of_the_data_folder_name",
                        {"download-cal", "{dir}"},
                        Obstacle::DATA_FOLDER_TAKEN,
                        1,
                        "XMU100A_101026_factory_cal_data: Not a directory",
                        false},
        FileFailureCase{"rows_into_a_missing_folder",
                        kOnePointSweep + QStringList{"--output", "{dir}/missing/rows.csv"},
                        Obstacle::NONE, 1, "No such file or directory", false},
        FileFailureCase{"rows_into_a_locked_folder",
                        kOnePointSweep + QStringList{"--output", "{dir}/locked/rows.csv"},
                        Obstacle::LOCKED_FOLDER, 1, "Permission denied", false},
        FileFailureCase{"rows_onto_a_full_disk",
                        kOnePointSweep + QStringList{"--output", "/dev/full"}, Obstacle::NONE, 4,
                        "No space left on device", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- offline commands ---------------------------------------------------------------------------

struct CalCase {
    const char* name;
    QByteArray data;
    // Given as --serial-no; in these cases 101026 yields 6 fallback bands and 101021 yields 7.
    const char* serial_no;
    // band_table.source: where the table came from.
    const char* source;
    int bands;
    const char* error;  // "" for none
    QStringList files;  // the first ones a save writes
};

class CalSummary : public ::testing::TestWithParam<CalCase> {};

TEST_P(CalSummary, NamesTheTableItsSourceAndTheFiles) {
    ensure_core_application();
    // No bench is needed, so each test makes its own home and folder instead of using the fixture.
    TempHome home;
    QTemporaryDir dir;
    const CalCase& c = GetParam();
    const QString path = dir.filePath(QStringLiteral("factory.txt"));
    ASSERT_TRUE(write_file(path, c.data));
    CtlRun run;
    ASSERT_TRUE(run_ctl({"cal", "--json", path, "--serial-no", c.serial_no}, run));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject o = run.json();
    EXPECT_EQ(at(o, "band_table.source").toString(), c.source);
    EXPECT_EQ(at(o, "band_table.bands").toArray().size(), c.bands);
    EXPECT_EQ(at(o, "error").toString(), c.error);
    // Only the leading files are compared: with an error, error.txt comes first, then the data and
    // the band table.
    EXPECT_EQ(texts(at(o, "files")).mid(0, c.files.size()), c.files);
    // serial_no is a JSON number: "101026" must come back as 101026.
    EXPECT_EQ(at(o, "serial_no").toInt(), QByteArray(c.serial_no).toInt());
}

const QByteArray kOneBand =
    "BandNameA: A\nBandScpiA: BAND1\nLOFrequencyGHzA: 9\nLORMSPowerdBmA: 6\n"
    "RFMinFrequencyGHzA: 20\nRFMaxFrequencyGHzA: 24\n";

// Data without a section separator, or bytes that are not UTF-8, fall back to the shipped bands
// file with the error reported; a table that does not parse falls back to the shipped band
// definitions with no error. The explicit length makes the QByteArray hold exactly the two bytes
// written.
INSTANTIATE_TEST_SUITE_P(Table, CalSummary,
                         ::testing::Values(CalCase{"no_split_new",
                                                   "no separator here",
                                                   "101026",
                                                   "shipped bands file",
                                                   6,
                                                   "File did not split into 2+ sections",
                                                   {"error.txt", "factory_cal.txt", "bands.yaml"}},
                                           CalCase{"no_split_old",
                                                   "no separator here",
                                                   "101021",
                                                   "shipped bands file",
                                                   7,
                                                   "File did not split into 2+ sections",
                                                   {"error.txt", "factory_cal.txt", "bands.yaml"}},
                                           CalCase{"not_utf8",
                                                   QByteArray("\xff\xfe", 2),
                                                   "101026",
                                                   "shipped bands file",
                                                   6,
                                                   "Contents cannot be decoded into UTF-8 text",
                                                   {"error.txt", "factory_cal.txt", "bands.yaml"}},
                                           CalCase{"unreadable_table",
                                                   "not: [a table\n!*1\n!25.0\n!BAND1\n!HI\n",
                                                   "101026",
                                                   "shipped band definitions",
                                                   6,
                                                   "",
                                                   {"factory_cal.txt", "bands.yaml"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Offline, S21OfACableAtEachFrequency) {
    ensure_core_application();
    TempHome home;
    QTemporaryDir dir;
    const QString cable = dir.filePath(QStringLiteral("cable.s2p"));
    // |S21| 0.5 at 1 GHz, 0.25 at 3 GHz.
    ASSERT_TRUE(
        write_file(cable, "# GHz S MA R 50\n1 0 0 0.5 0 0.5 0 0 0\n3 0 0 0.25 0 0.25 0 0 0\n"));
    CtlRun run;
    // One frequency per form: a unit after a blank, bare hertz in exponent form, and a unit joined
    // to the number.
    ASSERT_TRUE(run_ctl({"s21", "--json", cable, "1 GHz", "2e9", "5GHz"}, run));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonArray points = at(run.json(), "s21").toArray();
    ASSERT_EQ(points.size(), 3);
    // In dB, |S21| 0.5 is 20·log10(0.5) ≈ -6.02 dB and 0.25 is ≈ -12.04 dB.
    const double half = 20.0 * std::log10(0.5);
    const double quarter = 20.0 * std::log10(0.25);
    // 2 GHz is halfway between the file's points and expects the mean of the two dB values, about
    // -9.03 dB, so interpolation is linear in dB over frequency; 5 GHz lies beyond the 3 GHz end,
    // gets the end value and is marked outside.
    const double expected[][3] = {
        {1e9, half, 1}, {2e9, (half + quarter) / 2, 1}, {5e9, quarter, 0}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject p = points[i].toObject();
        EXPECT_EQ(p["frequency_Hz"].toDouble(), expected[i][0]);
        EXPECT_NEAR(p["s21_dB"].toDouble(), expected[i][1], 1e-12);
        EXPECT_EQ(p["inside"].toBool(), expected[i][2] == 1);
    }
    // The file's own range, from its first and last frequency.
    EXPECT_EQ(at(run.json(), "min_frequency_Hz").toDouble(), 1e9);
    EXPECT_EQ(at(run.json(), "max_frequency_Hz").toDouble(), 3e9);

    // Readable text: one record per frequency.
    CtlRun text;
    ASSERT_TRUE(run_ctl({"s21", cable, "1 GHz"}, text));
    // Text mode puts each frequency in a list item: 1 GHz appears as 1000000000 Hz, and the dB
    // figure as shown_number formats it.
    EXPECT_THAT(text.out.toStdString(), HasSubstr("  - frequency_Hz: 1000000000\n    s21_dB: " +
                                                  shown_number(half, Unit::dB)));
}

struct OfflineFailureCase {
    const char* name;
    QStringList arguments;  // "@dir" stands for a scratch folder
    QByteArray file;        // written as "@dir/file.s1p" when not empty
    const char* error;
};

class OfflineFailure : public ::testing::TestWithParam<OfflineFailureCase> {};

TEST_P(OfflineFailure, ExitsOneSayingWhy) {
    ensure_core_application();
    TempHome home;
    QTemporaryDir dir;
    // Only cases that need a file write one; the others name files that do not exist in the
    // scratch folder.
    if (!GetParam().file.isEmpty()) {
        ASSERT_TRUE(write_file(dir.filePath(QStringLiteral("file.s1p")), GetParam().file));
    }
    QStringList arguments = GetParam().arguments;
    arguments.replaceInStrings(QStringLiteral("@dir"), dir.path());
    CtlRun run;
    ASSERT_TRUE(run_ctl(arguments + QStringList{"--json"}, run));
    // Offline failures exit 1 and give the reason on standard error and in error.message alike.
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err.toStdString(), HasSubstr(GetParam().error));
    EXPECT_EQ(at(run.json(), "result").toString(), "failed");
    EXPECT_THAT(at(run.json(), "error.message").toString().toStdString(),
                HasSubstr(GetParam().error));
}

// plan_missing_cable shows that plan, though it contacts no instrument, still fails on a cable
// file that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Table, OfflineFailure,
    ::testing::Values(
        OfflineFailureCase{
            "missing_cable", {"s21", "@dir/none.s2p", "1 GHz"}, {}, "does not exist"},
        OfflineFailureCase{"one_port_cable",
                           {"s21", "@dir/file.s1p", "1 GHz"},
                           "# GHz S MA R 50\n1 0.5 0\n",
                           "no S21"},
        OfflineFailureCase{"missing_factory_data", {"cal", "@dir/none.txt"}, {}, "none.txt"},
        OfflineFailureCase{
            "plan_missing_cable",
            {"plan", "--factory-cal", XMU_SOURCE_DIR "/src/simulated/factory_cal.txt",
             "--frequency", "28GHz", "--level", "0", "--if-cable", "@dir/x.s2p"},
            {},
            "does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

// An output frequency typed without a unit reads in hertz; refused, the message asks whether
// the unit that fits was meant, in the JSON and on standard error alike.
struct BareFrequencyCase {
    const char* name;
    const char* frequency;
    const char* message;  // the refusal's whole message
};

class BareFrequency : public ::testing::TestWithParam<BareFrequencyCase> {};

TEST_P(BareFrequency, RefusedWithTheUnitThatFits) {
    ensure_core_application();
    TempHome home;
    CtlRun run;
    ASSERT_TRUE(
        run_ctl({"plan", "--json", "--factory-cal", XMU_SOURCE_DIR "/src/simulated/factory_cal.txt",
                 "--frequency", GetParam().frequency, "--level", "-10"},
                run));
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    // The whole message is compared, so a suggestion where none belongs fails the test as well.
    EXPECT_EQ(at(run.json(), "refusal.message").toString().toStdString(), GetParam().message);
    EXPECT_THAT(run.err.toStdString(),
                HasSubstr(std::string("xmu-ctl: refused: ") + GetParam().message));
}

// 28 read as hertz lies far below 20 GHz, while read as GHz it fits, hence "did you mean 28 GHz?";
// 30000 fits as MHz, i.e. 30 GHz. 50 would be 50 GHz, above band 6's 45 GHz top, and no other unit
// gives a band frequency, so there is no suggestion; "28 Hz" keeps the unit it was given.
INSTANTIATE_TEST_SUITE_P(
    Table, BareFrequency,
    ::testing::Values(
        BareFrequencyCase{"giga", "28",
                          "Output frequency must be ≥ 20.0 GHz; did you mean 28 GHz?"},
        BareFrequencyCase{"mega", "30000",
                          "Output frequency must be ≥ 20.0 GHz; did you mean 30 GHz?"},
        BareFrequencyCase{"no_unit_fits", "50", "Output frequency must be ≥ 20.0 GHz"},
        BareFrequencyCase{"with_a_unit", "28 Hz", "Output frequency must be ≥ 20.0 GHz"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- trace and the remembered addresses ---------------------------------------------------------

TEST_F(CtlOverTcp, TraceShowsEveryExchangeOnStandardError) {
    CtlRun run;
    ASSERT_TRUE(run_ctl(QStringList{"status", "--json", "--trace"} + addresses(), run));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_FALSE(QJsonDocument::fromJson(run.out).isNull());  // standard output stays JSON
    const QString err = QString::fromUtf8(run.err);
    // Date, "T", time of day and three-digit milliseconds.
    const QString time = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}");
    // Each pattern: timestamp, instrument, ">" for what was sent and "<" for what came back; a
    // binary answer is shown as "block of N bytes" rather than its content. Each must fill a whole
    // line of standard error, from its start to its newline.
    for (const QString& line :
         {time + " if > \\*IDN\\?", time + " if < Koravel,[^\\n]*", time + " lo > OUTP:STAT\\?",
          time + " xmu > MEAS:TEMP3\\?", time + " xmu < block of \\d+ bytes"})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("(^|\\n)") + line + QStringLiteral("\\n"))
                        .match(err)
                        .hasMatch())
            << line.toStdString();
}

// --- a cable used outside its file's frequency range -----------------------------------------

struct CableRangeCase {
    const char* name;
    QStringList request;  // "@cable": the cable file, 18 to 46 GHz
    const char* warning;
};

class CableOutsideItsFile : public CtlOverTcp,
                            public ::testing::WithParamInterface<CableRangeCase> {};

// Done all the same, with the file's end value; the warning is in the document and on standard
// error.
TEST_P(CableOutsideItsFile, IsDoneAndWarnedOf) {
    const CableRangeCase& c = GetParam();
    const QString cable = dir_.filePath(QStringLiteral("cable.s2p"));
    // S21 is -2 dB at both ends, 18 and 46 GHz, so only the range matters here.
    ASSERT_TRUE(write_file(cable, "# GHz S DB R 50\n18 0 0 -2 0 -2 0 0 0\n46 0 0 -2 0 -2 0 0 0\n"));
    QStringList request = c.request;
    request.replaceInStrings(QStringLiteral("@cable"), cable);
    CtlRun run;
    ASSERT_TRUE(run_ctl(request + QStringList{"--json"} + addresses(), run));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(at(run.json(), "result").toString(), "done");
    // Exactly one warning per run, the same text as on standard error.
    EXPECT_EQ(texts(at(run.json(), "warnings")), QStringList{QString::fromUtf8(c.warning)});
    EXPECT_THAT(run.err.toStdString(),
                HasSubstr(std::string("xmu-ctl: warning: ") + c.warning + "\n"));
}

// The IF case uses the cable directly at 4.5 GHz; in the output case a 22 GHz output puts the LO
// at 9 GHz, as the warning states. Both lie below 18 GHz, so the 18 GHz value is used.
INSTANTIATE_TEST_SUITE_P(
    Table, CableOutsideItsFile,
    ::testing::Values(
        CableRangeCase{"if_generator",
                       {"if", "--frequency", "4.5 GHz", "--level", "-10", "--if-cable", "@cable"},
                       "IF cable file 'cable.s2p' covers 18–46 GHz; used at 4.5 GHz (its 18 GHz "
                       "value)"},
        CableRangeCase{"output",
                       {"apply", "--frequency", "22 GHz", "--level", "-10", "--lo-cable", "@cable"},
                       "LO cable file 'cable.s2p' covers 18–46 GHz; used at 9 GHz (its 18 GHz "
                       "value)"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- an action that cannot be done, or is stopped -------------------------------------------

TEST_F(CtlOverTcp, DeadIfCableIsRefusedBeforeTheFirstMessage) {
    // An open cable: |S21| = 0, so the IF generator would need an infinite level.
    const QString cable = dir_.filePath(QStringLiteral("open.s2p"));
    // Magnitude format with every |S| equal to 0 from 0.1 to 50 GHz, so 34 GHz is inside the file
    // and no end value applies.
    ASSERT_TRUE(write_file(cable, "# GHz S MA R 50\n0.1 0 0 0 0 0 0 0 0\n50 0 0 0 0 0 0 0 0\n"));
    CtlRun run;
    ASSERT_TRUE(run_ctl(QStringList{"apply", "--frequency", "34 GHz", "--level", "-10",
                                    "--if-cable", cable, "--json"} +
                            addresses(),
                        run));
    // An impossible level is a refusal (3), not an instrument failure.
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    EXPECT_EQ(at(run.json(), "result").toString(), "refused");
    EXPECT_THAT(at(run.json(), "refusal.message").toString().toStdString(),
                StartsWith("IF In cable passes nothing at "));
    // Only queries reached the instruments: the connection and the checks asked, nothing was set.
    for (const auto& [instrument, messages] : by_instrument(new_record_lines()))
        EXPECT_TRUE(only_queries(messages))
            << instrument.toStdString() << ": " << messages.join(" | ").toStdString();
}

// xmu-ctl on a slow bench, so that a signal comes while its command is under way: Ctrl-C once
// a condition on the simulator's record or on the files holds.
class StoppedByCtrlC : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_core_application();
        ASSERT_TRUE(dir_.isValid());
    }
    // A file in the test's temporary folder.
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QStringList addresses() const {
        return {"--if",  QStringLiteral("127.0.0.1:%1").arg(bench_->if_port()),
                "--lo",  QStringLiteral("127.0.0.1:%1").arg(bench_->lo_port()),
                "--xmu", QStringLiteral("127.0.0.1:%1").arg(bench_->xmu_port())};
    }
    // Starts the bench, every answer `delay_ms` late, and xmu-ctl with `command`; then sends
    // SIGINT once `ready()` holds and waits for the end. The JSON document it printed last.
    ::testing::AssertionResult interrupt(int delay_ms, const QStringList& command,
                                         const std::function<bool()>& ready, QJsonObject& printed) {
        // Each call starts its own simulator; --answer-delay-ms holds back every reply, so the
        // command is still under way when ready() holds.
        bench_ = std::make_unique<BenchSimProcess>(QStringList{"--record", path("record.txt"),
                                                               "--keep-state", "--answer-delay-ms",
                                                               QString::number(delay_ms)});
        QProcess ctl;
        ctl.start(QStringLiteral(XMU_CTL_PATH), command + addresses());
        if (!ctl.waitForStarted(10000)) return ::testing::AssertionFailure() << "no start";
        QDeadlineTimer deadline(60000);
        // Polls every 5 ms until ready(), 60 s or the end of xmu-ctl; ready() is checked again
        // after the loop, so a run that ended early counts as never ready.
        while (!ready() && !deadline.hasExpired() && ctl.state() == QProcess::Running)
            QThread::msleep(5);
        if (!ready())
            return ::testing::AssertionFailure()
                   << "never ready: " << ctl.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(ctl.processId()), SIGINT);
        // Exit status 130 is 128 plus SIGINT's number 2, the usual status after Ctrl-C.
        if (!ctl.waitForFinished(60000)) return ::testing::AssertionFailure() << "no end";
        if (ctl.exitCode() != 130)
            return ::testing::AssertionFailure() << "exit status " << ctl.exitCode();
        err_ = ctl.readAllStandardError();
        // One indented document, or one document per line.
        const QByteArray out = ctl.readAllStandardOutput().trimmed();
        printed = QJsonDocument::fromJson(out).object();
        // When the whole output is not one object, the last line, the final document, is parsed.
        if (printed.isEmpty()) printed = QJsonDocument::fromJson(out.split('\n').last()).object();
        return ::testing::AssertionSuccess();
    }
    QByteArray file(const char* name) const {
        // Empty while the file does not exist yet, which ready() conditions read as not ready.
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void expect_both_generators_off() {
        // A separate status run on the same kept-state simulator reads both generators' RF state.
        CtlRun status;
        ASSERT_TRUE(run_ctl(QStringList{"status", "--json"} + addresses(), status));
        EXPECT_FALSE(at(status.json(), "status.if.rf_on").toBool());
        EXPECT_FALSE(at(status.json(), "status.lo.rf_on").toBool());
    }

    TempHome home_;
    QTemporaryDir dir_;
    std::unique_ptr<BenchSimProcess> bench_;
    // Standard error of the last interrupted run, read once it had ended.
    QByteArray err_;
};

TEST_F(StoppedByCtrlC, ApplyLeavesBothGeneratorsOff) {
    // Once the LO level has gone out, the output is half set: that is when Ctrl-C comes.
    QJsonObject o;
    // 200 ms per answer leaves a wide gap between the LO level reaching the record and xmu-ctl's
    // next step.
    ASSERT_TRUE(interrupt(
        200, {"apply", "--frequency", "22 GHz", "--level", "-10", "--json"},
        [&] { return file("record.txt").contains("lo SOUR1:POW:LEV:IMM:AMPL"); }, o));
    EXPECT_EQ(at(o, "result").toString(), "interrupted");
    // Both generators are named, IF first.
    EXPECT_EQ(texts(at(o, "safe_state.rf_switched_off")),
              (QStringList{"IF generator", "LO generator"}));
    EXPECT_THAT(err_.toStdString(), HasSubstr("RF switched off on the"));
    expect_both_generators_off();
}

TEST(RememberedAddresses, AreUsedAndNeverWritten) {
    ensure_core_application();
    TempHome home;
    // settings.yaml in the user data folder of the temporary home.
    ASSERT_TRUE(QDir().mkpath(user_data_dir()));
    const QString settings = QDir(user_data_dir()).filePath(QStringLiteral("settings.yaml"));
    // Three remembered addresses without ports, plus an unrelated key the file must keep.
    const QByteArray remembered =
        "if ip address: if-host.lab\nlo ip address: 127.0.0.2\nxmu ip address: xmu-host\n"
        "other: kept\n";
    ASSERT_TRUE(write_file(settings, remembered));
    const QDateTime written = QFileInfo(settings).lastModified();

    CtlRun run;
    // --xmu on the command line wins over the remembered address; the other two come from the
    // file.
    ASSERT_TRUE(run_ctl({"status", "--json", "--debug", "--xmu", "xmu-given:6000"}, run));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // A remembered host without a port gets port 5025.
    EXPECT_EQ(at(run.json(), "status.instruments.if.address").toString(), "if-host.lab:5025");
    EXPECT_EQ(at(run.json(), "status.instruments.lo.address").toString(), "127.0.0.2:5025");
    EXPECT_EQ(at(run.json(), "status.instruments.xmu.address").toString(), "xmu-given:6000");

    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), remembered);
    // Same bytes and same modification time: reading the settings must not rewrite the file, not
    // even with identical content.
    EXPECT_EQ(QFileInfo(settings).lastModified(), written);
}

TEST(RememberedAddresses, NoneAndNoneGivenIsAUsageError) {
    ensure_core_application();
    TempHome home;
    CtlRun run;
    // The IF given without a port and nothing remembered: LO is named as missing, with the option
    // to give.
    ASSERT_TRUE(run_ctl({"status", "--if", "127.0.0.1"}, run));
    // Exit status 2 marks a usage error, and nothing goes to standard output.
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err.toStdString(),
                HasSubstr("no address for the LO generator: give --lo HOST"));
    EXPECT_EQ(run.out, QByteArray());
}

}  // namespace

// --- sweeps and sessions --------------------------------------------------------------------

// Band 2 (24 to 28.5 GHz) alone from 22 to 30 GHz: the points outside band 2 are refused and
// skipped; each applied point sends exactly what plan names for that request, then only its
// read-back.
TEST_F(CtlOverTcp, SweepSendsForEachAppliedPointWhatPlanNames) {
    Messages connecting;
    ASSERT_TRUE(connect_messages(connecting));
    // Band 2 forced for every point, and the same options reused for each point's plan below.
    const QStringList common{"--band", "2", "--level", "-10"};
    CtlRun sweep;
    // Nine points from 22 to 30 GHz, 1 GHz apart.
    ASSERT_TRUE(run_ctl(
        QStringList{"sweep", "--start", "22 GHz", "--stop", "30 GHz", "--step", "1 GHz", "--json"} +
            common + addresses(),
        sweep));
    ASSERT_EQ(sweep.status, 0) << sweep.err.toStdString();
    const Messages sent = by_instrument(new_record_lines());

    const QList<QByteArray> lines = sweep.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 10) << sweep.out.toStdString();  // nine points, then the summary
    Messages expected;
    QStringList verdicts;
    for (int i = 0; i < 9; ++i) {
        const QJsonObject point = QJsonDocument::fromJson(lines[i]).object();
        verdicts << point.value("verdict").toString();
        EXPECT_EQ(point.value("index").toInt(), i);
        const double frequency_Hz = point.value("frequency_Hz").toDouble();
        // Point i lies at 22 + i GHz, e.g. index 2 at 24 GHz.
        EXPECT_EQ(frequency_Hz, 22e9 + i * 1e9);
        CtlRun plan;
        // Each point is planned alone, offline, with the same band and level, which gives its
        // verdict and its messages.
        ASSERT_TRUE(
            run_ctl(QStringList{"plan", "--json", "--factory-cal", kFactoryData, "--frequency",
                                QString::fromStdString(number_text(frequency_Hz))} +
                        common,
                    plan));
        EXPECT_EQ(at(plan.json(), "verdict").toString(), point.value("verdict").toString());
        // A refused point must carry a message and adds nothing to the expected messages.
        if (point.value("verdict") != "applied") {
            EXPECT_FALSE(point.value("message").toString().isEmpty());
            continue;
        }
        EXPECT_EQ(point.value("read_back").toObject().value("band").toString(), "BAND2");
        EXPECT_TRUE(point.value("not_taken").toArray().isEmpty());
        // The plan's messages from its first write up to its read-back: a sweep point reads
        // back its own way, and plans with what the previous point's read-back asked.
        for (auto [instrument, messages] : by_instrument(texts(at(plan.json(), "messages")))) {
            while (!messages.isEmpty() && only_queries({messages.last()})) messages.removeLast();
            while (!messages.isEmpty() && only_queries({messages.first()})) messages.removeFirst();
            // Queries at both ends are dropped, keeping the span from the first setting to the
            // last; "<read-back>" marks where the point ends.
            expected[instrument] << messages << QStringLiteral("<read-back>");
        }
    }
    // 22 and 23 GHz lie below band 2 (24 to 28.5 GHz), 24 to 28 inside, 29 and 30 above: two
    // refused, five applied, two refused.
    EXPECT_THAT(verdicts.join(' ').toStdString(),
                "refused refused applied applied applied applied applied refused refused");
    const QJsonObject summary = QJsonDocument::fromJson(lines.last()).object();
    EXPECT_EQ(summary.value("result").toString(), "done");
    EXPECT_EQ(summary.value("points").toInt(), 9);
    EXPECT_EQ(summary.value("applied").toInt(), 5);
    EXPECT_EQ(summary.value("refused").toInt(), 4);

    // One connection for the whole sweep; after it, each point's messages in order, with only
    // queries (the read-back) between them.
    for (const char* instrument : {"if", "lo", "xmu"}) {
        SCOPED_TRACE(instrument);
        QStringList all = sent.count(instrument) ? sent.at(instrument) : QStringList();
        // Every instrument is recorded while connecting, so at() finds each one.
        const QStringList connect = connecting.at(instrument);
        ASSERT_EQ(all.mid(0, connect.size()), connect);
        all = all.mid(connect.size());
        int at_message = 0;
        for (const QString& point :
             expected[instrument].join('\n').split(QStringLiteral("<read-back>"))) {
            const QStringList messages = point.split('\n', Qt::SkipEmptyParts);
            if (messages.isEmpty()) continue;
            // The point's messages begin after the previous point's read-back queries.
            int start = at_message;
            // Skips queries until the point's messages begin at start; a setting that does not
            // begin the expected span stops the skip, and the assertion then fails.
            while (start < all.size() && all.mid(start, messages.size()) != messages &&
                   only_queries({all[start]}))
                ++start;
            ASSERT_EQ(all.mid(start, messages.size()), messages)
                << "from message " << start << ": "
                << all.mid(at_message).join(" | ").toStdString();
            at_message = start + messages.size();
        }
        // After the last point only queries may remain: its read-back, with nothing more set.
        EXPECT_TRUE(only_queries(all.mid(at_message)));
    }
}

// A session of three commands over one connection to each instrument.
TEST_F(CtlOverTcp, RunExecutesCommandsOverOneConnection) {
    Messages connecting;
    ASSERT_TRUE(connect_messages(connecting));
    QProcess ctl;
    // "run -" reads its session from standard input; closing the write channel afterwards ends the
    // input and with it the session.
    ctl.start(QStringLiteral(XMU_CTL_PATH), QStringList{"run", "-"} + addresses());
    ASSERT_TRUE(ctl.waitForStarted(10000));
    ctl.write(
        "# set, refuse, read\n"
        "apply --frequency \"28 GHz\" --level -10\n"
        "apply --frequency 1GHz --level 0\n"
        "status\n");
    ctl.closeWriteChannel();
    ASSERT_TRUE(ctl.waitForFinished(60000));
    EXPECT_EQ(ctl.exitCode(), 3);  // the first line that failed was refused
    const QList<QByteArray> lines = ctl.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);  // and the session's end, with RF off
    EXPECT_EQ(at(QJsonDocument::fromJson(lines[3]).object(), "command").toString(), "end");
    const QJsonObject set = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject refused = QJsonDocument::fromJson(lines[1]).object();
    const QJsonObject read = QJsonDocument::fromJson(lines[2]).object();
    // Each document carries the number of the line it answers.
    EXPECT_EQ(at(set, "line").toInt(), 2);
    EXPECT_EQ(at(set, "result").toString(), "done");
    EXPECT_EQ(at(refused, "line").toInt(), 3);
    EXPECT_EQ(at(refused, "result").toString(), "refused");
    EXPECT_EQ(at(read, "command").toString(), "status");
    // The status after the refused line still reads the 28 GHz the first apply set.
    EXPECT_EQ(at(read, "status.output.frequency_Hz").toDouble(), 28e9);
    EXPECT_TRUE(at(read, "status.output.on").toBool());

    const Messages sent = by_instrument(new_record_lines());
    // What only a new connection asks: the IF generator's options, the converter's factory
    // data, the LO generator's identity.
    for (const auto& [instrument, once] :
         {std::pair{"if", "*OPT?"}, std::pair{"lo", "*IDN?"}, std::pair{"xmu", "CAL:DATA:FACT?"}}) {
        SCOPED_TRACE(instrument);
        const QStringList connect = connecting.at(instrument);
        EXPECT_EQ(sent.at(instrument).mid(0, connect.size()), connect);
        // Each query only a new connection sends appears as often as in one connection, so the
        // session connected once.
        EXPECT_EQ(sent.at(instrument).count(QString::fromLatin1(once)),
                  connect.count(QString::fromLatin1(once)));
    }
}

// A sweep line's points, like every other document of a session, carry the line's number.
TEST_F(CtlOverTcp, SweepPointsInASessionCarryTheirLine) {
    QProcess ctl;
    ctl.start(QStringLiteral(XMU_CTL_PATH), QStringList{"run", "-"} + addresses());
    ASSERT_TRUE(ctl.waitForStarted(10000));
    ctl.write(
        "status\n"
        "\n"
        "sweep --start 24GHz --stop 25GHz --step 500MHz --level -10\n");
    ctl.closeWriteChannel();
    ASSERT_TRUE(ctl.waitForFinished(60000));
    EXPECT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().toStdString();
    const QList<QByteArray> lines = ctl.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 6);  // the status, three points, the summary, the end
    EXPECT_EQ(at(QJsonDocument::fromJson(lines[0]).object(), "line").toInt(), 1);
    for (int i = 1; i <= 3; ++i) {
        const QJsonObject point = QJsonDocument::fromJson(lines[i]).object();
        EXPECT_EQ(at(point, "line").toInt(), 3) << lines[i].toStdString();
        EXPECT_EQ(at(point, "index").toInt(), i - 1);
    }
    const QJsonObject summary = QJsonDocument::fromJson(lines[4]).object();
    EXPECT_EQ(at(summary, "line").toInt(), 3);
    EXPECT_EQ(at(summary, "points").toInt(), 3);
    EXPECT_EQ(at(QJsonDocument::fromJson(lines[5]).object(), "command").toString(), "end");
}

struct SessionLineCase {
    const char* name;
    const char* line;
    // The result string of the failed line's document.
    const char* result;
    // A substring of that document's whole JSON text, so it may match inside a quoted message,
    // e.g. "\"Output frequency must be".
    const char* says;
};

class SessionLines : public CtlOverTcp, public ::testing::WithParamInterface<SessionLineCase> {};

// A line that fails is told on its own line and the session goes on; with --stop-on-error it
// ends there.
TEST_P(SessionLines, AFailingLineIsReportedAndTheSessionGoesOn) {
    // Each case runs twice: without --stop-on-error the following status runs and ends "done",
    // with it the session stops after the failed line, leaving one document.
    for (const bool stop_on_error : {false, true}) {
        SCOPED_TRACE(stop_on_error);
        QProcess ctl;
        ctl.start(QStringLiteral(XMU_CTL_PATH),
                  QStringList{"run", "-"} +
                      (stop_on_error ? QStringList{"--stop-on-error"} : QStringList{}) +
                      addresses());
        ASSERT_TRUE(ctl.waitForStarted(10000));
        ctl.write(QByteArray(GetParam().line) + "\nstatus\n");
        ctl.closeWriteChannel();
        ASSERT_TRUE(ctl.waitForFinished(60000));
        // The exit status is non-zero either way: a failed line marks the session even when it
        // goes on.
        EXPECT_NE(ctl.exitCode(), 0);
        const QList<QByteArray> lines = ctl.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(lines.size(), stop_on_error ? 1 : 2);
        const QJsonObject failed = QJsonDocument::fromJson(lines[0]).object();
        EXPECT_EQ(at(failed, "result").toString(), GetParam().result);
        EXPECT_THAT(QString::fromUtf8(lines[0]).toStdString(), HasSubstr(GetParam().says));
        EXPECT_EQ(at(failed, "line").toInt(), 1);
        // Every usage error has one shape: the error alone, as a usage problem found while a
        // line runs is told.
        if (QString::fromLatin1(GetParam().result) == "usage") {
            // A usage document has exactly command, line, result and error; the message stands
            // bare, without the program's name or a hint at --help.
            EXPECT_EQ(keys_of(QJsonValue(failed)),
                      (std::set<QString>{"command", "line", "result", "error"}));
            EXPECT_EQ(keys_of(at(failed, "error")),
                      (std::set<QString>{"kind", "instrument", "address", "message", "reason"}));
            EXPECT_EQ(at(failed, "error.kind").toString(), "usage");
            EXPECT_THAT(at(failed, "error.message").toString().toStdString(),
                        AllOf(HasSubstr(GetParam().says), Not(HasSubstr("xmu-ctl")),
                              Not(HasSubstr("--help"))));
        }
        // The window's mark "*" is no part of any message.
        EXPECT_THAT(strings_in(QJsonValue(failed)), Each(Not(StartsWith("*"))));
        if (!stop_on_error) {
            EXPECT_EQ(at(QJsonDocument::fromJson(lines[1]).object(), "result").toString(), "done");
        }
    }
}

// An unbalanced quote leaves a frequency that is not one; a trailing --frequency has no value;
// address, --trace and a nested session are refused inside a session.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionLines,
    ::testing::Values(
        SessionLineCase{"unknown_command", "frobnicate", "usage", "unknown command 'frobnicate'"},
        SessionLineCase{"an_address", "status --if 127.0.0.1:1", "usage", "takes no address"},
        SessionLineCase{"a_session", "run -", "usage", "cannot run another session"},
        SessionLineCase{"unreadable_list", "sweep --list /nonexistent/p.csv", "failed",
                        "/nonexistent/p.csv: cannot be opened"},
        SessionLineCase{"unbalanced_quote", "apply --frequency \"28 GHz --level 0", "usage",
                        "is not a frequency"},
        SessionLineCase{"a_value_missing", "apply --level -10 --frequency", "usage",
                        "needs a value"},
        SessionLineCase{"a_trace", "status --trace", "usage", "takes no --trace"},
        SessionLineCase{"refused", "apply --frequency 1GHz --level 0", "refused",
                        "\"Output frequency must be"},
        SessionLineCase{"a_missing_folder", "download-cal /nonexistent/folder", "failed",
                        "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C during a sweep: it stops after the point under way, switches RF off and keeps the
// rows done.
TEST_F(StoppedByCtrlC, SweepLeavesRfOffAndTheRowsDone) {
    // Once two points are done, the next one is under way: that is when Ctrl-C comes.
    QJsonObject o;
    // 50 ms per answer; ready once the rows file holds two newline-ended rows.
    ASSERT_TRUE(interrupt(
        50,
        {"sweep", "--start", "20 GHz", "--stop", "24 GHz", "--points", "50", "--level", "-10",
         "--output", path("rows.csv"), "--json"},
        [&] { return file("rows.csv").count('\n') >= 2; }, o));
    EXPECT_EQ(at(o, "result").toString(), "interrupted");
    EXPECT_EQ(texts(at(o, "safe_state.rf_switched_off")),
              (QStringList{"IF generator", "LO generator"}));

    // Every row kept is whole: the two seen before Ctrl-C, and the point under way when it
    // came (none when it came between two points).
    const QList<QByteArray> kept = file("rows.csv").trimmed().split('\n');
    // At least the two rows seen before the signal, and fewer than all 50 points.
    ASSERT_GE(kept.size(), 2);
    ASSERT_LT(kept.size(), 50);
    for (int i = 0; i < kept.size(); ++i) {
        const QJsonObject row = QJsonDocument::fromJson(kept[i]).object();
        // Rows numbered from 0 without gaps, each a whole document: a cut row parses to an empty
        // object and fails the index check for any i above 0.
        EXPECT_EQ(row.value("index").toInt(), i);
        EXPECT_EQ(row.value("verdict").toString(), "applied");
    }
    // The summary's applied count equals the rows kept.
    EXPECT_EQ(at(o, "applied").toInt(), kept.size());
    expect_both_generators_off();
}

// --- every way out leaves the bench safe ------------------------------------------------

// The generators' RF, read by a separate status run.
void expect_both_off(const QStringList& addresses) {
    CtlRun status;
    // A failed ASSERT here ends only this helper; the calling test carries on.
    ASSERT_TRUE(run_ctl(QStringList{"status", "--json"} + addresses, status));
    EXPECT_FALSE(at(status.json(), "status.if.rf_on").toBool());
    EXPECT_FALSE(at(status.json(), "status.lo.rf_on").toBool());
}

// Reads standard output until `lines` whole lines have come; false at the deadline.
bool wait_for_lines(QProcess& ctl, QByteArray& out, int lines) {
    QDeadlineTimer deadline(60000);
    // Counts the newlines in all output read so far; returns false as soon as the process is no
    // longer running.
    while (out.count('\n') < lines && !deadline.hasExpired()) {
        if (ctl.state() != QProcess::Running) return false;
        // Waits at most 100 ms per round, so the deadline and the process state are checked often.
        ctl.waitForReadyRead(100);
        out += ctl.readAllStandardOutput();
    }
    return out.count('\n') >= lines;
}

struct StopSignalCase {
    const char* name;
    int signal_number;
    // 128 plus the signal's number: 130 for SIGINT (2), 129 for SIGHUP (1), 143 for SIGTERM (15).
    int status;
};

class SessionStopped : public CtlOverTcp, public ::testing::WithParamInterface<StopSignalCase> {};

// A session that waits for its next line is stopped by a signal all the same, and the RF an
// earlier line switched on goes off, read back.
TEST_P(SessionStopped, WhileWaitingForTheNextLine) {
    QProcess ctl;
    ctl.start(QStringLiteral(XMU_CTL_PATH), QStringList{"run", "-"} + addresses());
    ASSERT_TRUE(ctl.waitForStarted(10000));
    // Standard input stays open, so after this line the session waits for the next one.
    ctl.write("apply --frequency \"28 GHz\" --level -10\n");
    QByteArray out;
    // One document, the apply's, means RF is on and the session is waiting.
    ASSERT_TRUE(wait_for_lines(ctl, out, 1)) << ctl.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(ctl.processId()), GetParam().signal_number);
    ASSERT_TRUE(ctl.waitForFinished(60000));
    EXPECT_EQ(ctl.exitCode(), GetParam().status);
    out += ctl.readAllStandardOutput();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // The apply's document, then the end document.
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject end = QJsonDocument::fromJson(lines.last()).object();
    EXPECT_EQ(at(end, "command").toString(), "end");
    EXPECT_EQ(texts(at(end, "safe_state.rf_switched_off")),
              (QStringList{"IF generator", "LO generator"}));
    expect_both_off(addresses());
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionStopped,
                         ::testing::Values(StopSignalCase{"ctrl_c", SIGINT, 130},
                                           StopSignalCase{"hang_up", SIGHUP, 129},
                                           StopSignalCase{"terminate", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

// The end of a session's input is a way out too: what it switched on goes off, read back, and
// the last document says so.
TEST_F(CtlOverTcp, SessionEndLeavesRfOff) {
    QProcess ctl;
    ctl.start(QStringLiteral(XMU_CTL_PATH), QStringList{"run", "-"} + addresses());
    ASSERT_TRUE(ctl.waitForStarted(10000));
    ctl.write("apply --frequency \"28 GHz\" --level -10\n");
    // Closing standard input is the session's end of input.
    ctl.closeWriteChannel();
    ASSERT_TRUE(ctl.waitForFinished(60000));
    EXPECT_EQ(ctl.exitCode(), 0);
    const QList<QByteArray> lines = ctl.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject end = QJsonDocument::fromJson(lines.last()).object();
    EXPECT_EQ(at(end, "command").toString(), "end");
    EXPECT_EQ(at(end, "result").toString(), "done");
    EXPECT_EQ(texts(at(end, "safe_state.rf_switched_off")),
              (QStringList{"IF generator", "LO generator"}));
    expect_both_off(addresses());
}

// Rows that can no longer be written end the sweep: exit 4, RF off read back, the reason said.
TEST_F(CtlOverTcp, SweepRowsThatCannotBeWrittenEndItSafely) {
    // A full disk: not even the header goes out, and nothing is sent.
    CtlRun full;
    // /dev/full: not even the header can be written, so the run ends with 4 before any point; RF
    // is still read back off.
    ASSERT_TRUE(run_ctl(QStringList{"sweep", "--start", "28 GHz", "--stop", "29 GHz", "--points",
                                    "3", "--level", "-10", "--output", "/dev/full"} +
                            addresses(),
                        full));
    EXPECT_EQ(full.status, 4);
    EXPECT_THAT(full.err.toStdString(), HasSubstr("cannot write the rows to '/dev/full'"));
    expect_both_off(addresses());

    // A reader that goes away after two rows.
    QProcess shell;
    // bash runs xmu-ctl ("$0" with its arguments) into head -3, which takes the header and two
    // rows and exits, so later writes meet a closed pipe; PIPESTATUS[0] is xmu-ctl's status, not
    // head's.
    shell.start(QStringLiteral("bash"),
                {"-c",
                 QStringLiteral("\"$0\" \"$@\" | head -3 >/dev/null; exit ${PIPESTATUS[0]}"),
                 QStringLiteral(XMU_CTL_PATH),
                 "sweep",
                 "--start",
                 "20 GHz",
                 "--stop",
                 "24 GHz",
                 "--points",
                 "40",
                 "--level",
                 "-10",
                 "--dwell-ms",
                 "20",
                 "--if",
                 QStringLiteral("127.0.0.1:%1").arg(bench_->if_port()),
                 "--lo",
                 QStringLiteral("127.0.0.1:%1").arg(bench_->lo_port()),
                 "--xmu",
                 QStringLiteral("127.0.0.1:%1").arg(bench_->xmu_port())});
    ASSERT_TRUE(shell.waitForFinished(60000));
    // Rows that can no longer be written end the sweep with 4, as with /dev/full.
    EXPECT_EQ(shell.exitCode(), 4);
    const std::string err = shell.readAllStandardError().toStdString();
    EXPECT_THAT(err, HasSubstr("cannot write the rows to standard output"));
    EXPECT_THAT(err, HasSubstr("RF switched off on the IF generator and the LO generator "
                               "(read back)"));
    expect_both_off(addresses());
}

// Each line of a session has its own options: a cable of one line is not in force in the next,
// and a sweep's rows file is CSV while its summary is the line's document.
TEST_F(CtlOverTcp, SessionLinesAreIndependent) {
    const QString cable = dir_.filePath(QStringLiteral("if.s2p"));
    // An IF cable of -3 dB from 1 to 50 GHz.
    ASSERT_TRUE(write_file(cable, "# GHz S DB R 50\n1 0 0 -3 0 -3 0 0 0\n50 0 0 -3 0 -3 0 0 0\n"));
    const QString rows = dir_.filePath(QStringLiteral("rows.csv"));
    QProcess ctl;
    ctl.start(QStringLiteral(XMU_CTL_PATH), QStringList{"run", "-"} + addresses());
    ASSERT_TRUE(ctl.waitForStarted(10000));
    // Three lines: status with the IF cable, status without it, then a two-point sweep writing
    // rows to a file.
    ctl.write(("status --if-cable " + cable +
               "\nstatus\nsweep --start 28GHz --stop 29GHz "
               "--points 2 --level -10 --output " +
               rows + "\n")
                  .toUtf8());
    ctl.closeWriteChannel();
    ASSERT_TRUE(ctl.waitForFinished(60000));
    const QList<QByteArray> lines = ctl.readAllStandardOutput().trimmed().split('\n');
    ASSERT_GE(lines.size(), 3);
    const QJsonObject with_cable = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject without = QJsonDocument::fromJson(lines[1]).object();
    // The first status names the cable by its full path, the second has none: options do not carry
    // over from line to line.
    EXPECT_EQ(at(with_cable, "status.cables.if").toString().toStdString(), cable.toStdString());
    EXPECT_TRUE(at(without, "status.cables.if").isNull());
    const QJsonObject swept = QJsonDocument::fromJson(lines[2]).object();
    // On standard output the sweep's document is its summary with the points count; the rows went
    // to the file.
    EXPECT_EQ(at(swept, "command").toString(), "sweep");
    EXPECT_EQ(at(swept, "points").toInt(), 2);
    QFile file(rows);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The rows file begins with a CSV header whose first column is index.
    EXPECT_TRUE(file.readLine().startsWith("index,"));
}

// Factory data that cannot be read: no calibrated output is planned, unless the operator
// accepts an output without the converter's gain correction.
TEST(FactoryDataUnread, FailsUnlessAccepted) {
    ensure_core_application();
    TempHome home;
    // A bench whose converter's factory data xmu-ctl cannot read.
    BenchSimProcess bench(QStringList{"--no-factory-cal"});
    const QStringList addresses{"--if",  QStringLiteral("127.0.0.1:%1").arg(bench.if_port()),
                                "--lo",  QStringLiteral("127.0.0.1:%1").arg(bench.lo_port()),
                                "--xmu", QStringLiteral("127.0.0.1:%1").arg(bench.xmu_port())};
    const QStringList apply{"apply", "--frequency", "28 GHz", "--level", "-10", "--json"};
    CtlRun refused;
    ASSERT_TRUE(run_ctl(apply + addresses, refused));
    // Without them a calibrated output fails with 4 and kind "factory-data", and standard error
    // names the option that accepts it.
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(at(refused.json(), "error.kind").toString(), "factory-data");
    EXPECT_THAT(refused.err.toStdString(), HasSubstr("--accept-no-factory-data"));
    // This failure leaves both generators' RF off, read by a separate run.
    expect_both_off(addresses);

    CtlRun accepted;
    // The same request with the option: planned without gain correction and warned about in the
    // document and on standard error.
    ASSERT_TRUE(run_ctl(apply + addresses + QStringList{"--accept-no-factory-data"}, accepted));
    EXPECT_EQ(accepted.status, 0) << accepted.err.toStdString();
    EXPECT_EQ(at(accepted.json(), "plan.gain_correction").toString(), "no gain correction");
    EXPECT_THAT(texts(at(accepted.json(), "warnings")).join(' ').toStdString(),
                HasSubstr("planned with no gain correction"));
    EXPECT_THAT(accepted.err.toStdString(), HasSubstr("warning"));
}

// --- the power sensor ------------------------------------------------------------------------

struct SensorUsageCase {
    const char* name;
    QStringList arguments;
    const char* says;
};

class SensorUsage : public ::testing::TestWithParam<SensorUsageCase> {};

// Refused as usage before anything is connected (the addresses lead nowhere).
TEST_P(SensorUsage, ExitsTwoNamingTheProblem) {
    ensure_core_application();
    TempHome home;
    // Every address leads to a refusing port, so an attempt to connect would end with 4 rather
    // than 2: exit 2 shows the check came before any connection.
    RefusingPort nowhere;
    const QString address = QStringLiteral("127.0.0.1:%1").arg(nowhere.port());
    CtlRun run;
    ASSERT_TRUE(run_ctl(
        GetParam().arguments + QStringList{"--if", address, "--lo", address, "--xmu", address},
        run));
    EXPECT_EQ(run.status, 2) << run.err.toStdString();
    EXPECT_THAT(run.err.toStdString(), HasSubstr(GetParam().says));
}

// Ranges checked: tolerance between 0.001 and 3 dB (5 dB fails), steps between 2 and 50 (1 fails);
// --tolerance or --max-steps alone, --rf-off and missing sensors or outputs are usage errors too.
INSTANTIATE_TEST_SUITE_P(
    Options, SensorUsage,
    ::testing::Values(
        SensorUsageCase{"tolerance_alone",
                        {"apply", "--frequency", "28 GHz", "--level", "-10", "--tolerance", "0.1"},
                        "--tolerance and --max-steps need --level-with-sensor"},
        SensorUsageCase{"tolerance_too_wide",
                        {"apply", "--frequency", "28 GHz", "--level", "-10", "--level-with-sensor",
                         "--tolerance", "5 dB"},
                        "the tolerance must be between 0.001 dB and 3 dB"},
        SensorUsageCase{"tolerance_no_number",
                        {"apply", "--frequency", "28 GHz", "--level", "-10", "--level-with-sensor",
                         "--tolerance", "fine"},
                        "'fine' is not a level difference"},
        SensorUsageCase{"one_step",
                        {"apply", "--frequency", "28 GHz", "--level", "-10", "--level-with-sensor",
                         "--max-steps", "1"},
                        "the number of steps must be between 2 and 50"},
        SensorUsageCase{"levelled_rf_off",
                        {"apply", "--rf-off", "--level-with-sensor"},
                        "--level-with-sensor takes no --rf-off"},
        SensorUsageCase{"no_sensor",
                        {"apply", "--frequency", "28 GHz", "--level", "-10", "--level-with-sensor"},
                        "apply --level-with-sensor needs a power sensor: give --sensor"},
        SensorUsageCase{"sweep_measure_no_sensor",
                        {"sweep", "--start", "20 GHz", "--stop", "21 GHz", "--points", "2",
                         "--level", "-10", "--measure"},
                        "sweep --measure needs a power sensor"},
        SensorUsageCase{"fill_no_output",
                        {"correction", "fill", "--start", "20 GHz", "--stop", "21 GHz", "--points",
                         "2", "--level", "-10"},
                        "correction fill needs --output FILE"},
        SensorUsageCase{"not_fill",
                        {"correction", "make", "--start", "20 GHz", "--stop", "21 GHz", "--points",
                         "2", "--level", "-10", "--output", "c.csv"},
                        "'make' is not fill"}),
    [](const auto& info) { return std::string(info.param.name); });

// A bench whose converter's true gain strays by up to 1 dB from its factory data, with a
// sensor on its output.
class CtlWithSensor : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_core_application();
        ASSERT_TRUE(dir_.isValid());
        // --sensor-port 0 lets the system choose the sensor's port, read back through
        // sensor_port(); --gain-error-db 1 makes the true gain stray from the factory data by up
        // to 1 dB.
        bench_ = std::make_unique<BenchSimProcess>(
            QStringList{"--sensor-port", "0", "--gain-error-db", "1"});
    }
    QStringList addresses() const {
        // As in CtlOverTcp, plus the sensor's address.
        return {"--if",     QStringLiteral("127.0.0.1:%1").arg(bench_->if_port()),
                "--lo",     QStringLiteral("127.0.0.1:%1").arg(bench_->lo_port()),
                "--xmu",    QStringLiteral("127.0.0.1:%1").arg(bench_->xmu_port()),
                "--sensor", QStringLiteral("127.0.0.1:%1").arg(bench_->sensor_port())};
    }

    TempHome home_;
    QTemporaryDir dir_;
    std::unique_ptr<BenchSimProcess> bench_;
};

TEST_F(CtlWithSensor, LevelledApplyReportsTheReadingAndItsSteps) {
    CtlRun run;
    ASSERT_TRUE(run_ctl(QStringList{"apply", "--json", "--frequency", "28 GHz", "--level", "-10",
                                    "--level-with-sensor"} +
                            addresses(),
                        run));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject doc = run.json();
    // With up to 1 dB of gain error, the sensor loop must land within 0.05 dB of -10 dBm in 2 to 4
    // steps, with one reading per step.
    EXPECT_NEAR(at(doc, "levelling.measured_dBm").toDouble(), -10.0, 0.05);
    EXPECT_LE(std::abs(at(doc, "levelling.residual_dB").toDouble()), 0.05);
    EXPECT_GE(at(doc, "levelling.steps").toInt(), 2);
    EXPECT_LE(at(doc, "levelling.steps").toInt(), 4);
    EXPECT_EQ(at(doc, "levelling.readings").toArray().size(), at(doc, "levelling.steps").toInt());
    // The IF level the levelling settled on is what status reads back from the IF generator.
    EXPECT_DOUBLE_EQ(at(doc, "levelling.if_generator_dBm").toDouble(),
                     at(doc, "status.if.level_dBm").toDouble());
    EXPECT_EQ(at(doc, "status.instruments.sensor.identity").toString(),
              "Koravel,PWS100,900017,1.0.2");
}

// The state is what the bench holds: after a levelled apply, the session's status estimates the
// output with the levelling's move (the request, not the open loop's figure) and the sensor
// reads it; the request itself stays as given.
TEST_F(CtlWithSensor, StatusEstimatesWithTheLevellingAndMeasures) {
    const QString script = dir_.filePath("session.txt");
    ASSERT_TRUE(
        write_file(script, "apply --frequency 28GHz --level -10 --level-with-sensor\nstatus\n"));
    CtlRun session;
    // run with a file path instead of "-" reads the session from that file.
    ASSERT_TRUE(run_ctl(QStringList{"run", script} + addresses(), session));
    ASSERT_EQ(session.status, 0) << session.err.toStdString();
    const QList<QByteArray> lines = session.out.trimmed().split('\n');
    ASSERT_GE(lines.size(), 2);
    const QJsonObject status = QJsonDocument::fromJson(lines[1]).object();
    // level_dBm is the estimate from the levelled IF setting, measured_dBm the sensor's reading;
    // both must be within 0.05 dB of the request.
    EXPECT_NEAR(at(status, "status.output.level_dBm").toDouble(), -10.0, 0.05)
        << lines[1].toStdString();
    EXPECT_NEAR(at(status, "status.output.measured_dBm").toDouble(), -10.0, 0.05)
        << lines[1].toStdString();
}

// A fill refuses what it cannot do before its first message: frequencies that do not rise, a
// file that cannot be made. The bench stays as it was (here: an output left on before it).
TEST_F(CtlWithSensor, ACorrectionFillRefusesBeforeItsFirstMessage) {
    struct Case {
        const char* name;
        QStringList range;
        QString output;
        int status;
        const char* said;
    };
    // 28 down to 27 GHz in 0.5 GHz steps goes 28 then 27.5, which the message names; two points
    // from 28 to 28 repeat one frequency. A missing folder fails with 1 as a file error, the other
    // two with 3 as refusals.
    const Case cases[] = {
        {"falling",
         {"--start", "28GHz", "--stop", "27GHz", "--step", "0.5GHz"},
         dir_.filePath("falling.csv"),
         3,
         "frequencies must rise: 27.5 GHz follows 28 GHz"},
        {"one frequency twice",
         {"--start", "28GHz", "--stop", "28GHz", "--points", "2"},
         dir_.filePath("twice.csv"),
         3,
         "frequencies must rise"},
        {"no such folder",
         {"--start", "27GHz", "--stop", "28GHz", "--points", "2"},
         dir_.filePath("missing/c.csv"),
         1,
         "No such file or directory"},
    };
    // An output set at 22 GHz first, so any fill that touched the bench would show in the later
    // status.
    CtlRun on;
    ASSERT_TRUE(
        run_ctl(QStringList{"apply", "--frequency", "22 GHz", "--level", "-10"} + addresses(), on));
    ASSERT_EQ(on.status, 0) << on.err.toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CtlRun fill;
        ASSERT_TRUE(run_ctl(
            QStringList{"correction", "fill", "--json", "--level", "-10", "--output", c.output} +
                c.range + addresses(),
            fill));
        EXPECT_EQ(fill.status, c.status) << fill.err.toStdString();
        EXPECT_THAT(fill.err.toStdString(), HasSubstr(c.said));
        // No safe_state in the document: nothing was started, so nothing was switched off.
        EXPECT_FALSE(fill.json().contains("safe_state"));
        CtlRun status;
        ASSERT_TRUE(run_ctl(QStringList{"status", "--json"} + addresses(), status));
        // RF on and 22 GHz still: the bench is as the apply left it.
        EXPECT_TRUE(at(status.json(), "status.if.rf_on").toBool());
        EXPECT_TRUE(at(status.json(), "status.lo.rf_on").toBool());
        EXPECT_EQ(at(status.json(), "status.output.frequency_Hz").toDouble(), 22e9);
    }
}

// Ctrl-C in the middle of a fill: RF off, read back, and the points measured so far are in
// the file, which reads as an output correction.
TEST_F(CtlWithSensor, ACorrectionFillStoppedKeepsItsPointsInTheFile) {
    const QString output = dir_.filePath("partial.csv");
    QProcess ctl;
    // 0.01 GHz steps from 27 to 28.5 GHz give 151 points, so the fill is far from done when the
    // signal comes.
    ctl.start(QStringLiteral(XMU_CTL_PATH),
              QStringList{"correction", "fill", "--start", "27GHz", "--stop", "28.5GHz", "--step",
                          "0.01GHz", "--level", "-10", "--band", "2", "--output", output} +
                  addresses());
    ASSERT_TRUE(ctl.waitForStarted(10000));
    // Lines in the output file so far; 0 while it does not exist.
    const auto rows = [&] {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    QDeadlineTimer deadline(60000);
    // The header's lines, the columns' line, then two points.
    while (rows() < 12 && !deadline.hasExpired() && ctl.state() == QProcess::Running)
        QThread::msleep(5);
    // Still running: the fill neither ended nor failed before the signal.
    ASSERT_EQ(ctl.state(), QProcess::Running) << ctl.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(ctl.processId()), SIGINT);
    ASSERT_TRUE(ctl.waitForFinished(60000));
    EXPECT_EQ(ctl.exitCode(), 130);
    const std::string err = ctl.readAllStandardError().toStdString();
    EXPECT_THAT(err, HasSubstr("RF switched off on the IF generator and the LO generator"));
    EXPECT_THAT(err, HasSubstr("measured are kept in '" + output.toStdString() + "'"));
    // The kept file must load as an output correction starting at 27 GHz, with at least two and
    // fewer than all 151 points.
    const OutputCorrection kept = OutputCorrection::load(output.toStdString());
    EXPECT_GE(kept.frequencies_Hz().size(), 2u);
    EXPECT_LT(kept.frequencies_Hz().size(), 151u);
    EXPECT_EQ(kept.frequencies_Hz().front(), 27e9);
    CtlRun status;
    ASSERT_TRUE(run_ctl(QStringList{"status", "--json"} + addresses(), status));
    EXPECT_FALSE(at(status.json(), "status.if.rf_on").toBool());
    EXPECT_FALSE(at(status.json(), "status.lo.rf_on").toBool());
}

TEST_F(CtlWithSensor, AFilledCorrectionHoldsALaterSweepWithoutLevelling) {
    const QString file = dir_.filePath("correction.csv");
    CtlRun fill;
    ASSERT_TRUE(
        run_ctl(QStringList{"correction", "fill", "--json", "--start", "20 GHz", "--stop", "24 GHz",
                            "--step", "0.5 GHz", "--level", "-10", "--output", file} +
                    addresses(),
                fill));
    ASSERT_EQ(fill.status, 0) << fill.err.toStdString();
    // 20 to 24 GHz in 0.5 GHz steps is 9 points.
    EXPECT_EQ(at(fill.json(), "points").toArray().size(), 9);

    CtlRun sweep;
    // The sweep's frequencies, 20.25 to 23.75 GHz, fall halfway between the fill's points, so the
    // correction is used between its points, with no sensor levelling.
    ASSERT_TRUE(
        run_ctl(QStringList{"sweep", "--start", "20.25 GHz", "--stop", "23.75 GHz", "--step",
                            "0.5 GHz", "--level", "-10", "--measure", "--output-correction", file} +
                    addresses(),
                sweep));
    ASSERT_EQ(sweep.status, 0) << sweep.err.toStdString();
    const QList<QByteArray> rows = sweep.out.trimmed().split('\n');
    // Header plus 8 rows: (23.75 - 20.25) / 0.5 + 1 = 8 points.
    ASSERT_EQ(rows.size(), 9);
    // Without --json the sweep writes CSV, with measured_dBm as its last column.
    EXPECT_TRUE(rows.front().endsWith(",warnings,measured_dBm"));
    for (int i = 1; i < rows.size(); ++i) {
        const auto measured = parse_double(rows[i].split(',').last().toStdString());
        ASSERT_TRUE(measured) << rows[i].toStdString();
        // Within 0.1 dB of -10 dBm without levelling: the filled correction makes up for the 1 dB
        // gain error.
        EXPECT_NEAR(*measured, -10.0, 0.1) << rows[i].toStdString();
    }

    // A damaged correction file is refused with its line, before anything is sent.
    ASSERT_TRUE(write_file(file, "frequency_Hz,correction_dB\n20e9,0\n21e9,x\n"));
    CtlRun damaged;
    ASSERT_TRUE(run_ctl(QStringList{"apply", "--frequency", "20 GHz", "--level", "-10",
                                    "--output-correction", file} +
                            addresses(),
                        damaged));
    EXPECT_EQ(damaged.status, 1);
    EXPECT_THAT(damaged.err.toStdString(), HasSubstr(file.toStdString() + ": line 3: 'x'"));
}
