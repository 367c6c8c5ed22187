// The program as a process: help, version, usage errors, start-up failures.
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include "support/temp_home.h"

// Runs the built program as a child process, from the path in XMU_CONTROL_PATH, and checks its
// exit codes, standard output and standard error.
class CommandLineTest : public QObject {
    Q_OBJECT

  private:
    // The outcome of one run: when the process never starts, exit_code stays -1 and finished stays
    // false.
    struct Run {
        int exit_code = -1;
        bool finished = false;
        QByteArray out, err;
    };

    // Runs the program; one that is still running after `wait_ms` (a window is up) is ended.
    static Run run(const QStringList& arguments, int wait_ms = 20000) {
        QProcess process;
        process.start(QStringLiteral(XMU_CONTROL_PATH), arguments);
        Run r;
        // A program that has not started within 10 s returns the default Run, which fails the
        // caller's check of finished.
        if (!process.waitForStarted(10000)) return r;
        r.finished = process.waitForFinished(wait_ms);
        // A process that is still running after wait_ms is killed; its exit code then comes from
        // the kill, so callers check finished before they check the code.
        if (!r.finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        r.exit_code = process.exitCode();
        r.out = process.readAllStandardOutput();
        r.err = process.readAllStandardError();
        return r;
    }

    // QTEST_MAIN builds a single test object, so every run in this file shares one temporary home.
    TempHome home_;

  private slots:
    void endsWithoutWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        // Each row holds the arguments, the expected exit code, and a text that each stream must
        // contain; an empty QByteArray is contained in any output, so it checks nothing. Usage
        // errors exit with 2 and start-up failures exit with 1.
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("XMU Control GUI")
                              << QByteArray();
        QTest::newRow("integer that does not parse")
            << QStringList{"--if-port", "abc"} << 2 << QByteArray() << QByteArray("Usage:");
        QTest::newRow("real that does not parse")
            << QStringList{"--ambient-temp-c", "warm"} << 2 << QByteArray() << QByteArray("warm");
        QTest::newRow("unknown option")
            << QStringList{"--no-such-option"} << 2 << QByteArray() << QByteArray("no-such-option");
        QTest::newRow("missing value")
            << QStringList{"--xmu-port"} << 2 << QByteArray() << QByteArray("Usage:");
        // A Qt-style option such as -style is refused as a usage error; it is not passed on to Qt.
        QTest::newRow("option meant for Qt")
            << QStringList{"-style", "fusion"} << 2 << QByteArray() << QByteArray("Usage:");
        // A failure at start-up is never reported as success.
        QTest::newRow("unreadable factory data file")
            << QStringList{"--debug", "--factory-cal-file", "/nonexistent/cal.txt"} << 1
            << QByteArray() << QByteArray("An exception occurred in main()");
    }

    void endsWithoutWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const Run r = run(arguments);
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, exit_code);
        QVERIFY2(r.out.contains(out), r.out.constData());
        QVERIFY2(r.err.contains(err), r.err.constData());
        // The trace of the update cycle is printed only once a window runs, so its absence shows
        // that no window was opened.
        QVERIFY(!r.out.contains("controller.update_view_from_model()"));
    }

    void printsVersion_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("long") << QStringList{"--version"};
        QTest::newRow("short") << QStringList{"-v"};
        // A single-dash -version is accepted as well, and --version placed after other options
        // still only prints the version.
        QTest::newRow("single dash") << QStringList{"-version"};
        QTest::newRow("with a port") << QStringList{"--xmu-port", "5026", "--version"};
    }

    // Standard output is "<program> <version>" and nothing else; no window opens.
    void printsVersion() {
        QFETCH(QStringList, arguments);
        const Run r = run(arguments);
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, 0);
        // XMU_PROJECT_VERSION is a string literal, joined at compile time with the text around it.
        QCOMPARE(r.out, QByteArray("xmu-control " XMU_PROJECT_VERSION "\n"));
        QCOMPARE(r.err, QByteArray());
    }

    void startsNormally_data() {
        QTest::addColumn<QStringList>("arguments");
        // The debug options act only with --debug: the file is never opened.
        QTest::newRow("factory file without debug")
            << QStringList{"--factory-cal-file", "/nonexistent/cal.txt"};
        // --no-factory-cal wins over --factory-cal-file: the file is not read.
        QTest::newRow("no factory data wins") << QStringList{
            "--debug", "--no-factory-cal", "--factory-cal-file", "/nonexistent/cal.txt"};
        // Every debug option together, with valid values, must still reach the first update cycle.
        QTest::newRow("every debug option") << QStringList{
            "--debug", "--serial-no", "101021", "--ambient-temp-c", "31.5", "--xmu-port", "5026"};
    }

    void startsNormally() {
        QFETCH(QStringList, arguments);
        QProcess process;
        process.start(QStringLiteral(XMU_CONTROL_PATH), arguments);
        QVERIFY(process.waitForStarted(10000));
        // Up, with its first update cycle done (slow machines and sanitizers get time).
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Reads the output in half-second waits until the trace of the first update cycle appears,
        // 60 s have passed, or the process exits on its own.
        while (!out.contains("controller.update_view_from_model()") && timer.elapsed() < 60000 &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(500);
            out += process.readAllStandardOutput();
        }
        // The state is read before the kill, so it tells whether the program was still up on its
        // own.
        const bool running = process.state() == QProcess::Running;
        process.kill();
        process.waitForFinished(5000);
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(running, err.constData());
        QVERIFY(out.contains("controller.update_view_from_model()"));
        // The kill ends the process, so standard error must already be free of any reported
        // exception.
        QVERIFY2(!err.contains("exception"), err.constData());
    }
};

QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
