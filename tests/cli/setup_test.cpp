// xmu-ctl and the window's files: --setup FILE (its addresses and cable files where none are
// given, refused whole when damaged) and the remembered addresses with their ports. On the
// simulated bench (--debug): no network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "paths.h"
#include "support/bench_data.h"
#include "support/qt_app.h"
#include "support/temp_home.h"

namespace {

using ::testing::HasSubstr;

// The outcome of one xmu-ctl run. status stays -1 when the process did not exit normally. json()
// yields an empty object when standard output is not a JSON object.
struct CtlRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

::testing::AssertionResult run_ctl(const QStringList& arguments, CtlRun& run) {
    // Allows 10 s to start and 60 s to finish. On a hang it kills the process and waits up to 5 s
    // more, so no process outlives the test. Failures come back as an AssertionResult, so
    // ASSERT_TRUE prints the reason.
    QProcess process;
    process.start(QStringLiteral(XMU_CTL_PATH), arguments);
    if (!process.waitForStarted(10000)) return ::testing::AssertionFailure() << "no start";
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return ::testing::AssertionFailure() << "xmu-ctl did not end";
    }
    // A crash maps to -1, so it can never pass for an expected 0, 1 or 2. Both streams are read
    // only after the process has ended.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return ::testing::AssertionSuccess();
}

// Walks a dotted path such as "status.instruments.if.address" one key at a time; a step into a
// non-object gives an empty object. Only a JSON null returns "null". A missing key or a non-string
// value returns an empty string.
QString at(const QJsonObject& object, const QString& path) {
    QJsonValue value = object;
    for (const QString& key : path.split(QLatin1Char('.'))) value = value.toObject().value(key);
    return value.isNull() ? QStringLiteral("null") : value.toString();
}

// True only if the file opened and every byte was written. WriteOnly truncates any earlier
// content.
bool write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// status is the expected exit code. error is a substring expected in standard error when status is
// not 0.
struct SetupCase {
    const char* name;
    const char* setup;  // the set-up file's text; nullptr: no such file
    QStringList extra;  // options besides "status --json --debug --setup FILE"
    int status;
    // Expected at these JSON paths (when done), or in standard error (when not).
    std::vector<std::pair<const char*, const char*>> values;
    const char* error = "";
};

// Lets gtest print a case by its name.
void PrintTo(const SetupCase& c, std::ostream* os) {
    *os << c.name;
}

class SetupOption : public ::testing::TestWithParam<SetupCase> {};

// The set-up file's values fill only what the command line leaves out, and both come before the
// addresses remembered in settings.yaml.
TEST_P(SetupOption, GivesWhatIsNotGiven) {
    const SetupCase& c = GetParam();
    ensure_core_application();
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(user_data_dir()));
    // The window remembers other addresses: the set-up comes before them.
    ASSERT_TRUE(write_file(QDir(user_data_dir()).filePath("settings.yaml"),
                           "if ip address: remembered-if\nlo ip address: remembered-lo:5040\n"
                           "xmu ip address: remembered-xmu\n"));
    // Cable and correction files sit beside bench.yaml in one temporary directory, which is
    // removed when the test ends. The set-up texts name them by bare file name.
    QTemporaryDir dir;
    // Three cable files with different flat levels, so one cannot pass for another.
    write_flat_s2p(dir.path(), "if.s2p", -1.0);
    write_flat_s2p(dir.path(), "out.s2p", -3.0);
    write_flat_s2p(dir.path(), "given.s2p", -2.0);
    // correction.csv is for the set-up file and given.csv for the command line, with the same two
    // points at 20 and 45 GHz.
    for (const char* name : {"correction.csv", "given.csv"})
        ASSERT_TRUE(write_file(dir.filePath(name),
                               "frequency_Hz,correction_dB\n20000000000,0.5\n45000000000,0.25\n"));
    const QString file = dir.filePath("bench.yaml");
    // With no text, bench.yaml is never written, so --setup names a file that does not exist (the
    // "missing" case).
    if (c.setup) {
        ASSERT_TRUE(write_file(file, c.setup));
    }
    QStringList arguments{"status", "--json", "--debug", "--setup", file};
    // "DIR" becomes the temporary directory, so "DIR/given.csv" points at the file written above.
    // The copy keeps the case's own list unchanged.
    for (const QString& word : c.extra) arguments << QString(word).replace("DIR", dir.path());

    CtlRun run;
    ASSERT_TRUE(run_ctl(arguments, run));
    ASSERT_EQ(run.status, c.status) << run.err.toStdString();
    // Even a refused set-up file must leave a JSON document on standard output whose error.kind is
    // "setup-file".
    if (c.status != 0) {
        EXPECT_THAT(run.err.toStdString(), HasSubstr(c.error));
        EXPECT_EQ(at(run.json(), "error.kind"), QStringLiteral("setup-file"));
        return;
    }
    // A cable file by its name: the document gives its path.
    for (const auto& [path, value] : c.values) {
        // Cable and correction paths are full paths under the temporary directory, so only their
        // file names are compared. "null" is compared as it stands.
        const QString found = at(run.json(), path);
        if ((QString::fromLatin1(path).startsWith("status.cables.") ||
             QString::fromLatin1(path) == "status.output_correction") &&
            found != "null")
            EXPECT_EQ(QFileInfo(found).fileName(), QString::fromUtf8(value)) << path;
        else
            EXPECT_EQ(found, QString::fromUtf8(value)) << path;
    }
}

// In addressesAndCables, xmu gets port 5025 when the set-up file gives none, and lo, which the
// file lacks, keeps its remembered address. In badPort, "lo_ip_address: " is 15 characters, so the
// value starts at column 16. In damagedCable, "out_cable_file: " is 16 characters, which gives
// column 17.
INSTANTIATE_TEST_SUITE_P(
    Files, SetupOption,
    ::testing::Values(SetupCase{"addressesAndCables",
                                "if_ip_address: setup-if:5030\nxmu_ip_address: setup-xmu\n"
                                "if_cable_file: if.s2p\nout_cable_file: out.s2p\n",
                                {},
                                0,
                                {{"status.instruments.if.address", "setup-if:5030"},
                                 {"status.instruments.lo.address", "remembered-lo:5040"},
                                 {"status.instruments.xmu.address", "setup-xmu:5025"},
                                 {"status.cables.if", "if.s2p"},
                                 {"status.cables.lo", "null"},
                                 {"status.cables.out", "out.s2p"}}},
                      SetupCase{"anOutputCorrection",
                                "output_correction_file: correction.csv\n",
                                {},
                                0,
                                {{"status.output_correction", "correction.csv"}}},
                      SetupCase{"anOutputCorrectionGivenWins",
                                "output_correction_file: correction.csv\n",
                                {"--output-correction", "DIR/given.csv"},
                                0,
                                {{"status.output_correction", "given.csv"}}},
                      SetupCase{"aSensor",
                                "sensor_ip_address: setup-sensor:5031\n",
                                {},
                                0,
                                {{"status.instruments.sensor.address", "setup-sensor:5031"}}},
                      SetupCase{"optionsGivenWin",
                                "if_ip_address: setup-if:5030\nif_cable_file: if.s2p\n",
                                {"--if", "given-if:6000", "--if-cable", "DIR/given.s2p"},
                                0,
                                {{"status.instruments.if.address", "given-if:6000"},
                                 {"status.cables.if", "given.s2p"}}},
                      SetupCase{
                          "missing", nullptr, {}, 1, {}, "bench.yaml: the file does not exist"},
                      SetupCase{"badPort",
                                "if_ip_address: setup-if\nlo_ip_address: setup-lo:65536\n",
                                {},
                                1,
                                {},
                                "bench.yaml: line 2, column 16: port '65536' is not 1 to 65535"},
                      SetupCase{"damagedCable",
                                "out_cable_file: nowhere.s2p\n",
                                {},
                                1,
                                {},
                                "bench.yaml: line 1, column 17: XMU output cable file '"}),
    [](const auto& info) { return std::string(info.param.name); });

// The window remembers each address as typed, a port included: xmu-ctl connects there.
TEST(RememberedAddresses, KeepTheirPorts) {
    // Without --setup, every address comes from settings.yaml alone.
    ensure_core_application();
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(user_data_dir()));
    ASSERT_TRUE(write_file(QDir(user_data_dir()).filePath("settings.yaml"),
                           "if ip address: if-host.lab:37991\nlo ip address: lo-host\n"
                           "xmu ip address: xmu-host:5031\n"));
    CtlRun run;
    ASSERT_TRUE(run_ctl({"status", "--json", "--debug"}, run));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(at(run.json(), "status.instruments.if.address"), "if-host.lab:37991");
    // An address typed without a port gets 5025, and a port that was typed is kept.
    EXPECT_EQ(at(run.json(), "status.instruments.lo.address"), "lo-host:5025");
    EXPECT_EQ(at(run.json(), "status.instruments.xmu.address"), "xmu-host:5031");
}

// A remembered port of 0 is refused with exit status 2, a usage error, unlike the status 1 of a
// bad set-up file. Without --json only standard error is checked.
TEST(RememberedAddresses, OneThatIsNoAddressIsAUsageError) {
    ensure_core_application();
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(user_data_dir()));
    ASSERT_TRUE(write_file(QDir(user_data_dir()).filePath("settings.yaml"),
                           "if ip address: if-host:0\nlo ip address: lo-host\n"
                           "xmu ip address: xmu-host\n"));
    CtlRun run;
    ASSERT_TRUE(run_ctl({"status", "--debug"}, run));
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err.toStdString(),
                HasSubstr("the remembered address of the IF generator is not one: port '0'"));
}

}  // namespace
