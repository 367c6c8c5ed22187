// The README's examples run as written and print what the README shows: the offline commands
// (plan, s21, cal) in the source tree's examples folder; the commands that drive the bench
// (apply, status, sweep) and the Python session script against xmu-bench-sim, at the addresses
// the README gives them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

#include "support/bench_sim_process.h"
#include "support/qt_app.h"
#include "support/refusing_port.h"
#include "support/temp_home.h"

namespace {

struct Example {
    std::string command;  // as typed after "$ "
    std::string output;   // the lines the README shows after it
};

QString readme_text() {
    QFile file(QStringLiteral(XMU_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(file.readAll());
}

// The "$ xmu-ctl <command> ..." lines of the README's console blocks for the given commands,
// each with the lines shown after it up to the next prompt or the end of the block.
std::vector<Example> console_examples(const QString& readme,
                                      const std::vector<const char*>& commands) {
    const QStringList lines = readme.split(QLatin1Char('\n'));
    std::vector<Example> examples;
    bool in_console = false;
    Example* current = nullptr;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("```"))) {
            in_console = line == QLatin1String("```console");
            current = nullptr;
            continue;
        }
        if (!in_console) continue;
        if (line.startsWith(QLatin1String("$ "))) {
            current = nullptr;
            for (const char* command : commands)
                if (line.startsWith(QLatin1String("$ xmu-ctl ") + QLatin1String(command))) {
                    examples.push_back({line.mid(2).toStdString(), {}});
                    current = &examples.back();
                }
            continue;
        }
        if (current) current->output += line.toStdString() + "\n";
    }
    return examples;
}

// The fenced block of `kind` ("python") that holds `holding`, and the first block of `next`
// ("text") after it; empty texts when there is none.
std::pair<QString, QString> block_and_next(const QString& readme, const QString& kind,
                                           const QString& holding, const QString& next) {
    QString block;
    QString current;
    QString current_kind;  // "" outside a block
    for (const QString& line : readme.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("```"))) {
            if (!current_kind.isEmpty()) current += line + QLatin1Char('\n');
            continue;
        }
        if (current_kind.isEmpty()) {  // a block begins
            current_kind = line.mid(3).trimmed();
            if (current_kind.isEmpty()) current_kind = QStringLiteral("-");
            current.clear();
            continue;
        }
        if (block.isEmpty() && current_kind == kind && current.contains(holding))
            block = current;
        else if (!block.isEmpty() && current_kind == next)
            return {block, current};
        current_kind.clear();
    }
    return {block, QString()};
}

QProcessEnvironment environment_with_ctl() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(XMU_CTL_PATH)).path() +
                                                   QLatin1Char(':') +
                                                   environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    return environment;
}

// The README's addresses (those of "xmu-bench-sim --if-port 5025 --lo-port 5026 --xmu-port
// 5027", and one where nothing listens) and the ones this test's bench has: text of one made
// into the other.
class Addresses {
  public:
    explicit Addresses(const BenchSimProcess& bench)
        : pairs_{{QStringLiteral("127.0.0.1:5025"), address(bench.if_port())},
                 {QStringLiteral("127.0.0.1:5026"), address(bench.lo_port())},
                 {QStringLiteral("127.0.0.1:5027"), address(bench.xmu_port())},
                 {QStringLiteral("127.0.0.1:5099"), address(refusing_.port())}} {}

    QString to_bench(QString text) const {
        for (const auto& [readme, bench] : pairs_) text.replace(readme, bench);
        return text;
    }
    QString to_readme(QString text) const {
        for (const auto& [readme, bench] : pairs_) text.replace(bench, readme);
        return text;
    }

  private:
    static QString address(int port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

    RefusingPort refusing_;
    std::vector<std::pair<QString, QString>> pairs_;
};

bool copy_examples(const QString& to) {
    const QDir from(QStringLiteral(XMU_SOURCE_DIR "/examples"));
    const QStringList files = from.entryList(QDir::Files);
    for (const QString& file : files)
        if (!QFile::copy(from.filePath(file), QDir(to).filePath(file))) return false;
    return !files.isEmpty();
}

TEST(ReadmeExamples, OfflineCommandsRunAsWrittenAndPrintWhatTheReadmeShows) {
    ensure_core_application();
    const QString source = QStringLiteral(XMU_SOURCE_DIR);
    const std::vector<Example> examples =
        console_examples(readme_text(), {"plan ", "s21 ", "cal "});
    // The README shows at least a plan and an s21 run.
    ASSERT_GE(examples.size(), 2u);

    const QProcessEnvironment environment = environment_with_ctl();
    for (const Example& example : examples) {
        SCOPED_TRACE(example.command);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(source + "/examples");
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QString::fromStdString(example.command)});
        ASSERT_TRUE(process.waitForFinished(60000)) << "still running after a minute";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_EQ(process.readAllStandardOutput().toStdString(), example.output);
    }
}

// The commands that drive the bench, in the README's order, against one simulated bench at the
// README's addresses ($BENCH as the README defines it), in a copy of the examples folder: each
// ends with status 0 (a failure shows through "echo exit $?") and prints, on standard output
// and standard error, what the README shows after it.
TEST(ReadmeExamples, BenchCommandsRunAsWrittenAgainstTheSimulatedBench) {
    ensure_core_application();
    TempHome home;
    const QString readme = readme_text();
    const std::vector<Example> examples = console_examples(readme, {"apply ", "status ", "sweep "});
    // Two applies and a status in "Scripting the bench", three sweeps in "Sweeping".
    ASSERT_GE(examples.size(), 6u);
    const QRegularExpressionMatch bench_definition =
        QRegularExpression(QStringLiteral("BENCH=\"([^\"]*)\"")).match(readme);
    ASSERT_TRUE(bench_definition.hasMatch());

    BenchSimProcess bench;
    const Addresses addresses(bench);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(copy_examples(dir.path()));
    QProcessEnvironment environment = environment_with_ctl();
    environment.insert(QStringLiteral("BENCH"), addresses.to_bench(bench_definition.captured(1)));
    for (const Example& example : examples) {
        SCOPED_TRACE(example.command);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), addresses.to_bench(QString::fromStdString(example.command))});
        ASSERT_TRUE(process.waitForFinished(60000)) << "still running after a minute";
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
        if (!example.output.empty()) {
            EXPECT_EQ(addresses.to_readme(output).toStdString(), example.output);
        }
    }
    // The sweep into a file wrote its rows there.
    QFile rows(dir.filePath(QStringLiteral("flat.csv")));
    ASSERT_TRUE(rows.open(QIODevice::ReadOnly));
    EXPECT_EQ(rows.readAll().count('\n'), 1 + 9);  // the header, 24 to 28 GHz by 0.5 GHz
}

// The Python session script of "Sessions" goes on past a line that fails and prints what the
// README shows after it.
TEST(ReadmeExamples, SessionScriptGoesOnPastAFailingLine) {
    ensure_core_application();
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    TempHome home;
    const auto [script, shown] =
        block_and_next(readme_text(), QStringLiteral("python"), QStringLiteral("\"run\", \"-\""),
                       QStringLiteral("text"));
    ASSERT_FALSE(script.isEmpty());
    ASSERT_FALSE(shown.isEmpty());

    BenchSimProcess bench;
    const Addresses addresses(bench);
    QProcess process;
    process.setProcessEnvironment(environment_with_ctl());
    process.start(python, {QStringLiteral("-c"), addresses.to_bench(script)});
    ASSERT_TRUE(process.waitForFinished(60000)) << "still running after a minute";
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).toStdString(),
              shown.toStdString());
}

}  // namespace
