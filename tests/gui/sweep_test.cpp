// The window's sweep over the simulated bench: points refused outside the band, the table,
// the plot and the saved CSV against what the links received, Stop between points, a link lost
// in the middle, and the rest of the window locked while a sweep runs.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "controller/controller.h"
#include "controller/file_dialog.h"
#include "controller/sweep.h"
#include "model.h"
#include "number_text.h"
#include "support/capture_output.h"
#include "support/gui_bench.h"
#include "support/gui_busy.h"
#include "sweep_plot.h"
#include "ui_connect.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "ui_sweep.h"
#include "unit_text.h"
#include "widgets/band.h"
#include "widgets/connect.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"
#include "widgets/powerlevels.h"
#include "widgets/sweep.h"

namespace {

// Fired by the test, never by the clock: each fire() is one turn of the sweep.
class ManualStepTimer : public controller::StepTimer {
  public:
    void start(std::chrono::milliseconds wait) override {
        waits.push_back(wait.count());
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool active() const override { return active_; }
    void fire() {
        active_ = false;
        due();
    }

    std::vector<long long> waits;

  private:
    bool active_ = false;
};

struct Setup {
    QString start = QStringLiteral("27 GHz");
    QString stop = QStringLiteral("29.5 GHz");
    QString step = QStringLiteral("0.5 GHz");
    int points = 0;  // 0: by step
    QString band = QStringLiteral("2");
    int dwell_ms = 0;
    bool rf_off_at_end = false;
};

controller::Sweep* sweep_controller(GuiBench& bench) {
    for (auto* sub : bench.controller().subcontrollers())
        if (auto* sweep = qobject_cast<controller::Sweep*>(sub)) return sweep;
    return nullptr;
}

Ui::Sweep& panel(GuiBench& bench) {
    return *bench.view().sweep_panel()->ui;
}

void type(QLineEdit* field, const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
}

// Connected, on the Sweep tab, the sweep typed in as the operator does.
[[nodiscard]] bool start_with(GuiBench& bench, const Setup& s) {
    if (!bench.start_connected()) return false;
    bench.view().set_tab_index(to_int(Tabs::SWEEP));
    Ui::Sweep& ui = panel(bench);
    type(ui.start, s.start);
    type(ui.stop, s.stop);
    type(ui.level, QStringLiteral("-10 dBm"));
    if (s.points > 0) {
        ui.byPoints->click();
        ui.points->setValue(s.points);
    } else {
        ui.byStep->click();
        type(ui.step, s.step);
    }
    ui.band->setCurrentText(s.band);
    ui.dwell->setValue(s.dwell_ms);
    ui.rfOffAtEnd->setChecked(s.rf_off_at_end);
    return ui.band->currentText() == s.band;
}

void click_start_stop(GuiBench& bench) {
    QTest::mouseClick(panel(bench).startStop, Qt::LeftButton);
}

// Connected and started with a step timer the test fires: point 1 read back, point 2 sent and
// waiting for its dwell. Null when the bench did not start.
[[nodiscard]] ManualStepTimer* start_two_points(GuiBench& bench, const Setup& setup) {
    if (!start_with(bench, setup)) return nullptr;
    auto* timer = new ManualStepTimer;
    sweep_controller(bench)->set_step_timer(std::unique_ptr<controller::StepTimer>(timer));
    click_start_stop(bench);
    timer->fire();  // point 1 sent
    timer->fire();  // point 1 read back, point 2 sent
    return timer;
}

// The controls outside the sweep panel that change the bench, by what they do.
QStringList enabled_controls(GuiBench& bench) {
    auto& ui = *bench.view().ui;
    const std::pair<const char*, QWidget*> controls[] = {
        {"connect", ui.connect->ui->button},     {"preset", ui.preset},
        {"corrections", ui.externalCorrections}, {"calibration download", ui.internalCalibration},
        {"control mode", ui.controlMode},        {"output apply", ui.outputSettings->ui->apply},
        {"IF settings", ui.ifSettings},          {"LO settings", ui.loSettings},
        {"temperature", ui.temperature},
    };
    QStringList enabled;
    for (const auto& [name, widget] : controls)
        if (widget->isEnabled()) enabled << QString::fromLatin1(name);
    return enabled;
}

std::vector<std::string> sent_with_prefix(GuiBench& bench, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& m : bench.sent())
        if (m.rfind(prefix, 0) == 0) found.push_back(m);
    return found;
}

// Since the record was cleared, RF off went once to each generator and nothing switched RF on;
// both read back off.
bool only_rf_off_sent(GuiBench& bench) {
    return sent_with_prefix(bench, "if-host: OUTP:STAT ") ==
               std::vector<std::string>{"if-host: OUTP:STAT 0"} &&
           sent_with_prefix(bench, "lo-host: OUTP:STAT ") ==
               std::vector<std::string>{"lo-host: OUTP:STAT 0"} &&
           !bench.model().if_on() && !bench.model().lo_on();
}

QStringList verdicts(const std::vector<SweepRecord>& records) {
    QStringList list;
    for (const auto& r : records) list << QString::fromLatin1(to_text(r.verdict));
    return list;
}

}  // namespace

class SweepTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { controller::set_save_file_dialog({}); }

    // Band 2 reaches 28.5 GHz: the points beyond it are refused, the others applied, in the
    // order of the sweep, whichever way it goes.
    void sweepRecordsAppliedAndRefusedPoints_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("rf_off_at_end");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("message");
        const QString a = QStringLiteral("applied"), r = QStringLiteral("refused");
        QTest::newRow("up by step") << "27 GHz"
                                    << "29.5 GHz" << 0 << false << QStringList{a, a, a, a, r, r}
                                    << "Sweep done: 4 of 6 points applied, 2 refused";
        QTest::newRow("down by points, RF off at end")
            << "29.5 GHz"
            << "27 GHz" << 6 << true << QStringList{r, r, a, a, a, a}
            << "Sweep done: 4 of 6 points applied, 2 refused; RF switched off on the IF "
               "generator and the LO generator (read back)";
        QTest::newRow("all within the band") << "24 GHz"
                                             << "28.5 GHz" << 3 << false << QStringList{a, a, a}
                                             << "Sweep done: 3 of 3 points applied";
    }

    void sweepRecordsAppliedAndRefusedPoints() {
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(int, points);
        QFETCH(bool, rf_off_at_end);
        QFETCH(QStringList, expected);
        QFETCH(QString, message);
        GuiBench bench;
        Setup setup;
        setup.start = start;
        setup.stop = stop;
        setup.points = points;
        setup.rf_off_at_end = rf_off_at_end;
        QVERIFY(start_with(bench, setup));
        auto* sweep = sweep_controller(bench);
        QVERIFY(sweep);
        const QSize window_size = bench.view().size();
        const auto request_before = bench.view().output_frequency_Hz();
        bench.clear_record();
        click_start_stop(bench);
        QTRY_VERIFY_WITH_TIMEOUT(!sweep->running(), 30000);

        QCOMPARE(verdicts(sweep->records()), expected);
        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), QStringLiteral("rgb(34, 139, 34)"));
        Ui::Sweep& ui = panel(bench);
        QCOMPARE(ui.results->rowCount(), expected.size());
        for (int row = 0; row < expected.size(); ++row) {
            QCOMPARE(ui.results->item(row, 2)->text(), expected[row]);
            const bool refused = expected[row] == QStringLiteral("refused");
            // A refused point was never sent: no level in its row, the reason instead.
            QCOMPARE(ui.results->item(row, 3)->text().isEmpty(), refused);
            QCOMPARE(ui.results->item(row, 6)->text().contains("28.5 GHz for band 2"), refused);
        }
        QCOMPARE(ui.progress->value(), ui.progress->maximum());
        QVERIFY2(ui.currentPoint->text().startsWith(
                     QStringLiteral("Point %1 of %1: ").arg(expected.size())),
                 qPrintable(ui.currentPoint->text()));
        QVERIFY(ui.currentPoint->text().endsWith(expected.back()));
        QCOMPARE(ui.startStop->text(), QStringLiteral("Start"));
        QVERIFY(ui.save->isEnabled());

        // RF stays on after the last applied point unless asked otherwise.
        const bool off_sent = !sent_with_prefix(bench, "lo-host: OUTP:STAT 0").empty() &&
                              !sent_with_prefix(bench, "if-host: OUTP:STAT 0").empty();
        QCOMPARE(off_sent, rf_off_at_end);
        QCOMPARE(bench.model().output_on(), !rf_off_at_end);
        // The window's update cycle ran at the end: the level chain shows the last point sent,
        // while Output Control keeps the operator's request.
        if (!rf_off_at_end) {
            const auto& records = sweep->records();
            const auto last = std::find_if(records.rbegin(), records.rend(), [](const auto& r) {
                return r.verdict == SweepVerdict::APPLIED;
            });
            const auto shown_dBm = bench.view().power_levels()->output_dBm();
            QVERIFY(shown_dBm && last->output_estimate_dBm);
            QVERIFY2(std::abs(*shown_dBm - *last->output_estimate_dBm) < 1e-3,
                     qPrintable(QString::number(*shown_dBm, 'g', 17)));
            QCOMPARE(bench.view().output_frequency_Hz(), request_before);
        }

        // The plot: both curves over the applied points only, in ascending frequency.
        const PlotContent& plot = bench.view().sweep_plot();
        QCOMPARE(plot.curves.size(), std::size_t(2));
        const auto applied = static_cast<std::size_t>(expected.count("applied"));
        for (const PlotCurve& curve : plot.curves) {
            QCOMPARE(curve.points.size(), applied);
            QVERIFY(std::is_sorted(curve.points.begin(), curve.points.end(),
                                   [](const PlotPoint& p, const PlotPoint& q) {
                                       return p.frequency_Hz < q.frequency_Hz;
                                   }));
        }
        QCOMPARE(plot.curves[0].name, std::string(kSweepOutputCurve));
        QCOMPARE(plot.curves[1].name, std::string(kSweepIfLevelCurve));
        // Neither the sweep tab nor the third plot makes the window any larger: the sweep tab
        // needs no more room than the tabs there were before it.
        QCOMPARE(bench.view().size(), window_size);
        QTabWidget* tabs = bench.view().ui->tabWidget;
        QSize others;
        for (int i = 0; i < tabs->count(); ++i)
            if (i != to_int(Tabs::SWEEP))
                others = others.expandedTo(tabs->widget(i)->minimumSizeHint());
        const QSize sweep_tab = tabs->widget(to_int(Tabs::SWEEP))->minimumSizeHint();
        QVERIFY(sweep_tab.width() <= others.width() && sweep_tab.height() <= others.height());
        // Every tab's title shows whole, with no need to scroll the tab bar.
        const QTabBar* bar = tabs->tabBar();
        QVERIFY(bar->tabRect(0).left() >= 0);
        QVERIFY2(bar->tabRect(tabs->count() - 1).right() < bar->width(),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(bar->tabRect(tabs->count() - 1).right())
                                .arg(bar->width())));
    }

    // The saved rows hold what the links were sent, in the order sent, and what was read back.
    void savedCsvHoldsWhatTheLinksReceived() {
        GuiBench bench;
        QVERIFY(start_with(bench, Setup{}));
        auto* sweep = sweep_controller(bench);
        bench.clear_record();
        click_start_stop(bench);
        QTRY_VERIFY_WITH_TIMEOUT(!sweep->running(), 30000);

        QTemporaryDir dir;
        QStringList offered;
        const QString path = QDir(dir.path()).filePath("bench sweep.csv");
        controller::set_save_file_dialog(
            [&](QWidget*, const QString&, const QString& initial, const QString&) {
                offered << initial;
                return std::optional<QString>(path);
            });
        QTest::mouseClick(panel(bench).save, Qt::LeftButton);
        QCOMPARE(offered, QStringList{"xmu_sweep.csv"});
        QCOMPARE(bench.message(), QStringLiteral("'bench sweep.csv' saved successfully"));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.endsWith('\n'));
        QStringList lines = text.split('\n');
        lines.removeLast();
        QCOMPARE(lines.size(), 1 + 6);
        QCOMPARE(lines.front(), QString::fromStdString(sweep_csv_header()));
        const QStringList header = lines.takeFirst().split(',');
        auto cell = [&](const QString& line, const char* column) {
            return line.split(',').value(header.indexOf(QString::fromLatin1(column)));
        };

        // Each value sent, as the instruments received it, one per applied point, rounded as
        // the window shows it.
        std::vector<std::string> if_frequencies, lo_frequencies, if_levels;
        for (const QString& line : lines) {
            QCOMPARE(cell(line, "verdict") == "applied", cell(line, "if_frequency_Hz") != "");
            if (cell(line, "verdict") != "applied") continue;
            if_frequencies.push_back(cell(line, "if_frequency_Hz").toStdString());
            lo_frequencies.push_back(cell(line, "lo_frequency_Hz").toStdString());
            if_levels.push_back(cell(line, "if_level_sent_dBm").toStdString());
            // What the generator read back is what it was sent.
            QCOMPARE(cell(line, "read_if_frequency_Hz"), cell(line, "if_frequency_Hz"));
            QCOMPARE(cell(line, "read_if_level_dBm"), cell(line, "if_level_sent_dBm"));
            QCOMPARE(cell(line, "read_band"), QStringLiteral("BAND2"));
        }
        QCOMPARE(if_frequencies.size(), std::size_t(4));
        // "if-host: SOUR1:FREQ:CW 4500000000.0 Hz" gives "4500000000".
        const auto sent_values = [&](const std::string& prefix, const char* column) {
            std::vector<std::string> values;
            for (const std::string& message : sent_with_prefix(bench, prefix)) {
                const std::string value = message.substr(prefix.size());
                const auto number = parse_double(value.substr(0, value.find(' ')));
                values.push_back(number ? readable_number(*number, column) : value);
            }
            return values;
        };
        QCOMPARE(sent_values("if-host: SOUR1:FREQ:CW ", "if_frequency_Hz"), if_frequencies);
        QCOMPARE(sent_values("lo-host: SOUR1:FREQ:CW ", "lo_frequency_Hz"), lo_frequencies);
        QCOMPARE(sent_values("if-host: SOUR1:POW:LEV:IMM:AMPL ", "if_level_sent_dBm"), if_levels);
        // Band 2: f_out = 2 f_LO + f_IF, with f_LO = 11.25 GHz.
        QCOMPARE(cell(lines[0], "if_frequency_Hz"), QStringLiteral("4500000000"));
        QCOMPARE(cell(lines[0], "lo_frequency_Hz"), QStringLiteral("11250000000"));
    }

    // Stop between points: the point under way is read back, nothing more is sent but RF off
    // on both generators, and the message says so.
    void stopBetweenPointsSwitchesRfOff() {
        GuiBench bench;
        Setup setup;
        setup.dwell_ms = 500;
        ManualStepTimer* timer = start_two_points(bench, setup);
        QVERIFY(timer);
        auto* sweep = sweep_controller(bench);
        QCOMPARE(timer->waits, (std::vector<long long>{0, 500, 500}));
        QVERIFY(timer->active());
        QCOMPARE(panel(bench).startStop->text(), QStringLiteral("Stop"));
        QCOMPARE(sweep->records().size(), std::size_t(1));

        bench.clear_record();
        click_start_stop(bench);
        QVERIFY(!sweep->running());
        QVERIFY(!timer->active());
        QCOMPARE(verdicts(sweep->records()), (QStringList{"applied", "applied"}));
        QVERIFY(sent_with_prefix(bench, "if-host: SOUR1:FREQ:CW ").empty());
        QVERIFY(only_rf_off_sent(bench));
        QCOMPARE(bench.message(),
                 QStringLiteral("Sweep stopped after 2 of 6 points: 2 of 2 points applied; RF "
                                "switched off on the IF generator and the LO generator (read "
                                "back)"));
        QCOMPARE(bench.message_color(), QStringLiteral("rgb(34, 139, 34)"));
        QCOMPARE(panel(bench).results->rowCount(), 2);
        // The request in Output Control is the operator's: a stop leaves it as it was.
        QVERIFY(bench.view().output_on());
    }

    // RF Off always switches off, whatever the sweep under way has written: nothing yet, or
    // nothing but refused points, with RF on from an Apply before it. One message tells both.
    void rfOffStopsASweepWhateverItWrote_data() {
        QTest::addColumn<QString>("band");
        QTest::addColumn<int>("turns");
        QTest::addColumn<QString>("message");
        QTest::newRow("before its first message")
            << "2" << 0
            << "Sweep stopped after 0 of 6 points: 0 of 0 points applied; RF switched off on the "
               "IF generator and the LO generator (read back)";
        // Band 1 ends below 27 GHz: every point is refused, none writes.
        QTest::newRow("every point refused")
            << "1" << 2
            << "Sweep stopped after 2 of 6 points: 0 of 2 points applied, 2 refused; RF switched "
               "off on the IF generator and the LO generator (read back)";
    }
    void rfOffStopsASweepWhateverItWrote() {
        QFETCH(QString, band);
        QFETCH(int, turns);
        QFETCH(QString, message);
        GuiBench bench;
        Setup setup;
        setup.band = band;
        QVERIFY(start_with(bench, setup));
        auto& output = *bench.view().ui->outputSettings->ui;
        output.frequency->setText(QStringLiteral("28 GHz"));
        output.power->setText(QStringLiteral("-10 dBm"));
        QTest::mouseClick(output.apply, Qt::LeftButton);
        QVERIFY(bench.model().if_on());
        QVERIFY(bench.model().lo_on());

        auto* timer = new ManualStepTimer;
        sweep_controller(bench)->set_step_timer(std::unique_ptr<controller::StepTimer>(timer));
        click_start_stop(bench);
        for (int i = 0; i < turns; ++i) timer->fire();
        QVERIFY(sweep_controller(bench)->running());
        bench.clear_record();
        QTest::mouseClick(bench.view().findChild<QPushButton*>("rfOffButton"), Qt::LeftButton);
        QTRY_VERIFY(!sweep_controller(bench)->running());
        QTRY_COMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), QStringLiteral("rgb(34, 139, 34)"));
        QVERIFY(only_rf_off_sent(bench));
        // The request stays as typed.
        QCOMPARE(output.frequency->text(), QStringLiteral("28 GHz"));
        QCOMPARE(output.power->text(), QStringLiteral("-10 dBm"));
    }

    // Closing the window is a way out too: the sweep under way stops as on Stop, RF off read
    // back, and what the bench was left in goes to standard error with the window.
    void closingTheWindowStopsTheSweepSafely() {
        GuiBench bench;
        QVERIFY(start_two_points(bench, Setup{}));
        auto* sweep = sweep_controller(bench);
        QVERIFY(bench.model().if_on());
        CaptureOutput err(2);
        bench.view().close();
        QVERIFY(!sweep->running());
        QVERIFY(!bench.model().if_on());
        QVERIFY(!bench.model().lo_on());
        QVERIFY2(err.text().contains("RF switched off on the IF generator and the LO generator "
                                     "(read back)"),
                 err.text().constData());
    }

    // A point waits in its read-back on a silent converter; the operator closes the window,
    // presses RF Off or Cancel: the wait ends at once and the sweep ends with RF off, read back.
    void breakingOffASweepPointThatWaits_data() {
        QTest::addColumn<QString>("press");
        for (const char* press : {"close", "rf off", "cancel"}) QTest::newRow(press) << press;
    }
    void breakingOffASweepPointThatWaits() {
        QFETCH(QString, press);
        GuiBench bench;
        ManualStepTimer* timer = start_two_points(bench, Setup{});
        QVERIFY(timer);
        auto* sweep = sweep_controller(bench);
        QVERIFY(bench.model().if_on());
        bench.stall("xmu-host", "SOUR:FREQ:CHAN?");
        CaptureOutput err(2);
        // Point 2 read back: the converter does not answer.
        const QString busy = while_busy(
            bench.view(), [&] { timer->fire(); }, [&] { ::press(bench.view(), press); });
        QVERIFY(!busy.isEmpty());
        QTRY_VERIFY(!sweep->running());
        QTRY_VERIFY(!bench.view().is_busy_shown());
        QVERIFY(!bench.model().if_on());
        QVERIFY(!bench.model().lo_on());
        const QString told = bench.view().message_log_entries().join('\n') + err.text();
        QVERIFY2(told.contains("RF switched off on the IF generator and the LO generator "
                               "(read back)"),
                 qPrintable(told));
        QVERIFY2(!told.contains("within 5000 ms"), qPrintable(told));
    }

    // RF off at the end that is not read back off is no success.
    void rfOffAtEndNotConfirmedIsRed() {
        GuiBench bench;
        // The IF generator goes on reading RF on, whatever it is sent.
        bench.override("if-host", "OUTP:STAT?", QByteArray("1"));
        Setup setup;
        setup.start = QStringLiteral("28 GHz");
        setup.stop = QStringLiteral("28.5 GHz");
        setup.rf_off_at_end = true;
        QVERIFY(start_with(bench, setup));
        auto* sweep = sweep_controller(bench);
        click_start_stop(bench);
        QTRY_VERIFY_WITH_TIMEOUT(!sweep->running(), 30000);
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QVERIFY2(bench.message().contains(
                     "RF off sent to the IF generator, not confirmed (it still reads RF on)"),
                 qPrintable(bench.message()));
    }

    // Whatever ends the sweep, the window is usable again afterwards.
    void otherControlsLockedWhileRunning_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("finished") << "finished";
        QTest::newRow("stopped") << "stopped";
        QTest::newRow("link lost") << "link lost";
    }

    void otherControlsLockedWhileRunning() {
        QFETCH(QString, end);
        GuiBench bench;
        if (end == "link lost") bench.close_link_at("if-host", "SOUR1:FREQ:CW", 2);
        QVERIFY(start_with(bench, Setup{}));
        const QStringList all = enabled_controls(bench);
        QCOMPARE(all.size(), 9);
        auto* sweep = sweep_controller(bench);
        auto* timer = new ManualStepTimer;
        sweep->set_step_timer(std::unique_ptr<controller::StepTimer>(timer));
        click_start_stop(bench);
        timer->fire();

        Ui::Sweep& ui = panel(bench);
        QCOMPARE(enabled_controls(bench), QStringList());
        for (QWidget* input : std::initializer_list<QWidget*>{ui.start, ui.stop, ui.step, ui.level,
                                                              ui.band, ui.dwell, ui.save})
            QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
        QVERIFY(ui.startStop->isEnabled());
        // The sweep's own tab and the plots stay in reach.
        QVERIFY(bench.view().ui->sweepTab->isEnabled());
        QVERIFY(bench.view().ui->plotsTab->isEnabled());

        if (end == "stopped")
            click_start_stop(bench);
        else
            for (int turn = 0; sweep->running() && turn < 100; ++turn) timer->fire();
        QVERIFY(!sweep->running());

        // Disconnected by the lost link, the sweep panel waits for a new connection.
        QCOMPARE(ui.start->isEnabled(), end != "link lost");
        QCOMPARE(ui.startStop->isEnabled(), end != "link lost");
        QCOMPARE(ui.startStop->text(), QStringLiteral("Start"));
        // The rows taken can be saved, whatever ended the sweep.
        QVERIFY(ui.results->rowCount() > 0);
        QVERIFY(ui.save->isEnabled());
        for (QWidget* page : {bench.view().ui->remoteAccessTab, bench.view().ui->calibrationTab,
                              bench.view().ui->controlsTab, bench.view().ui->xmuInfoTab})
            QVERIFY2(page->isEnabled(), qPrintable(page->objectName()));
        if (end == "link lost") {
            // Disconnected: the connection panel alone can be used, to connect again.
            QCOMPARE(enabled_controls(bench), QStringList{"connect"});
        } else {
            QCOMPARE(enabled_controls(bench), all);
        }
    }

    // A link lost in the middle: the point under way failed, RF off on the generator still
    // reachable, the lost link found and the operator told in red.
    void lostLinkEndsTheSweepWithRfOff() {
        GuiBench bench;
        bench.close_link_at("if-host", "SOUR1:FREQ:CW", 3);
        QVERIFY(start_with(bench, Setup{}));
        auto* sweep = sweep_controller(bench);
        bench.clear_record();
        click_start_stop(bench);
        QTRY_VERIFY_WITH_TIMEOUT(!sweep->running(), 30000);

        QCOMPARE(verdicts(sweep->records()), (QStringList{"applied", "applied", "failed"}));
        const QString message = bench.message();
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QVERIFY2(message.startsWith(QStringLiteral("*Sweep stopped: IF generator if-host:")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("closed the link at SOUR1:FREQ:CW")),
                 qPrintable(message));
        QVERIFY2(message.endsWith(QStringLiteral("RF switched off on the LO generator (read back); "
                                                 "the IF generator could not be reached, RF "
                                                 "state unknown")),
                 qPrintable(message));
        const auto lo_rf = sent_with_prefix(bench, "lo-host: OUTP:STAT ");
        QVERIFY(!lo_rf.empty());
        QCOMPARE(lo_rf.back(), std::string("lo-host: OUTP:STAT 0"));
        QVERIFY(!bench.view().is_connected());
        Ui::Sweep& ui = panel(bench);
        QCOMPARE(ui.results->rowCount(), 3);
        QCOMPARE(ui.results->item(2, 2)->text(), QStringLiteral("failed"));
        QVERIFY(ui.results->item(2, 6)->text().contains("closed the link"));
        // What was done is kept: the two applied points can be saved and are plotted.
        QCOMPARE(bench.view().sweep_plot().curves.at(0).points.size(), std::size_t(2));
    }

    // A sweep that cannot be made is refused before anything is sent.
    // The empty fields show examples that cannot pass for values.
    void emptyFieldsShowPlainExamples() {
        GuiBench bench;
        QVERIFY(bench.start());
        Ui::Sweep& ui = panel(bench);
        for (QLineEdit* field :
             {static_cast<QLineEdit*>(ui.start), static_cast<QLineEdit*>(ui.stop),
              static_cast<QLineEdit*>(ui.step), static_cast<QLineEdit*>(ui.level)}) {
            QVERIFY(field->text().isEmpty());
            QVERIFY2(field->placeholderText().startsWith(QStringLiteral("e.g. ")),
                     qPrintable(field->objectName() + ": " + field->placeholderText()));
        }
    }

    // The one of Step and Points not chosen shows what the range and the other make.
    void stepAndPointsFollowTheRange_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("step");  // empty: by points
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("shown");  // the other field
        QTest::newRow("step lands on the stop") << "24 GHz"
                                                << "28.5 GHz"
                                                << "0.5 GHz" << 0 << "10";
        QTest::newRow("step short of the stop") << "24 GHz"
                                                << "28.6 GHz"
                                                << "250 MHz" << 0 << "19";
        QTest::newRow("downwards") << "28.5 GHz"
                                   << "24 GHz"
                                   << "1.5 GHz" << 0 << "4";
        QTest::newRow("by points") << "24 GHz"
                                   << "28.5 GHz"
                                   << "" << 10 << "500 MHz";
        QTest::newRow("by points, uneven") << "20 GHz"
                                           << "21 GHz"
                                           << "" << 4 << "333.333333 MHz";
    }

    void stepAndPointsFollowTheRange() {
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, step);
        QFETCH(int, points);
        QFETCH(QString, shown);
        GuiBench bench;
        QVERIFY(bench.start_connected());
        bench.view().set_tab_index(to_int(Tabs::SWEEP));
        Ui::Sweep& ui = panel(bench);
        if (step.isEmpty()) {
            ui.byPoints->click();
            ui.points->setValue(points);
        } else {
            ui.byStep->click();
            type(ui.step, step);
        }
        type(ui.start, start);
        type(ui.stop, stop);
        QCOMPARE(step.isEmpty() ? ui.step->text() : ui.points->text(), shown);
        // And the other way round when the other is chosen.
        if (step.isEmpty()) {
            ui.byStep->click();
            QCOMPARE(ui.points->value(), points);
        }
    }

    // The band list names each band with its range; the band chosen is its name.
    void bandListShowsEachRange() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        QComboBox* band = panel(bench).band;
        QTRY_VERIFY(band->count() > 1);
        QCOMPARE(band->itemText(0), QStringLiteral("Auto"));
        QCOMPARE(band->itemText(2), QStringLiteral("2"));
        QCOMPARE(band->itemData(2, widgets::kBandLabelRole).toString(),
                 QStringLiteral("2 (24 GHz \u2013 28.5 GHz)"));
        band->setCurrentIndex(2);
        QCOMPARE(bench.view().sweep_panel()->band(), QStringLiteral("2"));
        // Output Control's band selector lists the same.
        auto* output_band =
            bench.view().ui->outputSettings->findChild<QWidget*>("band")->findChild<QComboBox*>(
                "combo");
        const int index = output_band->findText(QStringLiteral("6"));
        QVERIFY(index > 0);
        QCOMPARE(output_band->itemData(index, widgets::kBandLabelRole).toString(),
                 QStringLiteral("6 (40 GHz \u2013 45 GHz)"));
    }

    // A refused point's message can be read whole: its column is as wide as the text, and the
    // cell's tool tip holds it.
    void messageColumnHoldsTheWholeMessage() {
        GuiBench bench;
        Setup setup;  // 29 and 29.5 GHz lie above band 2
        QVERIFY(start_with(bench, setup));
        bench.view().show();
        click_start_stop(bench);
        QTRY_VERIFY(!sweep_controller(bench)->running());
        QTableWidget* results = panel(bench).results;
        QTableWidgetItem* last = results->item(results->rowCount() - 1, 6);
        QVERIFY(last);
        QVERIFY(last->text().startsWith(QStringLiteral("Output frequency must be")));
        QCOMPARE(last->toolTip(), last->text());
        QVERIFY(results->columnWidth(6) >= results->fontMetrics().horizontalAdvance(last->text()));
    }

    // The progress text reads on the bar's track as well as on the filled part.
    void progressTextStandsOutOfTheBar() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        bench.view().set_tab_index(to_int(Tabs::SWEEP));
        widgets::Sweep* sweep = bench.view().sweep_panel();
        QProgressBar* bar = panel(bench).progress;
        for (int done : {0, 10}) {
            sweep->set_progress(done, 10);
            const QImage picture = bar->grab().toImage();
            // The text's lightness against the track's (or the chunk's) around it.
            int lightest = 0, darkest = 255;
            const QRect middle(picture.width() / 2 - 20, picture.height() / 4, 40,
                               picture.height() / 2);
            for (int y = middle.top(); y <= middle.bottom(); ++y)
                for (int x = middle.left(); x <= middle.right(); ++x) {
                    const int lightness = QColor(picture.pixel(x, y)).lightness();
                    lightest = std::max(lightest, lightness);
                    darkest = std::min(darkest, lightness);
                }
            QVERIFY2(
                lightest - darkest > 100,
                qPrintable(
                    QStringLiteral("%1 of 10: %2 to %3").arg(done).arg(darkest).arg(lightest)));
        }
    }

    void badSweepIsRefusedInRed_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused");
        QTest::newRow("start not a frequency") << "27 Gz"
                                               << "0.5 GHz"
                                               << "*Enter valid start frequency"
                                               << "start";
        QTest::newRow("step empty") << "27 GHz"
                                    << ""
                                    << "*Enter valid step"
                                    << "step";
        QTest::newRow("step zero") << "27 GHz"
                                   << "0 Hz"
                                   << "*The step must be above 0 Hz"
                                   << "";
        QTest::newRow("too many points") << "27 GHz"
                                         << "1 kHz"
                                         << "*A sweep takes at most 100000 points"
                                         << "";
    }

    void badSweepIsRefusedInRed() {
        QFETCH(QString, start);
        QFETCH(QString, step);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        GuiBench bench;
        Setup setup;
        setup.start = start;
        setup.step = step;
        QVERIFY(start_with(bench, setup));
        auto* sweep = sweep_controller(bench);
        bench.clear_record();
        click_start_stop(bench);
        QVERIFY(!sweep->running());
        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        if (!focused.isEmpty()) QCOMPARE(bench.focused(), focused);
        QVERIFY(bench.sent().empty());
        QCOMPARE(enabled_controls(bench).size(), 9);
        if (focused.isEmpty()) return;
        // A message about a field stays while the field does not read, and goes once it does.
        auto* field = bench.view().sweep_panel()->findChild<QLineEdit*>(focused);
        QVERIFY(field);
        field->clear();
        QTest::keyClicks(field, QStringLiteral("x"));
        QCOMPARE(bench.message(), message);
        field->clear();
        QTest::keyClicks(field, QStringLiteral("28 GHz"));
        QCOMPARE(bench.message(), QString());
    }
};

QTEST_MAIN(SweepTest)
#include "sweep_test.moc"
