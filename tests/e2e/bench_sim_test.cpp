// The program's own objects, as start-up builds them for real instruments, against the
// simulated bench served over TCP by xmu-bench-sim.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <map>

#include "controller/controller.h"
#include "instrument/transport_factory.h"
#include "model.h"
#include "number_text.h"
#include "paths.h"
#include "simulated/recording_transport.h"
#include "support/bench_sim_process.h"
#include "support/temp_home.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "user_settings.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"

class BenchSimTest : public QObject {
    Q_OBJECT

  private slots:
    void connectsAtStartAndAppliesAnOutput() {
        TempHome home;
        BenchSimProcess bench;
        QVERIFY(bench.if_port() > 0);

        // The addresses remembered from an earlier run.
        QDir().mkpath(user_data_dir());
        QFile settings(QDir(user_data_dir()).filePath("settings.yaml"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(
            "if ip address: 127.0.0.1\nlo ip address: 127.0.0.1\nxmu ip address: 127.0.0.1\n");
        settings.close();
        user_settings() = UserSettings();

        // Every link is real TCP; the record names each by the instrument behind its port.
        auto record = std::make_shared<LinkRecord>();
        const std::map<int, std::string> names{
            {bench.if_port(), "if"}, {bench.lo_port(), "lo"}, {bench.xmu_port(), "xmu"}};
        widgets::MainWindow view;
        std::optional<bool> visible_at_first_link;
        ScopedTransportFactory scope(
            [&](InstrumentKind kind, const std::string& address, int port) {
                if (!visible_at_first_link) visible_at_first_link = view.isVisible();
                return std::make_unique<RecordingTransport>(
                    tcp_transport_factory()(kind, address, port), record, names.at(port), kind);
            });

        // As start-up does it: the window is shown before the first instrument is reached.
        Model model(bench.if_port(), bench.lo_port(), bench.xmu_port());
        controller::Controller controller(&view, &model);
        QVERIFY(!visible_at_first_link);
        view.show();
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
};

QTEST_MAIN(BenchSimTest)
#include "bench_sim_test.moc"
