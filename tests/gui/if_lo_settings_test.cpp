// The IF and LO settings panels: enabling rules in every appearance and keyboard order.

#include "widgets/ifsettings.h"
#include "widgets/losettings.h"

#include "panel_test_helpers.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

// Registering Mode lets the enabling rows carry it as a data column.
Q_DECLARE_METATYPE(Mode)

namespace {

// The inputs whose enabled state the tests read. In IF, LO Control with RF On, every name in the
// panel's list is expected enabled.
const QStringList IF_INPUTS = {"on",    "mod", "iqSwap", "frequency",
                               "power", "pep", "apply",  "adjustCarrierLeakage"};
const QStringList LO_INPUTS = {"on", "frequency", "power", "apply"};

// Either panel, driven through the members both share.
struct Panel {
    // The Panel owns the widget. The lambdas capture the raw pointer, so they are valid only while
    // box holds it; moving the Panel keeps the same widget.
    std::unique_ptr<QGroupBox> box;
    std::function<void(Mode)> set_mode;
    std::function<void(bool)> set_on;
    std::function<void()> update;
    QStringList inputs;
};

// Any name other than "IF" gives the LO panel.
Panel make_panel(const QString& which) {
    if (which == "IF") {
        auto* p = new widgets::IfSettings;
        return {std::unique_ptr<QGroupBox>(p), [p](Mode m) { p->set_mode(m); },
                [p](bool on) { p->set_on(on); }, [p] { p->update_inputs_enabled(); }, IF_INPUTS};
    }
    auto* p = new widgets::LoSettings;
    return {std::unique_ptr<QGroupBox>(p), [p](Mode m) { p->set_mode(m); },
            [p](bool on) { p->set_on(on); }, [p] { p->update_inputs_enabled(); }, LO_INPUTS};
}

}  // namespace

class IfLoSettingsTest : public QObject {
    Q_OBJECT

  private slots:
    void enabling_data();
    void enabling();
    void rules_run_while_disabled_keep_inputs_disabled_data();
    void rules_run_while_disabled_keep_inputs_disabled();
    void if_fields_and_signals();
    void lo_fields_and_signals();
    void tab_order_data();
    void tab_order();
    void unknown_box_then_the_operators_clicks_data();
    void unknown_box_then_the_operators_clicks();
};

// Four rows per panel. In Output Control nothing is enabled whatever RF is. In IF, LO Control with
// RF On everything is enabled; with RF Off only "on" and "apply" are.
void IfLoSettingsTest::enabling_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QStringList>("enabled");
    for (const QString which : {"IF", "LO"}) {
        const QStringList all = which == "IF" ? IF_INPUTS : LO_INPUTS;
        const QByteArray w = which.toLatin1();
        QTest::addRow("%s Output Control, RF On", w.data())
            << which << Mode::LOCKED << true << QStringList();
        QTest::addRow("%s Output Control, RF Off", w.data())
            << which << Mode::LOCKED << false << QStringList();
        QTest::addRow("%s IF, LO Control, RF On", w.data()) << which << Mode::IF_LO << true << all;
        QTest::addRow("%s IF, LO Control, RF Off", w.data())
            << which << Mode::IF_LO << false << QStringList{"on", "apply"};
    }
}

void IfLoSettingsTest::enabling() {
    QFETCH(QString, which);
    QFETCH(Mode, mode);
    QFETCH(bool, on);
    QFETCH(QStringList, enabled);
    for (bool mode_first : {true, false}) {
        Panel panel = make_panel(which);
        // Starting from the opposite mode and RF state makes both setters change state, so each
        // really runs its rules.
        panel.set_mode(mode == Mode::LOCKED ? Mode::IF_LO : Mode::LOCKED);
        panel.set_on(!on);
        // Both call orders, mode first and RF first, must end with the same enabled set.
        if (mode_first) {
            panel.set_mode(mode);
            panel.set_on(on);
        } else {
            panel.set_on(on);
            panel.set_mode(mode);
        }
        QCOMPARE(panel_test::enabled_names(panel.box.get(), panel.inputs), enabled);
        // Disabling the group box disables every input. Re-enabling it must bring back exactly the
        // set the rules gave, not enable everything.
        panel.box->setEnabled(false);
        QCOMPARE(panel_test::enabled_names(panel.box.get(), panel.inputs), QStringList());
        panel.box->setEnabled(true);
        QCOMPARE(panel_test::enabled_names(panel.box.get(), panel.inputs), enabled);
    }
}

void IfLoSettingsTest::rules_run_while_disabled_keep_inputs_disabled_data() {
    QTest::addColumn<QString>("which");
    QTest::newRow("IF") << "IF";
    QTest::newRow("LO") << "LO";
}

// update_inputs_enabled run while the box is disabled leaves every input disabled even after the
// box is enabled again. Only a later run with the box enabled brings back the full set.
void IfLoSettingsTest::rules_run_while_disabled_keep_inputs_disabled() {
    QFETCH(QString, which);
    Panel panel = make_panel(which);
    panel.set_mode(Mode::IF_LO);
    panel.set_on(true);
    panel.box->setEnabled(false);
    panel.update();
    panel.box->setEnabled(true);
    QCOMPARE(panel_test::enabled_names(panel.box.get(), panel.inputs), QStringList());
    panel.update();
    QCOMPARE(panel_test::enabled_names(panel.box.get(), panel.inputs), panel.inputs);
}

// A new IfSettings starts in Mode::LOCKED. Mod and IQ swap can be set while RF is off, and on()
// stays false.
void IfLoSettingsTest::if_fields_and_signals() {
    widgets::IfSettings panel;
    QCOMPARE(panel.mode(), Mode::LOCKED);
    QVERIFY(panel.is_locked());
    panel.set_mode(Mode::IF_LO);
    QVERIFY(!panel.is_locked());
    panel.set_mod(true);
    panel.set_iq_swap(true);
    QVERIFY(panel.mod() && panel.iq_swap() && !panel.on());
    panel.set_frequency_Hz(4.5e9);
    panel.set_power_dBm(-3.25);
    panel.set_pep_dBm(0.5);
    QCOMPARE(panel.frequency_Hz(), std::optional<double>(4.5e9));
    QCOMPARE(panel.power_dBm(), std::optional<double>(-3.25));
    QCOMPARE(panel.pep_dBm(), std::optional<double>(0.5));
    auto* pep = panel.findChild<QLineEdit*>("pep");
    // PEP is read-only and takes no focus, which is why it is absent from the IF tab order.
    QVERIFY(pep->isReadOnly());
    QCOMPARE(pep->focusPolicy(), Qt::NoFocus);

    QSignalSpy toggled(&panel, &widgets::IfSettings::on_toggled);
    QSignalSpy apply(&panel, &widgets::IfSettings::apply_clicked);
    QSignalSpy leakage(&panel, &widgets::IfSettings::adjust_carrier_leakage_clicked);
    // set_on emits on_toggled once, and with RF On the PEP field is enabled.
    panel.set_on(true);
    QCOMPARE(toggled.count(), 1);
    QVERIFY(pep->isEnabled());
    QTest::mouseClick(panel.findChild<QWidget*>("apply"), Qt::LeftButton);
    QTest::mouseClick(panel.findChild<QWidget*>("adjustCarrierLeakage"), Qt::LeftButton);
    QCOMPARE(apply.count(), 1);
    QCOMPARE(leakage.count(), 1);

    // "4.5 GHz!" does not read as a frequency. select_frequency selects all of the text, as the
    // controller's refusal does.
    panel.findChild<QLineEdit*>("frequency")->setText("4.5 GHz!");
    QVERIFY(!panel.has_acceptable_frequency());
    panel.select_frequency();
    QCOMPARE(panel.findChild<QLineEdit*>("frequency")->selectedText(), QString("4.5 GHz!"));
    panel.set_pep_dBm(std::nullopt);
    QCOMPARE(panel.pep_dBm(), std::nullopt);
}

void IfLoSettingsTest::lo_fields_and_signals() {
    widgets::LoSettings panel;
    panel.set_frequency_Hz(23.5e9);
    panel.set_power_dBm(12.0);
    // 23.5e9 Hz is shown as "23.5 GHz" and reads back as the same value.
    QCOMPARE(panel.findChild<QLineEdit*>("frequency")->text(), QString("23.5 GHz"));
    QCOMPARE(panel.frequency_Hz(), std::optional<double>(23.5e9));
    QCOMPARE(panel.power_dBm(), std::optional<double>(12.0));
    QVERIFY(panel.has_acceptable_power());
    // The mode is set before the click because Apply is disabled in Mode::LOCKED, and a click on a
    // disabled button emits nothing.
    panel.set_mode(Mode::IF_LO);
    QSignalSpy apply(&panel, &widgets::LoSettings::apply_clicked);
    QTest::mouseClick(panel.findChild<QWidget*>("apply"), Qt::LeftButton);
    QCOMPARE(apply.count(), 1);
}

void IfLoSettingsTest::tab_order_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QStringList>("order");
    // "adjustCarrierLeakage" comes before "apply" in keyboard order, although it follows it in
    // IF_INPUTS.
    QTest::newRow("IF") << "IF" << QStringList{"on",        "mod",   "iqSwap",
                                               "frequency", "power", "adjustCarrierLeakage",
                                               "apply"};
    QTest::newRow("LO") << "LO" << QStringList{"on", "frequency", "power", "apply"};
}

void IfLoSettingsTest::tab_order() {
    QFETCH(QString, which);
    QFETCH(QStringList, order);
    Panel panel = make_panel(which);
    panel.set_mode(Mode::IF_LO);
    panel.set_on(true);
    // The walk starts at "on", with RF On so that every input is enabled and reachable.
    QCOMPARE(
        panel_test::tab_walk(panel.box.get(), panel.box->findChild<QWidget*>("on"), panel.inputs),
        order);
}

void IfLoSettingsTest::unknown_box_then_the_operators_clicks_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("box");
    QTest::newRow("IF RF On") << "IF"
                              << "on";
    QTest::newRow("IF Mod") << "IF"
                            << "mod";
    QTest::newRow("IF IQ swap") << "IF"
                                << "iqSwap";
    QTest::newRow("LO RF On") << "LO"
                              << "on";
}

// A state that could not be read shows as neither ticked nor clear; the operator's clicks make
// it ticked, then clear, and never unknown again.
void IfLoSettingsTest::unknown_box_then_the_operators_clicks() {
    QFETCH(QString, which);
    QFETCH(QString, box);
    widgets::IfSettings if_settings;
    widgets::LoSettings lo_settings;
    widgets::IfSettings* if_panel = &if_settings;
    widgets::LoSettings* lo_panel = &lo_settings;
    // The common base lets one pointer serve findChild for either panel.
    QGroupBox* panel = which == "IF" ? static_cast<QGroupBox*>(if_panel) : lo_panel;
    // The box shown unknown through the panel's own setter, and read through its getter.
    std::function<void(std::optional<bool>)> set;
    std::function<bool()> ticked;
    if (which == "LO") {
        set = [lo_panel](std::optional<bool> v) { lo_panel->set_on(v); };
        ticked = [lo_panel] { return lo_panel->on(); };
    } else if (box == "on") {
        set = [if_panel](std::optional<bool> v) { if_panel->set_on(v); };
        ticked = [if_panel] { return if_panel->on(); };
    } else if (box == "mod") {
        set = [if_panel](std::optional<bool> v) { if_panel->set_mod(v); };
        ticked = [if_panel] { return if_panel->mod(); };
    } else {
        set = [if_panel](std::optional<bool> v) { if_panel->set_iq_swap(v); };
        ticked = [if_panel] { return if_panel->iq_swap(); };
    }
    auto* check = panel->findChild<QCheckBox*>(box);
    QVERIFY(check);
    if (which == "IF") {
        if_panel->set_mode(Mode::IF_LO);
        // On IF, RF On is ticked so that "mod" and "iqSwap" take clicks; with RF off only "on" and
        // "apply" would. On LO only "on" is tested, and it is enabled in IF, LO Control.
        if_panel->set_on(true);  // so that every box takes clicks
    } else {
        lo_panel->set_mode(Mode::IF_LO);
    }
    auto* frequency = panel->findChild<QLineEdit*>("frequency");

    set(std::nullopt);
    QCOMPARE(check->checkState(), Qt::PartiallyChecked);
    QCOMPARE(check->toolTip(), QStringLiteral("unknown"));
    QVERIFY(!ticked());
    // An RF state not known is no RF on: only "RF On" and "Apply" take input.
    if (box == "on") QVERIFY(!frequency->isEnabled());

    // The first click from unknown gives Checked and clears the tooltip. Later clicks alternate
    // Checked and Unchecked only.
    check->click();
    QCOMPARE(check->checkState(), Qt::Checked);
    QVERIFY(ticked());
    QVERIFY(check->toolTip().isEmpty());
    if (box == "on") QVERIFY(frequency->isEnabled());
    check->click();
    QCOMPARE(check->checkState(), Qt::Unchecked);
    QVERIFY(!ticked());
    check->click();
    QCOMPARE(check->checkState(), Qt::Checked);

    // Read again: a plain state, and unknown once more when the read fails.
    set(false);
    QCOMPARE(check->checkState(), Qt::Unchecked);
    QVERIFY(!check->isTristate());
    set(std::nullopt);
    QCOMPARE(check->checkState(), Qt::PartiallyChecked);
    set(true);
    QCOMPARE(check->checkState(), Qt::Checked);
    QVERIFY(check->toolTip().isEmpty());
}

QTEST_MAIN(IfLoSettingsTest)
#include "if_lo_settings_test.moc"
