// How an action ends when it cannot be done as asked: refused before the first message, or
// broken off while it sends with the bench left safe, and the operator told in the window.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "controller/controller.h"
#include "model.h"
#include "simulated/parameters.h"
#include "support/bench_data.h"
#include "support/capture_output.h"
#include "support/gui_bench.h"
#include "ui_ifsettings.h"
#include "ui_losettings.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "widgets/ifsettings.h"
#include "widgets/losettings.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"

namespace {

bool was_sent(GuiBench& bench, const std::string& message) {
    const auto sent = bench.sent();
    return std::find(sent.begin(), sent.end(), message) != sent.end();
}

QString write_dead_cable(const QTemporaryDir& dir) {
    // |S21| = 0 from 0.1 to 50 GHz: the cable passes nothing.
    const QString path = QDir(dir.path()).filePath("open.s2p");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write("# GHz S MA R 50\n0.1 0 0 0 0 0 0 0 0\n50 0 0 0 0 0 0 0 0\n");
    return path;
}

}  // namespace

class SafeStateTest : public QObject {
    Q_OBJECT

  private:
    // Connected, "Output Control", on the Controls tab, the request typed in.
    [[nodiscard]] static bool start(GuiBench& bench, const QString& frequency,
                                    const QString& power) {
        if (!bench.start_connected()) return false;
        bench.view().set_tab_index(to_int(Tabs::CONTROLS));
        auto& ui = *bench.view().ui->outputSettings->ui;
        ui.frequency->setText(frequency);
        ui.power->setText(power);
        return true;
    }

    static void apply(GuiBench& bench) {
        bench.clear_record();
        QTest::mouseClick(bench.view().ui->outputSettings->ui->apply, Qt::LeftButton);
    }

  private slots:
    // Each of the ten messages of an Apply, with the instrument that goes away at it.
    void linkClosedAtEachWriteOfAnApply_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("instrument");
        const struct {
            const char* address;
            const char* header;
            const char* instrument;
        } writes[] = {
            {"if-host", "SOUR1:IQ:STAT", "IF generator"},
            {"if-host", "SOUR1:IQ:SWAP", "IF generator"},
            {"lo-host", "SOUR1:FREQ:CW", "LO generator"},
            {"if-host", "SOUR1:FREQ:CW", "IF generator"},
            {"lo-host", "SOUR1:POW:LEV:IMM:AMPL", "LO generator"},
            {"if-host", "SOUR1:POW:LEV:IMM:AMPL", "IF generator"},
            {"xmu-host", "INPUT:GAIN:STAT", "XMU"},
            {"xmu-host", "SOUR:FREQ:CHAN", "XMU"},
            {"lo-host", "OUTP:STAT", "LO generator"},
            {"if-host", "OUTP:STAT", "IF generator"},
        };
        for (const auto& w : writes)
            QTest::newRow((std::string(w.address) + " " + w.header).c_str())
                << w.address << w.header << w.instrument;
    }

    void linkClosedAtEachWriteOfAnApply() {
        QFETCH(QString, address);
        QFETCH(QString, header);
        QFETCH(QString, instrument);
        GuiBench bench;
        bench.close_link_at(address.toStdString(), header.toStdString());
        QVERIFY(start(bench, "22 GHz", "-10"));
        // RF on from an earlier output, so that "off" is a change to be seen (unless switching
        // it on is the message at which the link goes away).
        if (header != "OUTP:STAT") bench.model().set_output_on(true);
        CaptureOutput err(2);
        apply(bench);

        const QString message = bench.message();
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QVERIFY2(
            message.startsWith(QStringLiteral("*Apply stopped: %1 %2:").arg(instrument, address)),
            qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral(" closed the link at ") + header),
                 qPrintable(message));
        // RF off on each generator that can still be reached; the one that went away cannot.
        for (const QString generator : {"if-host", "lo-host"}) {
            const bool reachable = generator != address;
            QCOMPARE(was_sent(bench, generator.toStdString() + ": OUTP:STAT 0"), reachable);
            const QString name =
                generator == "if-host" ? QStringLiteral("IF generator") : "LO generator";
            if (reachable) QVERIFY2(message.contains(name), qPrintable(message));
        }
        QVERIFY2(message.contains(QStringLiteral("RF switched off on the ")), qPrintable(message));
        // The IF generator, switched on last, is never switched on after a failure.
        if (header != "OUTP:STAT" || address != "if-host")
            QVERIFY(!was_sent(bench, "if-host: OUTP:STAT 1"));
        // The lost link was found, and the panels show the disconnected bench.
        QVERIFY(!bench.view().is_connected());
        QVERIFY(err.text().contains("Apply stopped"));
    }

    // The direct applies of "IF, LO Control", each broken off in the middle.
    void directApplyBrokenOff_data() {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("message");
        QTest::newRow("IF apply, IF gone at its frequency")
            << "if"
            << "if-host"
            << "SOUR1:FREQ:CW"
            << "*IF apply stopped: IF generator if-host:5025 closed the link at SOUR1:FREQ:CW; "
               "RF switched off on the LO generator (read back); the IF generator could not be "
               "reached, RF state unknown";
        QTest::newRow("LO apply, LO gone at its level")
            << "lo"
            << "lo-host"
            << "SOUR1:POW:LEV:IMM:AMPL"
            << "*LO apply stopped: LO generator lo-host:5025 closed the link at "
               "SOUR1:POW:LEV:IMM:AMPL; RF switched off on the IF generator (read back); the LO "
               "generator could not be reached, RF state unknown";
        QTest::newRow("band apply, XMU gone at its gain state")
            << "band"
            << "xmu-host"
            << "INPUT:GAIN:STAT"
            << "*Apply stopped: XMU xmu-host:5025 closed the link at INPUT:GAIN:STAT; RF "
               "switched off on the IF generator and the LO generator (read back)";
    }

    void directApplyBrokenOff() {
        QFETCH(QString, panel);
        QFETCH(QString, address);
        QFETCH(QString, header);
        QFETCH(QString, message);
        GuiBench bench;
        bench.close_link_at(address.toStdString(), header.toStdString());
        QVERIFY(bench.start_connected());
        bench.view().set_control_mode(Mode::IF_LO);
        bench.model().set_output_on(true);
        bench.clear_record();
        if (panel == "if") {
            auto& ui = *bench.view().ui->ifSettings->ui;
            ui.on->setChecked(true);
            ui.frequency->setText("4 GHz");
            ui.power->setText("-10");
            QTest::mouseClick(ui.apply, Qt::LeftButton);
        } else if (panel == "lo") {
            auto& ui = *bench.view().ui->loSettings->ui;
            ui.on->setChecked(true);
            ui.frequency->setText("9 GHz");
            ui.power->setText("6");
            QTest::mouseClick(ui.apply, Qt::LeftButton);
        } else {
            bench.view().set_gain_state(QStringLiteral("High"));
            QTest::mouseClick(bench.view().ui->outputSettings->ui->apply, Qt::LeftButton);
        }
        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        for (const QString generator : {"if-host", "lo-host"})
            QCOMPARE(was_sent(bench, generator.toStdString() + ": OUTP:STAT 0"),
                     generator != address);
        // The lost link was found when the bench was read back.
        QVERIFY(!bench.view().is_connected());
    }

    // A converter gone silent while the Apply waits for its temperature, after the
    // generators were already set: RF off on both, and the window says who did not answer.
    void silentConverterDuringAnApply() {
        GuiBench bench;
        simulated::xmu_parameters().factory_cal = factory_data_with_gain(std::nullopt);
        // Without gain corrections the plan asks nothing; the send reads the temperature.
        bench.override("xmu-host", "MEAS:TEMP3?", std::nullopt);
        QVERIFY(start(bench, "22 GHz", "-10"));
        bench.model().set_output_on(true);
        apply(bench);
        QCOMPARE(bench.message(),
                 QStringLiteral("*Apply stopped: XMU xmu-host:5025 did not answer MEAS:TEMP3? "
                                "within 5 s; RF switched off on the IF generator and the LO "
                                "generator (read back)"));
        QVERIFY(was_sent(bench, "if-host: OUTP:STAT 0"));
        QVERIFY(was_sent(bench, "lo-host: OUTP:STAT 0"));
        QVERIFY(!was_sent(bench, "if-host: OUTP:STAT 1"));
        // The generators read back off.
        QVERIFY(!bench.model().if_on());
        QVERIFY(!bench.model().lo_on());
    }

    // RF Off with both generators out of reach: the message is the safe state's text, begun
    // with a capital as a message is.
    void rfOffWithTheGeneratorsOutOfReachSaysSoFromTheStart() {
        GuiBench bench;
        for (const char* generator : {"if-host", "lo-host"})
            bench.close_link_at(generator, "OUTP:STAT");
        QVERIFY(bench.start_connected());
        for (const char* generator : {"if-host", "lo-host"})
            bench.refuse(generator);  // no second connection either
        QTest::mouseClick(bench.view().findChild<QPushButton*>("rfOffButton"), Qt::LeftButton);
        QTRY_VERIFY2(bench.message().startsWith(QStringLiteral("*The IF generator could not be "
                                                               "reached, RF state unknown")),
                     qPrintable(bench.message()));
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QVERIFY2(
            bench.message().contains(QStringLiteral("; the LO generator could not be reached")),
            qPrintable(bench.message()));
    }

    // One planner and one sender: the window's Apply sends, message for message and across the
    // instruments in the same order, what xmu-ctl's dry run says apply would send.
    void windowSendsWhatThePlanPrints_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("power");
        QTest::addColumn<QString>("gain_state");
        QTest::newRow("band 1, Low") << "22 GHz"
                                     << "-10"
                                     << "Low";
        QTest::newRow("band 4, High") << "33 GHz"
                                      << "5"
                                      << "High";
    }

    void windowSendsWhatThePlanPrints() {
        QFETCH(QString, frequency);
        QFETCH(QString, power);
        QFETCH(QString, gain_state);
        QProcess ctl;
        ctl.start(QStringLiteral(XMU_CTL_PATH),
                  {"plan", "--frequency", frequency, "--level", power, "--gain", gain_state,
                   "--factory-cal", QStringLiteral(XMU_SOURCE_DIR "/src/simulated/factory_cal.txt"),
                   "--json"});
        QVERIFY(ctl.waitForFinished(60000));
        QCOMPARE(ctl.exitCode(), 0);
        QStringList planned;
        for (const auto& line : QJsonDocument::fromJson(ctl.readAllStandardOutput())
                                    .object()
                                    .value("messages")
                                    .toArray())
            planned << line.toString();
        QVERIFY(!planned.isEmpty());

        GuiBench bench;
        QVERIFY(start(bench, frequency, power));
        bench.view().set_gain_state(gain_state);
        apply(bench);
        QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
        // "if-host: SOUR1:FREQ:CW ..." as "if SOUR1:FREQ:CW ..."; the update cycle follows.
        // Each instrument gets the plan's messages in the plan's order; the read-back asks the
        // three at the same time, so their messages interleave in any order.
        QStringList sent;
        for (const auto& message : bench.sent())
            sent << QString::fromStdString(message).replace(QStringLiteral("-host: "), " ");
        for (const char* instrument : {"if ", "lo ", "xmu "}) {
            const QRegularExpression mine(QStringLiteral("^") + QLatin1String(instrument));
            const QStringList to_it = planned.filter(mine);
            QVERIFY(!to_it.isEmpty());
            QCOMPARE(sent.filter(mine).mid(0, to_it.size()), to_it);
        }
    }

    // The open IF cable: the IF level would be infinite, so nothing at all is sent.
    void deadIfCableIsRefusedBeforeTheFirstMessage() {
        GuiBench bench;
        QTemporaryDir dir;
        QVERIFY(start(bench, "34 GHz", "-10"));
        QVERIFY(bench.model().load_if_in_corrections(write_dead_cable(dir).toStdString()));
        apply(bench);
        QVERIFY2(bench.message().startsWith(QStringLiteral("*IF In cable passes nothing at ")),
                 qPrintable(bench.message()));
        for (const auto& message : bench.sent())
            QVERIFY2(message.back() == '?', message.c_str());  // questions only
        QCOMPARE(bench.focused(), QStringLiteral("frequency"));
    }

    // A generator that keeps its old frequency: the action's read-back finds it, and a bench
    // that is not what was sent goes off.
    void valueNotTakenIsReported() {
        GuiBench bench;
        // The LO generator answers every frequency query with 20 GHz, whatever it was sent.
        bench.override("lo-host", "SOUR1:FREQ:CW?", QByteArray("20000000000"));
        QVERIFY(bench.start_connected());
        bench.view().set_control_mode(Mode::IF_LO);
        auto& ui = *bench.view().ui->loSettings->ui;
        ui.on->setChecked(true);
        ui.frequency->setText("9 GHz");
        ui.power->setText("6");
        bench.clear_record();
        QTest::mouseClick(ui.apply, Qt::LeftButton);
        QCOMPARE(bench.message(),
                 QStringLiteral("*LO apply stopped: LO generator did not take 9.0 GHz: it reads "
                                "20.0 GHz; RF switched off on the IF generator and the LO "
                                "generator (read back)"));
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QCOMPARE(bench.view().lo_frequency_Hz(), std::optional<double>(20e9));
    }

    // Set directly, the IF and LO make an output outside the band the converter is in.
    void outputOutsideItsBandIsSaid() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        bench.view().set_control_mode(Mode::IF_LO);
        bench.model().set_lo_on(true);  // band 1, f_out = 2 f_LO + f_IF
        bench.model().set_lo_frequency_Hz(9e9);
        auto& ui = *bench.view().ui->ifSettings->ui;
        ui.on->setChecked(true);
        ui.frequency->setText("100 GHz");
        ui.power->setText("-10");
        QTest::mouseClick(ui.apply, Qt::LeftButton);
        QCOMPARE(bench.message(),
                 QStringLiteral("*Output 118.0 GHz lies outside band 1 (20.0–24 GHz)"));
        // The values stay sent, as the operator asked.
        QCOMPARE(bench.view().if_frequency_Hz(), std::optional<double>(100e9));
        QVERIFY(bench.model().if_on());
    }

    // A converter gone silent (a pulled cable): Refresh says which instrument at which address
    // did not answer what, and the temperatures are no longer shown as current.
    void silentConverterOnRefreshIsSaid() {
        GuiBench bench;
        bench.override("xmu-host", "MEAS:TEMP1?", std::nullopt);
        QVERIFY(bench.start_connected());
        bench.view().set_ambient_temp_C(99.0);
        emit bench.view().refresh_temperature_clicked();
        QCOMPARE(bench.message(),
                 QStringLiteral("*XMU xmu-host:5025 did not answer MEAS:TEMP1? within 5 s"));
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QCOMPARE(bench.view().ambient_temp_C(), std::optional<double>());
    }

    // An IF generator that goes silent in an Apply's read-back is waited on once: the safe
    // state still sends it RF off but asks nothing more of it, nor do the panels that follow,
    // and the red message names it as not confirmed.
    void aSilentInstrumentIsWaitedOnOnce() {
        GuiBench bench;
        QVERIFY(bench.start());
        bench.model().set_link_timeout_ms(300);
        bench.view().show();
        bench.connect_bench();
        QVERIFY(bench.view().is_connected());
        bench.view().set_tab_index(to_int(Tabs::CONTROLS));
        auto& ui = *bench.view().ui->outputSettings->ui;
        ui.frequency->setText(QStringLiteral("22 GHz"));
        ui.power->setText(QStringLiteral("-10"));
        bench.stall("if-host", "SOUR1:FREQ:CW?");
        CaptureOutput err(2);
        apply(bench);
        const QString message = bench.message();
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QVERIFY2(message.contains(QStringLiteral("RF off sent to the IF generator, not confirmed")),
                 qPrintable(message));
        QVERIFY2(
            message.contains(QStringLiteral("RF switched off on the LO generator (read back)")),
            qPrintable(message));
        // After the query that got no answer, the IF generator was sent RF off and nothing else.
        const auto sent = bench.sent();
        const auto stalled = std::find(sent.begin(), sent.end(), "if-host: SOUR1:FREQ:CW?");
        QVERIFY(stalled != sent.end());
        std::vector<std::string> after;
        for (auto it = std::next(stalled); it != sent.end(); ++it)
            if (it->rfind("if-host: ", 0) == 0) after.push_back(*it);
        QVERIFY2(after == std::vector<std::string>{"if-host: OUTP:STAT 0"},
                 qPrintable(QString::fromStdString([&] {
                     std::string all;
                     for (const auto& m : after) all += m + " | ";
                     return all;
                 }())));
        QVERIFY(!bench.model().lo_on());
    }

    // Factory data that cannot be read: the converter connects on the built-in band table, and
    // the window says so.
    void unreadableFactoryDataIsSaidAtConnect() {
        GuiBench bench;
        bench.override("xmu-host", "CAL:DATA:FACT?", std::nullopt);
        QVERIFY(bench.start());
        bench.connect_bench();
        QVERIFY(bench.view().is_connected());
        QVERIFY2(
            bench.message().startsWith(QStringLiteral("*XMU factory data could not be read (")),
            qPrintable(bench.message()));
        QVERIFY2(
            bench.message().endsWith(QStringLiteral("): built-in band table, no gain corrections")),
            qPrintable(bench.message()));
        QCOMPARE(bench.model().xmu_corrections(), nullptr);
    }
};

QTEST_MAIN(SafeStateTest)
#include "safe_state_test.moc"
