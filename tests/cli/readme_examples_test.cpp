// The README's offline examples (plan, s21, cal) run as written, in the source tree's examples
// folder, and print what the README shows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <string>
#include <vector>

#include "support/qt_app.h"

namespace {

struct Example {
    std::string command;  // as typed after "$ "
    std::string output;   // the lines the README shows after it
};

// The "$ xmu-ctl <command> ..." lines of the README's console blocks for the offline commands,
// each with the lines shown after it up to the next prompt or the end of the block.
std::vector<Example> offline_examples(const QString& readme) {
    QFile file(readme);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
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
            for (const char* command : {"plan ", "s21 ", "cal "})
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

TEST(ReadmeExamples, OfflineCommandsRunAsWrittenAndPrintWhatTheReadmeShows) {
    ensure_core_application();
    const QString source = QStringLiteral(XMU_SOURCE_DIR);
    const std::vector<Example> examples = offline_examples(source + "/README.md");
    // The README shows at least a plan and an s21 run.
    ASSERT_GE(examples.size(), 2u);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(XMU_CTL_PATH)).path() +
                                                   QLatin1Char(':') +
                                                   environment.value(QStringLiteral("PATH")));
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

}  // namespace
