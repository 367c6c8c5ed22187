// The program's own objects, as start-up builds them for real instruments, against the
// simulated bench served over TCP by xmu-bench-sim.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "controller/connection.h"
#include "controller/controller.h"
#include "instrument/tcp_transport.h"
#include "instrument/transport_factory.h"
#include "model.h"
#include "number_text.h"
#include "paths.h"
#include "simulated/recording_transport.h"
#include "support/bench_sim_process.h"
#include "support/gated_resolver.h"
#include "support/temp_home.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "user_settings.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"

namespace {

// Writes the settings file, as an earlier run leaves it, and reads it in.
bool remember(const QByteArray& addresses) {
    QDir().mkpath(user_data_dir());
    QFile settings(QDir(user_data_dir()).filePath("settings.yaml"));
    if (!settings.open(QIODevice::WriteOnly) || settings.write(addresses) != addresses.size())
        return false;
    settings.close();
    user_settings() = UserSettings();
    return true;
}

}  // namespace

class BenchSimTest : public QObject {
    Q_OBJECT

  private slots:
    void connectsAtStartAndAppliesAnOutput() {
        TempHome home;
        BenchSimProcess bench;
        QVERIFY(bench.if_port() > 0);

        // The addresses remembered from an earlier run.
        QVERIFY(remember(
            "if ip address: 127.0.0.1\nlo ip address: 127.0.0.1\nxmu ip address: 127.0.0.1\n"));

        // Every link is real TCP; the record names each by the instrument behind its port.
        auto record = std::make_shared<LinkRecord>();
        const std::map<int, std::string> names{
            {bench.if_port(), "if"}, {bench.lo_port(), "lo"}, {bench.xmu_port(), "xmu"}};
        widgets::MainWindow view;
        // Links are made on the instruments' threads: they read what the window's thread set.
        std::atomic<bool> shown{false};
        std::mutex first_link;
        std::optional<bool> visible_at_first_link;
        ScopedTransportFactory scope([&](const LinkRequest& request) {
            {
                std::lock_guard<std::mutex> lock(first_link);
                if (!visible_at_first_link) visible_at_first_link = shown.load();
            }
            return std::make_unique<RecordingTransport>(tcp_transport_factory()(request), record,
                                                        names.at(request.port), request.kind);
        });

        // As start-up does it: the window is shown before the first instrument is reached.
        Model model(bench.if_port(), bench.lo_port(), bench.xmu_port());
        controller::Controller controller(&view, &model);
        QVERIFY(!visible_at_first_link);
        view.show();
        shown = true;
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.start_up_pending(), 60000);
        QCOMPARE(visible_at_first_link, std::optional<bool>(true));

        QVERIFY(model.is_connected());
        QCOMPARE(view.tab_index(), to_int(Tabs::CONTROLS));
        QCOMPARE(view.ui->errorLabel->text(), QStringLiteral("Instruments connected"));
        QVERIFY(model.xmu_corrections());  // the factory data came over the link

        auto& panel = *view.ui->outputSettings->ui;
        panel.frequency->clear();
        QTest::keyClicks(panel.frequency, "30 GHz");
        panel.power->clear();
        QTest::keyClicks(panel.power, "-12 dBm");
        panel.gain->findChild<QComboBox*>("combo")->setCurrentText("High");
        record->clear();
        QTest::mouseClick(panel.apply, Qt::LeftButton);
        QCOMPARE(view.ui->errorLabel->text(), QStringLiteral("Output settings applied"));

        const double gain = model.xmu_corrections()->s21_dB(30e9, "BAND3", "HI", 25.0);
        std::vector<std::string> writes;
        for (const auto& m : record->sent_messages())
            if (m.back() != '?') writes.push_back(m);
        const std::vector<std::string> expected{
            "if: SOUR1:IQ:STAT 0",
            "if: SOUR1:IQ:SWAP 1",  // band 3 has a negative IF coefficient
            "lo: SOUR1:FREQ:CW 17250000000.0 Hz",
            "if: SOUR1:FREQ:CW 4500000000.0 Hz",
            "lo: SOUR1:POW:LEV:IMM:AMPL 7.0 dBm",
            "if: SOUR1:POW:LEV:IMM:AMPL " + number_text(-12.0 - gain) + " dBm",
            "xmu: INPUT:GAIN:STAT HI",
            "xmu: SOUR:FREQ:CHAN BAND3",
            "lo: OUTP:STAT 1",
            "if: OUTP:STAT 1"};
        QCOMPARE(writes, expected);

        // The panel reads the instruments back.
        QCOMPARE(view.output_frequency_Hz(), std::optional<double>(30e9));
        QVERIFY(std::abs(*view.output_power_dBm() + 12.0) < 1e-4);
        QVERIFY(view.output_on());
        QCOMPARE(view.firmware_version(), QStringLiteral("TamroV1.0.10"));
    }

    // The simulator killed while the window is idle: the sockets' own state tells, within a
    // few seconds and with no button pressed.
    void aBenchKilledWhileIdleIsNoticed() {
        TempHome home;
        auto bench = std::make_unique<BenchSimProcess>();
        QVERIFY(bench->if_port() > 0);
        QVERIFY(remember(
            "if ip address: 127.0.0.1\nlo ip address: 127.0.0.1\nxmu ip address: 127.0.0.1\n"));
        ScopedTransportFactory scope(tcp_transport_factory());
        widgets::MainWindow view;
        Model model(bench->if_port(), bench->lo_port(), bench->xmu_port());
        controller::Controller controller(&view, &model);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.start_up_pending(), 60000);
        QVERIFY(view.is_connected());

        bench.reset();
        QTRY_VERIFY_WITH_TIMEOUT(
            view.ui->errorLabel->text().startsWith(QStringLiteral("*Connection to ")), 5000);
        QVERIFY(!view.is_connected());
        QVERIFY(!view.ui->outputSettings->isEnabled());
    }

    // The IF's name resolves slowly: the start-up connection, begun at the first paint, is
    // still waiting when its time limit for the paint runs out. It is made once all the same.
    // While a name resolves nothing of the window runs (first row: the answer comes from
    // another thread once the time limit has passed, or at once should a second lookup show
    // that the window connected again meanwhile). And should something run the window's
    // events in the middle (second row: a resolver that does), the later trigger finds the
    // connection begun.
    void startUpConnectsOnceWhileANameResolvesSlowly_data() {
        QTest::addColumn<bool>("resolver_runs_the_events");
        QTest::newRow("answered from another thread") << false;
        QTest::newRow("a resolver that runs the window's events") << true;
    }

    void startUpConnectsOnceWhileANameResolvesSlowly() {
        QFETCH(bool, resolver_runs_the_events);
        TempHome home;
        BenchSimProcess bench;
        QVERIFY(
            remember("if ip address: bench-if.invalid\nlo ip address: 127.0.0.1\n"
                     "xmu ip address: 127.0.0.1\n"));

        std::map<int, int> links;  // opened, by port (on the instruments' threads, at once)
        std::mutex links_mutex;
        ScopedTransportFactory scope([&](const LinkRequest& request) {
            {
                std::lock_guard<std::mutex> lock(links_mutex);
                ++links[request.port];
            }
            return tcp_transport_factory()(request);
        });

        QElapsedTimer since_start;
        since_start.start();
        // The time limit for the first paint has surely passed then.
        const qint64 limit_passed_ms = controller::Connection::kLongestWaitForPaintMs + 1000;
        const auto left_ms = [&] {
            return static_cast<int>(std::max<qint64>(limit_passed_ms - since_start.elapsed(), 0));
        };
        const QHostInfo loopback =
            GatedResolver::answer_with({QHostAddress(QHostAddress::LocalHost)});
        GatedResolver gated(loopback);
        // Set by an event of the window's thread posted as the name is asked.
        auto window_ran = std::make_shared<std::atomic<bool>>(false);
        std::vector<QString> asked_on_this_thread;
        const ScopedHostResolver seam(
            resolver_runs_the_events
                ? HostResolver([&](const QString& name, auto done) {
                      asked_on_this_thread.push_back(name);
                      QEventLoop events;
                      QTimer::singleShot(left_ms(), &events, &QEventLoop::quit);
                      events.exec();
                      done(loopback);
                  })
                : HostResolver(
                      [&, gated_resolver = gated.resolver()](const QString& name, auto done) {
                          QTimer::singleShot(0, [window_ran] { *window_ran = true; });
                          gated_resolver(name, std::move(done));
                      }));
        // The answer comes once the time limit has passed, or as soon as the window is seen
        // to run meanwhile (its event, or a second lookup).
        std::atomic<bool> ran_while_resolving{false};
        std::thread releaser;
        if (!resolver_runs_the_events)
            releaser = std::thread([&] {
                while (left_ms() > 0 && gated.asked().size() < 2 && !*window_ran)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ran_while_resolving = gated.asked().size() >= 2 || *window_ran;
                gated.release();
            });

        widgets::MainWindow view;
        Model model(bench.if_port(), bench.lo_port(), bench.xmu_port());
        controller::Controller controller(&view, &model);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(!controller.start_up_pending(), 60000);
        if (releaser.joinable()) releaser.join();
        QVERIFY(!ran_while_resolving);
        QTRY_VERIFY(since_start.elapsed() >= limit_passed_ms);  // the time limit's turn came
        QCoreApplication::processEvents();

        QVERIFY(model.is_connected());
        QCOMPARE(view.ui->errorLabel->text(), QStringLiteral("Instruments connected"));
        const std::vector<QString> asked =
            resolver_runs_the_events ? asked_on_this_thread : gated.asked();
        QCOMPARE(asked, std::vector<QString>{QStringLiteral("bench-if.invalid")});
        QCOMPARE(links, (std::map<int, int>{
                            {bench.if_port(), 1}, {bench.lo_port(), 1}, {bench.xmu_port(), 1}}));
    }
};

QTEST_MAIN(BenchSimTest)
#include "bench_sim_test.moc"
