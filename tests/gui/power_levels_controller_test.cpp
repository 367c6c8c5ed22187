// The level chain of the power levels panel: generator levels, cable losses, converter gain and
// the output level, with the light-red mark on a missing or zero loss or gain.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "controller/controller.h"
#include "controller/power_levels.h"
#include "model.h"
#include "number_text.h"
#include "simulated/parameters.h"
#include "support/bench_data.h"
#include "support/capture_output.h"
#include "support/gui_bench.h"
#include "ui_externalcorrections.h"
#include "ui_mainwindow.h"
#include "ui_powerlevels.h"
#include "ui_touchstone_widget.h"
#include "units/touchstone_widget.h"
#include "widgets/externalcorrections.h"
#include "widgets/mainwindow.h"
#include "widgets/powerlevels.h"

// Checks how the power levels panel shows the level chain from generator levels through cable
// losses and converter gain to the output level, and which loss and gain fields get the light-red
// mark. Every test builds a GuiBench, and start() prepares the converter's factory gain data,
// connects and sets band, frequencies and generator levels. The data-driven test may also load
// flat Touchstone corrections into the model. Then the controller pushes the model into the view,
// and the test reads the panel getters, rounded by nano(), and the marks collected by marked().
// The metatype declaration lets QTest columns and QFETCH carry std::optional<double>.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// The panel holds the exact numbers of the chain; the cases are written to a nanodecibel.
std::optional<double> nano(std::optional<double> value) {
    // An empty value passes through unchanged, so an expected "none" compares equal to an empty
    // field.
    if (!value) return value;
    // Rounds to the nearest 1e-9 so sums such as 10 + (-2.5) that land a few ulps off still
    // compare equal to 7.5.
    return std::round(*value * 1e9) / 1e9;
}

// The four fields that can carry the mark, listed in the order kAllFields has them, because
// marked() reports in that order.
const QStringList kLossAndGainFields{"loInCableLoss", "ifInCableLoss", "xmuGain",
                                     "outputCableLoss"};
// Every line edit of the panel, used both to collect marks and to check that a failed or
// disconnected state empties them all.
const QStringList kAllFields{"loInPower",
                             "loPower",
                             "loInCableLoss",
                             "ifInPower",
                             "ifPower",
                             "ifInCableLoss",
                             "ifInPowerOutputCalculation",
                             "outputPower",
                             "xmuGain",
                             "outputCableLoss"};

QLineEdit* field(GuiBench& bench, const QString& name) {
    // Looks the edit up by object name inside the panel widget, so the names in the lists above
    // must match the form's object names.
    return bench.view().ui->powerLevels->findChild<QLineEdit*>(name);
}

QStringList marked(GuiBench& bench) {
    QStringList names;
    for (const QString& name : kAllFields) {
        const QString sheet = field(bench, name)->styleSheet();
        // A field with no style sheet is unmarked and left out.
        if (sheet.isEmpty()) continue;
        // The light-red sheet is reported as the bare name. Any other sheet is appended in
        // brackets, so an unexpected style makes the list comparison fail with the style visible.
        if (sheet == QLatin1String(controller::PowerLevels::LIGHT_RED_BACKGROUND))
            names << name;
        else
            names << name + " (" + sheet + ")";
    }
    return names;
}

}  // namespace

class PowerLevelsControllerTest : public QObject {
    Q_OBJECT

  private:
    // Connected with the given gain in the factory data; the bench set to BAND1, "Low",
    // LO 9 GHz and IF 4 GHz (output 22 GHz), the generators at the given levels.
    // False when the bench did not connect; the caller's QVERIFY stops the test.
    [[nodiscard]] static bool start(GuiBench& bench, std::optional<double> gain_dB, double lo_dBm,
                                    double if_dBm) {
        // The factory data is set before the bench starts and connects. An empty gain gives data
        // without a gain for this setup.
        simulated::xmu_parameters().factory_cal = factory_data_with_gain(gain_dB);
        if (!bench.start()) return false;
        bench.connect_bench();
        // connect_bench() is followed by a check of the view's own state, since connecting can
        // fail without start() failing.
        if (!bench.view().is_connected()) return false;
        Model& model = bench.model();
        model.set_xmu_band("BAND1");
        model.set_xmu_gain_state("LO");
        model.set_lo_frequency_Hz(9e9);
        model.set_if_frequency_Hz(4e9);
        model.lo_instr()->set_power_dBm(lo_dBm);
        model.if_instr()->set_power_dBm(if_dBm);
        return true;
    }

  private slots:
    void levelChain_data() {
        QTest::addColumn<std::optional<double>>("gain_dB");  // in the factory data
        QTest::addColumn<double>("lo_dBm");                  // the generators' own levels
        QTest::addColumn<double>("if_dBm");
        QTest::addColumn<std::optional<double>>("lo_s21_dB");  // the cables
        QTest::addColumn<std::optional<double>>("if_s21_dB");
        QTest::addColumn<std::optional<double>>("out_s21_dB");
        // shown: LO In, LO loss, IF In, IF loss, XMU gain, output loss, output
        QTest::addColumn<std::optional<double>>("lo_in");
        QTest::addColumn<std::optional<double>>("lo_loss");
        QTest::addColumn<std::optional<double>>("if_in");
        QTest::addColumn<std::optional<double>>("if_loss");
        QTest::addColumn<std::optional<double>>("gain");
        QTest::addColumn<std::optional<double>>("out_loss");
        QTest::addColumn<std::optional<double>>("output");
        QTest::addColumn<QStringList>("marks");

        using V = std::optional<double>;
        // A default-constructed optional, used both for "no correction file" and for "field shown
        // empty".
        const V none;
        // With nothing loaded, LO In equals the LO level 6, and IF In and output equal the IF
        // level -10. All four loss and gain fields are empty and marked.
        QTest::newRow("no corrections")
            << none << 6.0 << -10.0 << none << none << none << V(6.0) << none << V(-10.0) << none
            << none << none << V(-10.0) << kLossAndGainFields;
        // An S21 of -2.5 dB shows as a loss of 2.5, so LO In is 10 - 2.5 = 7.5. Only the LO loss
        // loses its mark.
        QTest::newRow("LO cable") << none << 10.0 << -10.0 << V(-2.5) << none << none << V(7.5)
                                  << V(2.5) << V(-10.0) << none << none << none << V(-10.0)
                                  << QStringList{"ifInCableLoss", "xmuGain", "outputCableLoss"};
        // IF In is -10 - 1 = -11, and the output is -11 + 20 - 3 = 6. The LO cable stays the only
        // marked field.
        QTest::newRow("whole IF chain")
            << V(20.0) << 6.0 << -10.0 << none << V(-1.0) << V(-3.0) << V(6.0) << none << V(-11.0)
            << V(1.0) << V(20.0) << V(3.0) << V(6.0) << QStringList{"loInCableLoss"};
        // A loss or gain of exactly zero is marked like a missing one, but shown.
        QTest::newRow("zero loss and zero gain")
            << V(0.0) << 6.0 << -10.0 << V(0.0) << V(-1.0) << V(0.0) << V(6.0) << V(0.0) << V(-11.0)
            << V(1.0) << V(0.0) << V(0.0) << V(-11.0)
            << QStringList{"loInCableLoss", "xmuGain", "outputCableLoss"};
        // An amplifying cable shows a negative loss.
        QTest::newRow("cable with gain")
            << none << 6.0 << -10.0 << none << V(1.5) << none << V(6.0) << none << V(-8.5)
            << V(-1.5) << none << none << V(-8.5)
            << QStringList{"loInCableLoss", "xmuGain", "outputCableLoss"};
    }

    void levelChain() {
        QFETCH(std::optional<double>, gain_dB);
        QFETCH(double, lo_dBm);
        QFETCH(double, if_dBm);
        QFETCH(std::optional<double>, lo_s21_dB);
        QFETCH(std::optional<double>, if_s21_dB);
        QFETCH(std::optional<double>, out_s21_dB);
        QFETCH(std::optional<double>, lo_in);
        QFETCH(std::optional<double>, lo_loss);
        QFETCH(std::optional<double>, if_in);
        QFETCH(std::optional<double>, if_loss);
        QFETCH(std::optional<double>, gain);
        QFETCH(std::optional<double>, out_loss);
        QFETCH(std::optional<double>, output);
        QFETCH(QStringList, marks);

        GuiBench bench;
        QVERIFY(start(bench, gain_dB, lo_dBm, if_dBm));
        // The temporary directory holds the written .s2p files and is removed when the test ends,
        // after the model has loaded them.
        QTemporaryDir dir;
        Model& model = bench.model();
        // Each correction is loaded only when the row gives it, and a failed load stops the row at
        // once.
        if (lo_s21_dB)
            QVERIFY(model.load_lo_in_corrections(
                write_flat_s2p(dir.path(), "lo.s2p", *lo_s21_dB).toStdString()));
        if (if_s21_dB)
            QVERIFY(model.load_if_in_corrections(
                write_flat_s2p(dir.path(), "if.s2p", *if_s21_dB).toStdString()));
        if (out_s21_dB)
            QVERIFY(model.load_xmu_out_corrections(
                write_flat_s2p(dir.path(), "out.s2p", *out_s21_dB).toStdString()));
        // Corrections are loaded first and the view updated afterwards, so the panel reflects
        // every loaded file.
        bench.controller().update_view_from_model();

        widgets::PowerLevels& panel = *bench.view().power_levels();
        // The generator levels are compared as given. They come straight from the instruments, not
        // from the chain.
        QCOMPARE(nano(panel.lo_dBm()), std::optional<double>(lo_dBm));
        QCOMPARE(nano(panel.lo_in_cable_loss_dB()), lo_loss);
        QCOMPARE(nano(panel.lo_in_dBm()), lo_in);
        QCOMPARE(nano(panel.if_dBm()), std::optional<double>(if_dBm));
        QCOMPARE(nano(panel.if_in_cable_loss_dB()), if_loss);
        QCOMPARE(nano(panel.if_in_dBm()), if_in);
        // Both IF-In fields show the same level.
        QCOMPARE(field(bench, "ifInPowerOutputCalculation")->text(),
                 field(bench, "ifInPower")->text());
        QCOMPARE(nano(panel.xmu_gain_dB()), gain);
        QCOMPARE(nano(panel.output_cable_loss_dB()), out_loss);
        QCOMPARE(nano(panel.output_dBm()), output);
        // Checked last, after the values, so a wrong number is reported before a wrong mark.
        QCOMPARE(marked(bench), marks);
    }

    void loadingACorrectionRemovesItsMark() {
        GuiBench bench;
        QVERIFY(start(bench, std::nullopt, 6.0, -10.0));
        // The calibration tab is selected before the first update, as an operator would be on that
        // tab to load files.
        bench.view().set_tab_index(to_int(Tabs::CALIBRATION));
        bench.controller().update_view_from_model();
        // With no corrections and no gain, all four loss and gain fields start marked.
        QCOMPARE(marked(bench), kLossAndGainFields);

        QTemporaryDir dir;
        auto& chooser = *bench.view().ui->externalCorrections->ui->xmuCorrection;
        // Types the path into the chooser's edit, so loading goes through the button path rather
        // than the model call.
        QTest::keyClicks(chooser.ui->filename, write_flat_s2p(dir.path(), "out.s2p", -3.0));
        QTest::mouseClick(bench.view().ui->externalCorrections->ui->loadXMU, Qt::LeftButton);
        QCOMPARE(bench.message(), QStringLiteral("XMU corrections loaded successfully"));
        // Only the output cable loses its mark. Its -3 dB S21 shows as a 3 dB loss, so the output
        // drops from -10 to -13.
        QCOMPARE(marked(bench), (QStringList{"loInCableLoss", "ifInCableLoss", "xmuGain"}));
        QCOMPARE(bench.view().power_levels()->output_cable_loss_dB(), std::optional<double>(3.0));
        QCOMPARE(bench.view().power_levels()->output_dBm(), std::optional<double>(-13.0));

        // Cleared again: the mark is back.
        chooser.ui->filename->clear();
        QTest::mouseClick(bench.view().ui->externalCorrections->ui->loadXMU, Qt::LeftButton);
        QCOMPARE(bench.message(), QStringLiteral("XMU corrections cleared successfully"));
        QCOMPARE(marked(bench), kLossAndGainFields);
        QCOMPARE(bench.view().power_levels()->output_dBm(), std::optional<double>(-10.0));
    }

    void unknownGainShowsTheRestOfTheChain() {
        // Gain records exist for BAND1 only; the converter is switched to BAND2.
        GuiBench bench;
        QVERIFY(start(bench, 20.0, 6.0, -10.0));
        bench.controller().update_view_from_model();
        QCOMPARE(bench.view().power_levels()->xmu_gain_dB(), std::optional<double>(20.0));
        // Changing the band in the model alone does not refresh the panel, so the gain still reads
        // 20 until the next cycle.
        bench.model().set_xmu_band("BAND2");
        // The error is cleared first so the message check below sees only what this cycle
        // produces.
        bench.view().clear_error();
        bench.view().set_control_mode(Mode::IF_LO);  // an update cycle, as the operator starts it
        // The generators' levels are known; the gain is not, so neither is the output level.
        QCOMPARE(bench.view().power_levels()->if_dBm(), std::optional<double>(-10.0));
        QCOMPARE(bench.view().power_levels()->lo_dBm(), std::optional<double>(6.0));
        QCOMPARE(bench.view().power_levels()->xmu_gain_dB(), std::optional<double>());
        QCOMPARE(bench.view().power_levels()->output_dBm(), std::optional<double>());
        QCOMPARE(marked(bench), kLossAndGainFields);  // the gain among the missing
        // An unknown gain is not reported as an error; it only empties the gain and output and
        // marks the gain.
        QCOMPARE(bench.message(), QString());
    }

    void failedReadShowsThePanelUnknown() {
        GuiBench bench;
        // The converter answers its temperature with something that is not a number.
        bench.override("xmu-host", "MEAS:TEMP3?", QByteArray("hot"));
        QVERIFY(start(bench, 20.0, 6.0, -10.0));
        // Fills the output field first, so the empty check below proves the failed cycle cleared
        // an old value.
        bench.view().power_levels()->set_output_dBm(-10.0);  // as a cycle before left it
        // Captures the error output while the failing cycle runs.
        CaptureOutput errors(2);
        bench.view().set_control_mode(Mode::IF_LO);
        for (const QString& name : kAllFields)
            QVERIFY2(field(bench, name)->text().isEmpty(), qPrintable(name));
        // Unlike a disconnect, a failed read keeps the loss and gain marks on the emptied fields.
        QCOMPARE(marked(bench), kLossAndGainFields);
        // The message names the failed read, the panel and the instrument with its host and port,
        // and is shown in red.
        QVERIFY2(bench.message().startsWith(QStringLiteral("*Could not read ")),
                 qPrintable(bench.message()));
        QVERIFY2(bench.message().contains(QStringLiteral("the power levels")),
                 qPrintable(bench.message()));
        QVERIFY2(bench.message().contains(QStringLiteral("XMU xmu-host:5025")),
                 qPrintable(bench.message()));
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
    }

    void notConnectedEmptiesEveryFieldAndMark() {
        GuiBench bench;
        QVERIFY(start(bench, std::nullopt, 6.0, -10.0));
        bench.controller().update_view_from_model();
        // Confirms the panel was filled and marked before the disconnect, so the checks below show
        // a change.
        QVERIFY(bench.view().power_levels()->output_dBm().has_value());
        QVERIFY(!marked(bench).isEmpty());

        // Clicking the connect button while connected disconnects.
        bench.view().ui->connect->findChild<QPushButton*>("button")->click();  // disconnect
        QVERIFY(!bench.view().is_connected());
        for (const QString& name : kAllFields)
            QVERIFY2(field(bench, name)->text().isEmpty(), qPrintable(name));
        // Once disconnected, no field keeps a mark, not even the loss and gain fields.
        QCOMPARE(marked(bench), QStringList());
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(PowerLevelsControllerTest)
#include "power_levels_controller_test.moc"
