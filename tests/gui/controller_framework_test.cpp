// The controller layer as a whole: construction, the update cycle, the control-mode controller
// and failures at the slot boundary.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "controller/controller.h"
#include "controller/guarded.h"
#include "controller/subcontroller.h"
#include "model.h"
#include "support/capture_output.h"
#include "support/gui_bench.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "widgets/mainwindow.h"
#include "widgets/powerlevels.h"

namespace {

class Thrower : public QObject {
    Q_OBJECT
  public:
    void fail() { throw std::runtime_error("the instrument said no"); }
  signals:
    void fire();
};

const QByteArray kCycle = "controller.update_view_from_model()";

QWidget* panel_named(GuiBench& bench, const QString& name) {
    return bench.view().ui->tabWidget->findChild<QWidget*>(name);
}

// The first widget of the panel that shows a value ("ifSettings/on: ticked"); empty when every
// one shows unknown.
QString value_shown(GuiBench& bench, const QString& name) {
    QWidget* panel = panel_named(bench, name);
    for (auto* box : panel->findChildren<QCheckBox*>())
        if (box->checkState() != Qt::PartiallyChecked || box->toolTip() != "unknown")
            return box->objectName() + ": " +
                   (box->checkState() == Qt::Checked ? "ticked" : "clear");
    for (auto* field : panel->findChildren<QLineEdit*>())
        if (!field->text().isEmpty()) return field->objectName() + ": " + field->text();
    for (auto* combo : panel->findChildren<QComboBox*>()) {
        // A selector: its combo and the label beside it.
        auto* label = combo->parentWidget()->findChild<QLabel*>(QStringLiteral("label"));
        if (combo->currentText() == QLatin1String("Auto") && label && label->text() == "?")
            continue;
        if (!combo->currentText().isEmpty())
            return combo->parentWidget()->objectName() + ": " + combo->currentText();
    }
    for (auto* label : panel->findChildren<QLabel*>(QStringLiteral("dBLabel")))
        if (!label->text().isEmpty()) return QStringLiteral("gain: ") + label->text();
    return {};
}

// The panel shows the bench: no check box unknown, and some field with a value.
bool shows_values(GuiBench& bench, const QString& name) {
    QWidget* panel = panel_named(bench, name);
    for (auto* box : panel->findChildren<QCheckBox*>())
        if (box->checkState() == Qt::PartiallyChecked) return false;
    for (auto* field : panel->findChildren<QLineEdit*>())
        if (!field->text().isEmpty()) return true;
    return false;
}

}  // namespace

class ControllerFrameworkTest : public QObject {
    Q_OBJECT

  private slots:
    void constructionWithoutSettingsRunsOneCycle() {
        GuiBench bench;
        CaptureOutput out(1);
        QVERIFY(bench.start());
        QCOMPARE(out.count_lines(kCycle), 1);
        QCOMPARE(bench.controller().subcontrollers().size(), std::size_t(14));
        QVERIFY(!bench.controller().use_default_output_settings());
        QVERIFY(!bench.view().is_connected());
        QCOMPARE(bench.view().output_frequency_Hz(), std::optional<double>());
    }

    void featureControllersAreQtChildrenInTheirOrder() {
        GuiBench bench;
        QVERIFY(bench.start());
        const QStringList expected{"Connection",  "ControlMode", "Corrections",    "Firmware",
                                   "IFSettings",  "LOSettings",  "OutputSettings", "Plots",
                                   "PowerLevels", "Preset",      "Temperature",    "Sweep",
                                   "RfOff",       "Setups"};
        QStringList seen;
        for (auto* sub : bench.controller().subcontrollers()) {
            QCOMPARE(sub->parent(), &bench.controller());
            seen << QString::fromLatin1(sub->metaObject()->className()).remove("controller::");
        }
        QCOMPARE(seen, expected);
    }

    void modeChangeRunsExactlyOneCycle() {
        GuiBench bench;
        QVERIFY(bench.start());
        bench.connect_bench();
        CaptureOutput out(1);
        bench.view().ui->controlMode->findChild<QComboBox*>("mode")->setCurrentText(
            "IF, LO Control");
        QCOMPARE(out.count_lines(kCycle), 1);
        QCOMPARE(bench.view().ui->ifSettings->mode(), Mode::IF_LO);
    }

    // Output Control's request comes back with it after IF, LO Control showed the bench.
    void requestReturnsWithOutputControl() {
        GuiBench bench;
        QVERIFY(bench.start());
        bench.connect_bench();
        bench.view().set_control_mode(Mode::IF_LO);
        bench.view().set_control_mode(Mode::LOCKED);
        QCOMPARE(bench.view().output_power_dBm(), std::optional<double>(-30.0));
        QCOMPARE(bench.view().band(), QStringLiteral("Auto"));
        QVERIFY(bench.view().output_on());
    }

    void failureInASlotGoesToStandardErrorAndTheProgramGoesOn() {
        Thrower thrower;
        controller::connect_guarded(&thrower, &Thrower::fire, &thrower, &Thrower::fail,
                                    "controller.test()");
        CaptureOutput err(2);
        emit thrower.fire();
        QVERIFY(err.text().contains("controller.test()"));
        QVERIFY(err.text().contains("the instrument said no"));
        emit thrower.fire();  // still connected, still caught
        QCOMPARE(err.text().count("the instrument said no"), 2);
    }

    void failedReadLeavesNoValueFromBefore_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("answer_again");  // once it answers again
        QTest::addColumn<QStringList>("unknown");      // the panels that show unknown
        QTest::newRow("IF generator RF state")
            << "if-host"
            << "OUTP:STAT?" << QByteArray("1") << QStringList{"ifSettings"};
        QTest::newRow("LO generator RF state")
            << "lo-host"
            << "OUTP:STAT?" << QByteArray("1") << QStringList{"loSettings"};
        QTest::newRow("converter band")
            << "xmu-host"
            << "SOUR:FREQ:CHAN?" << QByteArray("BAND1") << QStringList{"powerLevels"};
        QTest::newRow("converter temperature")
            << "xmu-host"
            << "MEAS:TEMP3?" << QByteArray("25.0") << QStringList{"temperature", "powerLevels"};
    }

    // An instrument stops answering one query after an Apply: every widget of the panels that
    // read it shows unknown (check boxes neither ticked nor clear, fields empty, selectors
    // empty or "?" beside "Auto"), the others go on showing the bench, and Output Control keeps
    // the request; once it answers again, the values come back.
    void failedReadLeavesNoValueFromBefore() {
        QFETCH(QString, address);
        QFETCH(QString, query);
        QFETCH(QByteArray, answer_again);
        QFETCH(QStringList, unknown);
        GuiBench bench;
        QVERIFY(bench.start_connected());
        bench.view().set_tab_index(to_int(Tabs::CONTROLS));
        auto& output = *bench.view().ui->outputSettings->ui;
        if (!output.on->isChecked()) output.on->click();
        output.mod->click();
        output.frequency->setText(QStringLiteral("22 GHz"));
        output.power->setText(QStringLiteral("-10"));
        QTest::mouseClick(output.apply, Qt::LeftButton);
        QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
        const QStringList panels{"ifSettings", "loSettings", "outputSettings", "temperature",
                                 "powerLevels"};
        for (const QString& name : panels) QVERIFY2(shows_values(bench, name), qPrintable(name));

        bench.override(address.toStdString(), query.toStdString(), std::nullopt);
        {
            CaptureOutput err(2);
            bench.controller().update_view_from_model();
        }
        QVERIFY2(bench.message().startsWith(QStringLiteral("*Could not read ")),
                 qPrintable(bench.message()));
        for (const QString& name : panels) {
            const QString shown = value_shown(bench, name);
            if (unknown.contains(name))
                QVERIFY2(shown.isEmpty(), qPrintable(name + ": " + shown));
            else
                QVERIFY2(shows_values(bench, name), qPrintable(name));
        }

        bench.override(address.toStdString(), query.toStdString(), answer_again);
        bench.controller().update_view_from_model();
        QCOMPARE(bench.controller().last_cycle_problems(), QStringList());
        for (const QString& name : panels) QVERIFY2(shows_values(bench, name), qPrintable(name));
    }

    void failedReadInACycleIsToldAndTheOtherPanelsAreRefreshed() {
        GuiBench bench;
        QVERIFY(bench.start());
        bench.connect_bench();
        // A band the table does not know: reading the output frequency fails in the cycle.
        bench.model().set_xmu_band("BAND99");
        bench.view().set_firmware_version(QStringLiteral("stale"));
        bench.view().set_ambient_temp_C(99.0);
        bench.view().power_levels()->set_output_dBm(-10.0);
        bench.view().clear_error();
        CaptureOutput err(2);
        bench.view().set_control_mode(Mode::IF_LO);
        QVERIFY(!err.text().isEmpty());
        // The operator is told what could not be read, and why.
        QCOMPARE(bench.message(), QStringLiteral("*Could not read the power levels: no band of "
                                                 "the band table has the XMU's band 'BAND99'"));
        // The panels that failed show unknown values, not the old ones; the others, before
        // and after them, are brought up to date.
        QCOMPARE(bench.view().power_levels()->output_dBm(), std::optional<double>());
        QCOMPARE(bench.view().firmware_version(), QStringLiteral("TamroV1.0.10"));
        QCOMPARE(bench.view().ambient_temp_C(), std::optional<double>(25.0));
        // The program goes on: the next action works.
        bench.model().set_xmu_band("BAND1");
        bench.view().set_control_mode(Mode::LOCKED);
        QCOMPARE(bench.view().band(), QStringLiteral("Auto"));
    }
};

QTEST_MAIN(ControllerFrameworkTest)
#include "controller_framework_test.moc"
