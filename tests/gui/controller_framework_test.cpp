// The controller layer as a whole: construction, the update cycle, the control-mode controller
// and failures at the slot boundary.
#include <QComboBox>
#include <QtTest>

#include "controller/controller.h"
#include "controller/guarded.h"
#include "controller/subcontroller.h"
#include "model.h"
#include "support/capture_output.h"
#include "support/gui_bench.h"
#include "ui_mainwindow.h"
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

}  // namespace

class ControllerFrameworkTest : public QObject {
    Q_OBJECT

  private slots:
    void constructionWithoutSettingsRunsOneCycle() {
        GuiBench bench;
        CaptureOutput out(1);
        QVERIFY(bench.start());
        QCOMPARE(out.count_lines(kCycle), 1);
        QCOMPARE(bench.controller().subcontrollers().size(), std::size_t(12));
        QVERIFY(!bench.controller().use_default_output_settings());
        QVERIFY(!bench.view().is_connected());
        QCOMPARE(bench.view().output_frequency_Hz(), std::optional<double>());
    }

    void featureControllersAreQtChildrenInTheirOrder() {
        GuiBench bench;
        QVERIFY(bench.start());
        const QStringList expected{"Connection",  "ControlMode", "Corrections",    "Firmware",
                                   "IFSettings",  "LOSettings",  "OutputSettings", "Plots",
                                   "PowerLevels", "Preset",      "Temperature",    "Sweep"};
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

    void defaultRequestReturnsWithOutputControlUntilApplied() {
        GuiBench bench;
        QVERIFY(bench.start());
        bench.connect_bench();
        QVERIFY(bench.controller().use_default_output_settings());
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
