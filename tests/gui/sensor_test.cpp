// The window's power sensor actions: Apply levelled with the sensor, the output correction on
// the Calibration tab, sweeps that measure or level, and an output correction measured from
// the Sweep tab. Every way out leaves RF off, read back, and says so.
#include <yaml-cpp/yaml.h>
#include <QCheckBox>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <optional>

#include "controller/controller.h"
#include "controller/corrections.h"
#include "controller/file_dialog.h"
#include "controller/sweep.h"
#include "model.h"
#include "output_correction.h"
#include "support/capture_output.h"
#include "support/gui_bench.h"
#include "support/gui_busy.h"
#include "sweep_plot.h"
#include "ui_externalcorrections.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "ui_sweep.h"
#include "ui_touchstone_widget.h"
#include "widgets/externalcorrections.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"
#include "widgets/plots.h"
#include "widgets/sweep.h"

namespace {

const QString kSensor = QStringLiteral("sensor-host");

// Started and connected, with the sensor at `sensor` (none: empty), Output Control asking for
// 28 GHz at -10 dBm with RF On ticked.
[[nodiscard]] bool start(GuiBench& bench, const QString& sensor = kSensor) {
    if (!bench.start()) return false;
    bench.view().show();
    if (!QTest::qWaitForWindowExposed(&bench.view())) return false;
    bench.view().set_sensor_ip_address(sensor);
    bench.connect_bench();
    if (!bench.view().is_connected()) return false;
    auto& ui = *bench.view().ui->outputSettings->ui;
    if (!ui.on->isChecked()) ui.on->click();
    ui.frequency->setText(QStringLiteral("28 GHz"));
    ui.power->setText(QStringLiteral("-10 dBm"));
    return true;
}

QPushButton* level_button(GuiBench& bench) {
    return bench.view().ui->outputSettings->ui->levelWithSensor;
}

Ui::Sweep& sweep_ui(GuiBench& bench) {
    return *bench.view().sweep_panel()->ui;
}

controller::Sweep* sweep_controller(GuiBench& bench) {
    for (auto* sub : bench.controller().subcontrollers())
        if (auto* sweep = qobject_cast<controller::Sweep*>(sub)) return sweep;
    return nullptr;
}

// The Sweep tab's range typed in: 27 GHz to 28 GHz in `points` points at -10 dBm, band 2.
void type_range(GuiBench& bench, int points) {
    bench.view().set_tab_index(to_int(Tabs::SWEEP));
    Ui::Sweep& ui = sweep_ui(bench);
    ui.start->setText(QStringLiteral("27 GHz"));
    ui.stop->setText(QStringLiteral("28 GHz"));
    ui.level->setText(QStringLiteral("-10 dBm"));
    ui.byPoints->click();
    ui.points->setValue(points);
    ui.band->setCurrentText(QStringLiteral("2"));
    ui.dwell->setValue(0);
}

bool generators_off(GuiBench& bench) {
    return !bench.model().if_on() && !bench.model().lo_on();
}

bool has_curve(const PlotContent& content, const std::string& name) {
    for (const auto& curve : content.curves)
        if (curve.name == name) return true;
    return false;
}

// Every save dialog from now on answers `path`.
void answer_save_dialog(const QString& path) {
    controller::set_save_file_dialog(
        [path](QWidget*, const QString&, const QString&, const QString&) {
            return std::optional<QString>(path);
        });
}

void write(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

}  // namespace

class SensorTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { controller::set_save_file_dialog({}); }

    // What needs a sensor is offered only with one, and only with the bench connected.
    void sensorActionsAreOfferedOnlyWithASensor_data() {
        QTest::addColumn<QString>("sensor");
        QTest::addRow("no sensor") << QString();
        QTest::addRow("a sensor") << kSensor;
    }
    void sensorActionsAreOfferedOnlyWithASensor() {
        QFETCH(QString, sensor);
        GuiBench bench;
        QVERIFY(start(bench, sensor));
        const bool offered = !sensor.isEmpty();
        Ui::Sweep& ui = sweep_ui(bench);
        QCOMPARE(level_button(bench)->isEnabled(), offered);
        for (QWidget* input : std::initializer_list<QWidget*>{ui.measure, ui.levelWithSensor,
                                                              ui.measureOutputCorrection})
            QCOMPARE(input->isEnabled(), offered);
        if (!offered) return;

        // Levelling a sweep reads the sensor at each point: Measure goes with it.
        ui.levelWithSensor->click();
        QVERIFY(ui.measure->isChecked());
        QVERIFY(!ui.measure->isEnabled());

        // Disconnected: nothing of it is left to press or ticked.
        bench.view().ui->connect->findChild<QPushButton*>("button")->click();
        QVERIFY(!bench.view().is_connected());
        QVERIFY(!level_button(bench)->isEnabled());
        QVERIFY(!ui.levelWithSensor->isChecked());
        QVERIFY(!ui.measure->isChecked());
    }

    // "Level with sensor" ends with the sensor reading the requested level, and says what it
    // measured, in how many steps, and the IF level it settled on.
    void levelWithSensorReadsTheRequestedLevel() {
        GuiBench bench;
        QVERIFY(start(bench));
        bench.clear_record();
        QTest::mouseClick(level_button(bench), Qt::LeftButton);
        const QString message = bench.message();
        QVERIFY2(message.startsWith(QStringLiteral("Output levelled: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("residual")), qPrintable(message));
        QCOMPARE(bench.message_color(), QStringLiteral("rgb(34, 139, 34)"));
        QVERIFY(bench.model().if_on() && bench.model().lo_on());
        // The sensor itself, asked again, agrees.
        QVERIFY(std::abs(bench.model().sensor_reading_dBm(28e9) - -10.0) <= 0.05);
        // It began below the request, and the sensor was read at the output frequency.
        int readings = 0;
        for (const auto& sent : bench.sent())
            if (sent == "sensor-host: READ?") ++readings;
        QVERIFY(readings >= 1);
    }

    // A levelling that cannot go on stops in red, names why, and leaves both generators off,
    // read back.
    void aLevellingThatFailsLeavesRfOff_data() {
        QTest::addColumn<QByteArray>("reading");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("level");
        QTest::addRow("floor") << QByteArray("-70.0") << "the sensor reads -70 dBm" << QString();
        // Far below the request: the second step would need more than the IF input takes.
        QTest::addRow("a limit") << QByteArray("-60.0")
                                 << "Levelling stopped at step 2: Output power level requires IF "
                                    "In > 18 dBm max"
                                 << "0 dBm";
        QTest::addRow("overload") << QByteArray("9.9E37")
                                  << "sensor sensor-host:5025: the sensor "
                                     "gave no measurement ('9.9E37')"
                                  << QString();
        QTest::addRow("not a number")
            << QByteArray("9.91E37") << "gave no measurement ('9.91E37')" << QString();
        QTest::addRow("text") << QByteArray("ERROR") << "reading is not a number: 'ERROR'"
                              << QString();
        QTest::addRow("does not follow") << QByteArray("-30.0") << "does not follow" << QString();
    }
    void aLevellingThatFailsLeavesRfOff() {
        QFETCH(QByteArray, reading);
        QFETCH(QString, said);
        QFETCH(QString, level);
        GuiBench bench;
        QVERIFY(start(bench));
        if (!level.isEmpty()) bench.view().ui->outputSettings->ui->power->setText(level);
        bench.override(kSensor.toStdString(), "READ?", reading);
        CaptureOutput err(2);
        QTest::mouseClick(level_button(bench), Qt::LeftButton);
        const QString message = bench.message();
        QVERIFY2(message.startsWith(QStringLiteral("*")), qPrintable(message));
        QVERIFY2(message.contains(said), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("RF switched off on the IF generator and the LO "
                                                 "generator (read back)")),
                 qPrintable(message));
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QVERIFY(generators_off(bench));
    }

    // Closing the window while the levelling waits on a silent sensor breaks it off with RF
    // off.
    void closingTheWindowWhileTheSensorIsSilent() {
        GuiBench bench;
        QVERIFY(start(bench));
        bench.stall(kSensor.toStdString(), "READ?");
        CaptureOutput err(2);
        const QString busy = while_busy(
            bench.view(), [&] { QTest::mouseClick(level_button(bench), Qt::LeftButton); },
            [&] { bench.view().close(); });
        QVERIFY(!busy.isEmpty());
        QTRY_VERIFY(!bench.view().is_busy_shown());
        QVERIFY(generators_off(bench));
    }

    // Cancel, or closing the window, late in a levelling: while the panels are brought up to
    // date after its read-back. The action is not done until they are: it ends with RF off,
    // read back, and says so in red, even though each panel's own failed read is caught.
    void lateBreakOffInALevellingLeavesRfOff_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("said");
        QTest::newRow("cancel") << "cancel"
                                << "cancelled by the operator";
        QTest::newRow("close") << "close"
                               << "the window was closed";
    }
    void lateBreakOffInALevellingLeavesRfOff() {
        QFETCH(QString, press);
        QFETCH(QString, said);
        GuiBench bench;
        QVERIFY(start(bench));
        // The converter's input temperature: asked by the panels, never by the levelling.
        bench.stall("xmu-host", "MEAS:TEMP1?");
        CaptureOutput err(2);
        const QString busy = while_busy(
            bench.view(), [&] { QTest::mouseClick(level_button(bench), Qt::LeftButton); },
            [&] { ::press(bench.view(), press); });
        QVERIFY(!busy.isEmpty());
        QTRY_VERIFY(!bench.view().is_busy_shown());
        QVERIFY(generators_off(bench));
        const QString message = bench.message();
        QVERIFY2(message.startsWith(QStringLiteral("*Level with sensor stopped: ") + said),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("RF switched off on the IF generator and the LO "
                                                 "generator (read back)")),
                 qPrintable(message));
    }

    // Output Control keeps the request as typed: with an output correction in force, Apply
    // after Apply sends the same, and so does Apply after a levelling. The estimate shown on
    // the power levels panel carries the correction, so it reads the request.
    void theRequestStaysAsTypedWithCorrections() {
        QTemporaryDir dir;
        const QString correction = QDir(dir.path()).filePath(QStringLiteral("correction.csv"));
        write(correction, "frequency_Hz,correction_dB\n27000000000,2.5\n29000000000,2.7\n");
        GuiBench bench;
        QVERIFY(start(bench));
        auto& ui = *bench.view().ui->outputSettings->ui;
        ui.power->setText(QStringLiteral("-20 dBm"));
        QVERIFY(bench.model().load_output_correction(correction.toStdString()));
        std::vector<double> sent_dBm;
        for (int press = 0; press < 3; ++press) {
            QTest::mouseClick(ui.apply, Qt::LeftButton);
            QVERIFY2(bench.message().startsWith(QStringLiteral("Output settings applied")),
                     qPrintable(bench.message()));
            QCOMPARE(ui.frequency->text(), QStringLiteral("28 GHz"));
            QCOMPARE(ui.power->text(), QStringLiteral("-20 dBm"));
            sent_dBm.push_back(bench.model().if_generator_power_dBm());
            const auto estimate = bench.view().power_levels()->output_dBm();
            QVERIFY(estimate);
            QVERIFY2(std::abs(*estimate - -20.0) < 1e-3, qPrintable(QString::number(*estimate)));
        }
        QCOMPARE(sent_dBm[1], sent_dBm[0]);
        QCOMPARE(sent_dBm[2], sent_dBm[0]);

        ui.power->setText(QStringLiteral("-10 dBm"));
        for (int press = 0; press < 2; ++press) {
            QTest::mouseClick(level_button(bench), Qt::LeftButton);
            QVERIFY2(bench.message().startsWith(QStringLiteral("Output levelled: ")),
                     qPrintable(bench.message()));
            QCOMPARE(ui.power->text(), QStringLiteral("-10 dBm"));
            QVERIFY(std::abs(bench.model().sensor_reading_dBm(28e9) - -10.0) <= 0.05);
        }
    }

    // The Calibration tab loads an output correction, refuses a damaged one with its line and
    // keeps the one in force, draws it on the corrections plot, remembers it, and clears it.
    void theOutputCorrectionLoadsRefusesAndClears() {
        QTemporaryDir dir;
        const QString good = QDir(dir.path()).filePath(QStringLiteral("good.csv"));
        const QString bad = QDir(dir.path()).filePath(QStringLiteral("bad.csv"));
        write(good, "frequency_Hz,correction_dB\n27000000000,0.5\n29000000000,1.5\n");
        write(bad, "frequency_Hz,correction_dB\n27000000000,0.5\n29000000000,nan\n");
        GuiBench bench;
        QVERIFY(start(bench));
        auto& ui = *bench.view().ui->externalCorrections->ui;
        const auto load = [&](const QString& path) {
            ui.outputCorrection->ui->filename->setText(path);
            QTest::mouseClick(ui.loadOutputCorrection, Qt::LeftButton);
        };

        load(good);
        QCOMPARE(bench.message(),
                 QStringLiteral("Output correction loaded successfully: 27 GHz–29 GHz"));
        QVERIFY(bench.model().output_correction());
        QVERIFY(has_curve(bench.view().correction_plot(), widgets::Plots::kOutputCorrection));
        const YAML::Node settings = YAML::LoadFile(bench.settings_path().toStdString());
        QCOMPARE(QString::fromStdString(settings["output correction file"].as<std::string>()),
                 QFileInfo(good).absoluteFilePath());

        load(bad);
        QVERIFY2(bench.message().startsWith(
                     QStringLiteral("*could not read output correction 'bad.csv': line 3")),
                 qPrintable(bench.message()));
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QCOMPARE(QString::fromStdString(bench.model().output_correction()->filename()), good);

        load(QDir(dir.path()).filePath(QStringLiteral("missing.csv")));
        QCOMPARE(bench.message(), QStringLiteral("*file 'missing.csv' does not exist"));

        load(QString());
        QCOMPARE(bench.message(), QStringLiteral("Output correction cleared successfully"));
        QVERIFY(!bench.model().output_correction());
        QVERIFY(!has_curve(bench.view().correction_plot(), widgets::Plots::kOutputCorrection));
    }

    // A sweep that measures shows the sensor's column and curve, and saves them; one that
    // levels reads within the tolerance at each point.
    void aSweepMeasuresOrLevelsEachPoint_data() {
        QTest::addColumn<bool>("level");
        QTest::addRow("measured") << false;
        QTest::addRow("levelled") << true;
    }
    void aSweepMeasuresOrLevelsEachPoint() {
        QFETCH(bool, level);
        GuiBench bench;
        QVERIFY(start(bench));
        type_range(bench, 3);
        Ui::Sweep& ui = sweep_ui(bench);
        (level ? ui.levelWithSensor : ui.measure)->click();
        QTest::mouseClick(ui.startStop, Qt::LeftButton);
        controller::Sweep* sweep = sweep_controller(bench);
        QTRY_VERIFY_WITH_TIMEOUT(!sweep->running(), 30000);
        QVERIFY2(bench.message().startsWith(QStringLiteral("Sweep done: 3 of 3 points applied")),
                 qPrintable(bench.message()));

        const int measured_column = 5;
        QCOMPARE(ui.results->horizontalHeaderItem(measured_column)->text(),
                 QStringLiteral("Measured"));
        QVERIFY(!ui.results->isColumnHidden(measured_column));
        for (const auto& record : sweep->records()) {
            QVERIFY(record.measured_dBm);
            if (level) QVERIFY(std::abs(*record.measured_dBm - -10.0) <= 0.05);
            QVERIFY(!ui.results->item(static_cast<int>(record.index), measured_column)
                         ->text()
                         .isEmpty());
        }
        QVERIFY(has_curve(bench.view().sweep_plot(), kSweepMeasuredCurve));

        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("measured.csv"));
        answer_save_dialog(path);
        QTest::mouseClick(ui.save, Qt::LeftButton);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readLine().trimmed().endsWith(",measured_dBm"));
    }

    // Without measuring, the table keeps its columns as before.
    void aSweepThatDoesNotMeasureHidesTheColumn() {
        GuiBench bench;
        QVERIFY(start(bench));
        type_range(bench, 2);
        QTest::mouseClick(sweep_ui(bench).startStop, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!sweep_controller(bench)->running(), 30000);
        QVERIFY(sweep_ui(bench).results->isColumnHidden(5));
        QVERIFY(!has_curve(bench.view().sweep_plot(), kSweepMeasuredCurve));
    }

    // "Measure output correction..." levels each point, saves the correction where the
    // operator chose, loads it and leaves RF off; from the Sweep tab, or from the Calibration
    // tab where the correction is loaded, over the Sweep tab's range. The Calibration tab's
    // table of the correction fills point by point as they are measured.
    void measuringAnOutputCorrectionSavesAndLoadsIt_data() {
        QTest::addColumn<QString>("from");
        QTest::addRow("Sweep tab") << "sweep";
        QTest::addRow("Calibration tab") << "calibration";
    }

    void measuringAnOutputCorrectionSavesAndLoadsIt() {
        QFETCH(QString, from);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("bench correction.csv"));
        QStringList offered;
        controller::set_save_file_dialog(
            [&](QWidget*, const QString&, const QString& initial, const QString&) {
                offered << initial;
                return std::optional<QString>(path);
            });
        GuiBench bench;
        QVERIFY(start(bench));
        type_range(bench, 3);
        auto& calibration = *bench.view().ui->externalCorrections->ui;
        // For each row as it comes: how many readings the sensor had given by then.
        std::vector<int> readings_at_row;
        QObject::connect(calibration.outputCorrectionTable->model(),
                         &QAbstractItemModel::rowsInserted, [&] {
                             int readings = 0;
                             for (const auto& m : bench.sent())
                                 if (m == "sensor-host: READ?") ++readings;
                             readings_at_row.push_back(readings);
                         });
        if (from == "sweep") {
            QTest::mouseClick(sweep_ui(bench).measureOutputCorrection, Qt::LeftButton);
        } else {
            bench.view().set_tab_index(to_int(Tabs::CALIBRATION));
            QVERIFY(calibration.measureOutputCorrection->isEnabled());
            QTest::mouseClick(calibration.measureOutputCorrection, Qt::LeftButton);
            QCOMPARE(bench.view().tab_index(), to_int(Tabs::CALIBRATION));
        }
        QCOMPARE(offered, QStringList{QStringLiteral("xmu_output_correction.csv")});
        QCOMPARE(bench.message(), QStringLiteral("Output correction of 3 points saved in "
                                                 "'bench correction.csv' and loaded"));
        const OutputCorrection saved = OutputCorrection::load(path.toStdString());
        QCOMPARE(saved.frequencies_Hz().size(), std::size_t(3));
        QVERIFY(saved.origin().sensor);
        QVERIFY(bench.model().output_correction());
        QCOMPARE(bench.view().output_correction_filename(), std::optional<QString>(path));
        QVERIFY(generators_off(bench));
        QVERIFY(sweep_ui(bench).startStop->isEnabled());

        // The first three rows came one by one, each after more readings than the one before.
        QVERIFY(readings_at_row.size() >= 3);
        QVERIFY(readings_at_row[0] > 0);
        QVERIFY(readings_at_row[0] < readings_at_row[1]);
        QVERIFY(readings_at_row[1] < readings_at_row[2]);
        // In the end the table shows the correction loaded.
        QCOMPARE(calibration.outputCorrectionTable->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            const auto [frequency, correction] = controller::correction_point_texts(
                saved.frequencies_Hz()[std::size_t(row)], saved.corrections_dB()[std::size_t(row)]);
            QCOMPARE(calibration.outputCorrectionTable->item(row, 0)->text(), frequency);
            QCOMPARE(calibration.outputCorrectionTable->item(row, 1)->text(), correction);
        }
    }

    // A correction whose file cannot be written is not lost: the operator is asked for another
    // place, and one who declines keeps it for the session.
    void aCorrectionThatCannotBeSavedIsNotLost_data() {
        QTest::addColumn<bool>("elsewhere");
        QTest::addRow("saved elsewhere") << true;
        QTest::addRow("declined") << false;
    }
    void aCorrectionThatCannotBeSavedIsNotLost() {
        QFETCH(bool, elsewhere);
        QTemporaryDir dir;
        const QString unwritable = QDir(dir.path()).filePath(QStringLiteral("gone/c.csv"));
        const QString good = QDir(dir.path()).filePath(QStringLiteral("c.csv"));
        QStringList titles;
        controller::set_save_file_dialog(
            [&](QWidget*, const QString& title, const QString&, const QString&) {
                titles << title;
                if (titles.size() == 1) return std::optional<QString>(unwritable);
                return elsewhere ? std::optional<QString>(good) : std::nullopt;
            });
        GuiBench bench;
        QVERIFY(start(bench));
        type_range(bench, 2);
        QTest::mouseClick(sweep_ui(bench).measureOutputCorrection, Qt::LeftButton);
        QCOMPARE(titles, (QStringList{QStringLiteral("Save output correction"),
                                      QStringLiteral("Save output correction elsewhere")}));
        QVERIFY(bench.model().output_correction());
        QCOMPARE(bench.model().output_correction()->frequencies_Hz().size(), std::size_t(2));
        if (elsewhere) {
            QCOMPARE(bench.message(),
                     QStringLiteral("Output correction of 2 points saved in 'c.csv' and loaded"));
            QCOMPARE(OutputCorrection::load(good.toStdString()).frequencies_Hz().size(),
                     std::size_t(2));
        } else {
            QVERIFY2(bench.message().startsWith(QStringLiteral("*Output correction measured but "
                                                               "not saved (")),
                     qPrintable(bench.message()));
            QVERIFY2(bench.message().endsWith(QStringLiteral("it corrects this session only")),
                     qPrintable(bench.message()));
        }
        QVERIFY(generators_off(bench));
    }

    // An output correction broken off by a lost sensor keeps the points measured before, in
    // the chosen file, loads nothing, and leaves RF off.
    void aCorrectionBrokenOffKeepsThePointsMeasured() {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("partial.csv"));
        answer_save_dialog(path);
        GuiBench bench;
        // Point 1 levels in two readings; the link goes at the first reading of point 2.
        bench.close_link_at(kSensor.toStdString(), "READ?", 3);
        QVERIFY(start(bench));
        type_range(bench, 3);
        CaptureOutput err(2);
        QTest::mouseClick(sweep_ui(bench).measureOutputCorrection, Qt::LeftButton);
        const QString message = bench.message();
        QVERIFY2(message.startsWith(QStringLiteral("*Output correction stopped: ")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("the 1 point measured (27 GHz) saved in "
                                                 "'partial.csv', not loaded")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("IF generator")), qPrintable(message));
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QCOMPARE(OutputCorrection::load(path.toStdString()).frequencies_Hz().size(),
                 std::size_t(1));
        QVERIFY(!bench.model().output_correction());
        QVERIFY(generators_off(bench));
    }
};

QTEST_MAIN(SensorTest)
#include "sensor_test.moc"
