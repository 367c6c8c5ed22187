// The window never waits on an instrument: while an action waits on a silent one, the window
// goes on with its events, says what waits for whom, takes no second action, and RF Off,
// Cancel and closing the window break the action off safely.
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "controller/controller.h"
#include "model.h"
#include "support/capture_output.h"
#include "support/gui_bench.h"
#include "support/gui_busy.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"

namespace {}  // namespace

class NeverFrozenTest : public QObject {
    Q_OBJECT

  private:
    [[nodiscard]] static bool start(GuiBench& bench) {
        if (!bench.start_connected()) return false;
        bench.view().set_tab_index(to_int(Tabs::CONTROLS));
        auto& ui = *bench.view().ui->outputSettings->ui;
        if (!ui.on->isChecked()) ui.on->click();
        ui.frequency->setText(QStringLiteral("22 GHz"));
        ui.power->setText(QStringLiteral("-10 dBm"));
        return true;
    }

    static void apply(GuiBench& bench) {
        QTest::mouseClick(bench.view().ui->outputSettings->ui->apply, Qt::LeftButton);
    }

    static bool generators_off(GuiBench& bench) {
        return !bench.model().if_on() && !bench.model().lo_on();
    }

    static bool was_sent(GuiBench& bench, const std::string& message) {
        for (const auto& sent : bench.sent())
            if (sent == message) return true;
        return false;
    }

  private slots:
    // The converter goes silent at a query of an Apply: before its first message (the
    // temperature the plan needs) or in its read-back. The operator breaks it off.
    void breakingOffAnApplyThatWaitsOnASilentConverter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("after_writes");
        QTest::addColumn<QString>("press");
        for (const char* press : {"rf off", "rf off shortcut", "cancel", "close"}) {
            QTest::addRow("plan, %s", press) << "MEAS:TEMP3?" << false << press;
            QTest::addRow("read-back, %s", press) << "SOUR:FREQ:CHAN?" << true << press;
        }
    }
    void breakingOffAnApplyThatWaitsOnASilentConverter() {
        QFETCH(QString, query);
        QFETCH(bool, after_writes);
        QFETCH(QString, press);
        GuiBench bench;
        QVERIFY(start(bench));
        bench.stall("xmu-host", query.toStdString());
        bench.clear_record();
        auto* apply_button = bench.view().ui->outputSettings->ui->apply;
        const int logged = bench.view().message_log_entries().size();
        bool held = false;
        CaptureOutput err(2);
        const QString busy = while_busy(
            bench.view(), [&] { apply(bench); },
            [&] {
                // No second action while one waits.
                held = !apply_button->isEnabled();
                ::press(bench.view(), press);
            });
        QCOMPARE(busy, QStringLiteral("Waiting for XMU xmu-host: %1 (0 s of 5)").arg(query));
        QVERIFY(held);
        // RF off follows from the event loop once the action has ended.
        QTRY_VERIFY(!bench.view().is_busy_shown());
        const QString message = bench.message();
        QVERIFY2(!message.contains(QStringLiteral("within 5000 ms")), qPrintable(message));
        QCOMPARE(was_sent(bench, "lo-host: OUTP:STAT 1"), after_writes);
        if (press.startsWith(QStringLiteral("rf off"))) {
            // One press, one message: what it stopped and the state it left.
            const QString off = QStringLiteral(
                "RF switched off on the IF generator and the LO "
                "generator (read back)");
            QTRY_COMPARE(bench.message(),
                         after_writes ? QStringLiteral("Apply stopped; ") + off : off);
            QCOMPARE(bench.view().message_log_entries().size(), logged + 1);
            QVERIFY(generators_off(bench));
            // The request stays as typed, the fields the operator's.
            auto& ui = *bench.view().ui->outputSettings->ui;
            QCOMPARE(ui.frequency->text(), QStringLiteral("22 GHz"));
            QCOMPARE(ui.power->text(), QStringLiteral("-10 dBm"));
            QVERIFY(ui.frequency->isEnabled() && ui.power->isEnabled());
        } else if (press == "cancel") {
            QVERIFY2(message.startsWith(QStringLiteral("*")), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("cancelled by the operator")),
                     qPrintable(message));
            if (after_writes) {
                QVERIFY2(message.contains(QStringLiteral("RF switched off on the IF generator and "
                                                         "the LO generator (read back)")),
                         qPrintable(message));
                QVERIFY(generators_off(bench));
            }
        } else if (after_writes) {
            QVERIFY(generators_off(bench));  // closing never leaves RF on
        }
        // Every message is kept in the log, whole.
        QVERIFY(!bench.view().message_log_entries().isEmpty());
    }

    // RF Off with nothing under way switches both generators off and says so; with no
    // generator connected it says that their RF state is unknown, in red.
    void rfOffAtRest() {
        GuiBench bench;
        QVERIFY(start(bench));
        apply(bench);
        QVERIFY(bench.model().if_on());
        QTest::mouseClick(bench.view().findChild<QPushButton*>("rfOffButton"), Qt::LeftButton);
        QCOMPARE(bench.message(), QStringLiteral("RF switched off on the IF generator and the LO "
                                                 "generator (read back)"));
        QVERIFY(generators_off(bench));

        GuiBench idle;
        QVERIFY(idle.start());
        QTest::mouseClick(idle.view().findChild<QPushButton*>("rfOffButton"), Qt::LeftButton);
        QVERIFY2(idle.message().startsWith(QStringLiteral("*")), qPrintable(idle.message()));
        QVERIFY2(idle.message().contains(QStringLiteral("RF state unknown")),
                 qPrintable(idle.message()));
    }
};

QTEST_MAIN(NeverFrozenTest)
#include "never_frozen_test.moc"
