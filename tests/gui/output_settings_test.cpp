// The output settings panel: its enabling rules in every appearance, the band, IQ-swap and
// gain selectors, and the keyboard order.

#include "widgets/band.h"
#include "widgets/gain.h"
#include "widgets/iqswap.h"
#include "widgets/outputsettings.h"

#include "errors.h"
#include "panel_test_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>

// Checks the output settings panel and its band and IQ-swap selectors by driving them through
// their public setters, simulated operator picks and mouse clicks, then reading back enabled
// inputs, combo entries, side labels, signals and formatted fields. Each private slot of the test
// class is one test case, and a slot whose name ends in _data supplies the rows that the slot of
// the same stem fetches with QFETCH. Mode must be registered as a metatype so it can be a data
// column. The helpers in the anonymous namespace find a selector's inner combo and label by object
// name, so they depend on the selectors naming those children "combo" and "label".
Q_DECLARE_METATYPE(Mode)

namespace {

// Object names of the panel's inputs, in the order the expected enabled lists are written; the
// focus order checked in tab_order differs at its last two entries.
const QStringList INPUTS = {"on",   "mod",   "frequency",           "power", "band", "iqSwap",
                            "gain", "apply", "adjustCarrierLeakage"};

// Collects display texts in index order, so a prepended "Auto" comes first; range labels stored
// under other roles are not included.
QStringList entries(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

QComboBox* combo_of(QWidget* selector) {
    return selector->findChild<QComboBox*>("combo");
}
QLabel* label_of(QWidget* selector) {
    return selector->findChild<QLabel*>("label");
}

// Chooses an entry as the operator does (change notifications on).
void pick(QComboBox* combo, const QString& text) {
    // findText gives -1 for a missing text, and setCurrentIndex(-1) then clears the selection.
    // Going through the combo, unlike the widget setters, fires the same change notifications an
    // operator's choice would.
    combo->setCurrentIndex(combo->findText(text));
}

}  // namespace

// QTEST_MAIN runs the private slots one after another in the order they are declared; each slot
// builds its own widgets.
class OutputSettingsTest : public QObject {
    Q_OBJECT

  private slots:
    void enabling_data();
    void enabling();
    void rules_run_while_disabled_keep_inputs_disabled();
    void toggling_on_reports_and_reevaluates();
    void fresh_panel();

    void band_auto_label();
    void band_list_shows_ranges();
    void band_list_rewrite_data();
    void band_list_rewrite();
    void band_leaving_locked_mode_with_auto();
    void band_preconditions();

    void iq_swap_selector();
    void iq_swap_preconditions();

    void gain_selector();
    void unknown_selectors_data();
    void unknown_selectors();
    void panel_select_auto();
    void value_fields();
    void tab_order();
};

void OutputSettingsTest::enabling_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QStringList>("enabled");
    // In "Output Control" every input follows "RF On"; switched off, only the switch and apply
    // stay usable. In "IF, LO Control" the set is band, gain and apply whatever "RF On" says.
    QTest::newRow("Output Control, RF On") << Mode::LOCKED << true << INPUTS;
    QTest::newRow("Output Control, RF Off") << Mode::LOCKED << false << QStringList{"on", "apply"};
    QTest::newRow("IF, LO Control, RF On")
        << Mode::IF_LO << true << QStringList{"band", "gain", "apply"};
    QTest::newRow("IF, LO Control, RF Off")
        << Mode::IF_LO << false << QStringList{"band", "gain", "apply"};
}

void OutputSettingsTest::enabling() {
    QFETCH(Mode, mode);
    QFETCH(bool, on);
    QFETCH(QStringList, enabled);
    // The appearance must not depend on which of mode and "RF On" changed last.
    for (bool mode_first : {true, false}) {
        widgets::OutputSettings panel;
        // Starting from the opposite mode and the opposite "RF On" value makes both later setters
        // real changes, so neither order can hide behind a no-op.
        const Mode other = mode == Mode::LOCKED ? Mode::IF_LO : Mode::LOCKED;
        panel.set_mode(other);
        panel.set_on(!on);
        if (mode_first) {
            panel.set_mode(mode);
            panel.set_on(on);
        } else {
            panel.set_on(on);
            panel.set_mode(mode);
        }
        QCOMPARE(panel_test::enabled_names(&panel, INPUTS), enabled);
        // is_locked reports exactly whether the mode is LOCKED.
        QCOMPARE(panel.is_locked(), mode == Mode::LOCKED);

        // The group box disabled as a whole: nothing usable.
        panel.setEnabled(false);
        QVERIFY(!panel.is_enabled());
        QCOMPARE(panel_test::enabled_names(&panel, INPUTS), QStringList());
        // ...and enabled again: the same inputs as before.
        panel.setEnabled(true);
        QVERIFY(panel.is_enabled());
        QCOMPARE(panel_test::enabled_names(&panel, INPUTS), enabled);
    }
}

void OutputSettingsTest::rules_run_while_disabled_keep_inputs_disabled() {
    QWidget window;
    // The panel is a child of the window, so disabling the window disables the panel without the
    // panel's own setEnabled being called.
    auto* panel = new widgets::OutputSettings(&window);
    panel->set_on(true);
    window.setEnabled(false);
    QVERIFY(!panel->is_enabled());  // disabled through the enclosing widget
    // Runs the enabling rules while the panel is disabled from outside.
    panel->update_inputs_enabled();
    window.setEnabled(true);
    // Re-enabling the window alone does not bring the inputs back, because the rules that ran
    // while disabled left them off; only the next evaluation below restores them.
    QCOMPARE(panel_test::enabled_names(panel, INPUTS), QStringList());
    panel->update_inputs_enabled();
    // With "RF On" set and the default LOCKED mode, every input is enabled.
    QCOMPARE(panel_test::enabled_names(panel, INPUTS), INPUTS);
}

void OutputSettingsTest::toggling_on_reports_and_reevaluates() {
    widgets::OutputSettings panel;
    QSignalSpy toggled(&panel, &widgets::OutputSettings::on_toggled);
    // Clicks near the top-left corner of the "on" check box, as an operator would.
    QTest::mouseClick(panel.findChild<QWidget*>("on"), Qt::LeftButton, {}, QPoint(5, 5));
    // One click gives one on_toggled emission, and its first argument is the new checked state.
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0).at(0).toBool(), true);
    // The click alone re-runs the rules, with no explicit update_inputs_enabled call.
    QCOMPARE(panel_test::enabled_names(&panel, INPUTS), INPUTS);
    panel.set_on(false);
    QCOMPARE(panel_test::enabled_names(&panel, INPUTS), (QStringList{"on", "apply"}));
}

void OutputSettingsTest::fresh_panel() {
    widgets::OutputSettings panel;
    QCOMPARE(panel.mode(), Mode::LOCKED);
    QVERIFY(!panel.on());
    QCOMPARE(panel.frequency_Hz(), std::nullopt);
    QCOMPARE(panel.power_dBm(), std::nullopt);
    // A fresh band list holds only "Auto", because "Auto" is offered in LOCKED mode and no bands
    // have been written yet.
    QCOMPARE(entries(combo_of(panel.findChild<QWidget*>("band"))), QStringList{"Auto"});
    QCOMPARE(panel.band(), QString("Auto"));
    QCOMPARE(entries(combo_of(panel.findChild<QWidget*>("iqSwap"))),
             (QStringList{"Auto", "On", "Off"}));
    // "Auto" is offered for IQ swap but not chosen; the reading starts at "On".
    QCOMPARE(panel.iq_swap(), QString("On"));
    QCOMPARE(panel.gain_states(), (QStringList{"High", "Low"}));
    QCOMPARE(panel.gain_state(), QString("High"));
    QCOMPARE(panel.gain_dB(), std::nullopt);
    QSignalSpy apply(&panel, &widgets::OutputSettings::apply_clicked);
    QSignalSpy leakage(&panel, &widgets::OutputSettings::adjust_carrier_leakage_clicked);
    // Apply is usable while "RF On" is off, so it can be clicked straight away.
    QTest::mouseClick(panel.findChild<QWidget*>("apply"), Qt::LeftButton);
    QCOMPARE(apply.count(), 1);
    // Adjusting carrier leakage is disabled while "RF On" is off, so the switch must be turned on
    // before the click can reach the button.
    panel.set_on(true);
    QTest::mouseClick(panel.findChild<QWidget*>("adjustCarrierLeakage"), Qt::LeftButton);
    QCOMPARE(leakage.count(), 1);
}

void OutputSettingsTest::band_auto_label() {
    widgets::Band band;
    // Offering "Auto" before writing the bands puts it at index 0, ahead of B1 to B3.
    band.set_auto_enabled(true);
    band.set_bands({"B1", "B2", "B3"});
    QCOMPARE(entries(combo_of(&band)), (QStringList{"Auto", "B1", "B2", "B3"}));
    QCOMPARE(band.band(), QString("Auto"));
    // "Auto" chosen, no band in use yet: the label is shown, empty.
    QVERIFY(!label_of(&band)->isHidden());
    QVERIFY(label_of(&band)->text().isEmpty());

    // A band write keeps "Auto" and names the band beside it.
    band.set_band("B2");
    // band() reports the operator's choice ("Auto"), not the band the device uses; that band
    // appears only in the label.
    QCOMPARE(band.band(), QString("Auto"));
    QCOMPARE(label_of(&band)->text(), QString("B2"));
    QVERIFY(!label_of(&band)->isHidden());

    // The operator picks a band by hand: the label goes.
    pick(combo_of(&band), "B3");
    QCOMPARE(band.band(), QString("B3"));
    QVERIFY(label_of(&band)->isHidden());

    // Without "Auto" chosen a band write moves the combo.
    band.set_band("B1");
    QCOMPARE(band.band(), QString("B1"));
    QVERIFY(label_of(&band)->isHidden());

    // The operator goes back to "Auto": the label shows the band in use again.
    pick(combo_of(&band), "Auto");
    QCOMPARE(label_of(&band)->text(), QString("B1"));
    QVERIFY(!label_of(&band)->isHidden());
    // select_auto is accepted here because "Auto" is offered.
    band.select_auto();
    QCOMPARE(band.band(), QString("Auto"));
}

// The list names each band with its range; the combo's text, and so the band chosen, stays the
// band's name.
void OutputSettingsTest::band_list_shows_ranges() {
    widgets::Band band;
    band.set_auto_enabled(true);
    // The second list gives one label per band, in the same order; the combo text stays the short
    // name, so band() returns "2" and not the label.
    band.set_bands({"1", "2"}, {"1 (20 GHz \u2013 24 GHz)", "2 (24 GHz \u2013 28.5 GHz)"});
    QComboBox* combo = combo_of(&band);
    QCOMPARE(entries(combo), (QStringList{"Auto", "1", "2"}));
    QCOMPARE(combo->itemData(2, widgets::kBandLabelRole).toString(),
             QString("2 (24 GHz \u2013 28.5 GHz)"));
    QCOMPARE(combo->itemData(2, Qt::ToolTipRole).toString(), QString("2 (24 GHz \u2013 28.5 GHz)"));
    // Row 0 is "Auto", which has no label, so that role holds an invalid QVariant.
    QVERIFY(!combo->itemData(0, widgets::kBandLabelRole).isValid());  // "Auto" has no range
    pick(combo, "2");
    QCOMPARE(band.band(), QString("2"));
    // What the list draws of a band is its label: an entry as wide as the label, not the name.
    QStyleOptionViewItem option;
    option.font = combo->font();
    // Row 2 is band "2" and row 0 is "Auto"; both hints use the combo's font so the widths can be
    // compared.
    const QSize labelled = combo->itemDelegate()->sizeHint(option, combo->model()->index(2, 0));
    const QSize plain = combo->itemDelegate()->sizeHint(option, combo->model()->index(0, 0));
    // Half the range text's advance is a margin against font rounding: the labelled row must be
    // clearly wider than the plain one, not merely wider.
    QVERIFY(labelled.width() >
            plain.width() + combo->fontMetrics().horizontalAdvance("(24 GHz \u2013 28.5 GHz)") / 2);
    // The labels stay when the list is made again.
    band.set_auto_enabled(false);
    QCOMPARE(combo->itemData(1, widgets::kBandLabelRole).toString(),
             QString("2 (24 GHz \u2013 28.5 GHz)"));
}

void OutputSettingsTest::band_list_rewrite_data() {
    QTest::addColumn<bool>("auto_enabled");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("new_bands");
    QTest::addColumn<QString>("expected");
    // A band that is still listed stays chosen. A band that disappears falls back to "Auto" when
    // it is offered, otherwise to the first new band. An empty list leaves nothing chosen, so
    // band() is empty.
    QTest::newRow("band kept") << true << "B2" << QStringList{"B0", "B2"} << "B2";
    QTest::newRow("band gone, Auto first") << true << "B2" << QStringList{"B0", "B1"} << "Auto";
    QTest::newRow("Auto kept") << true << "Auto" << QStringList{"X"} << "Auto";
    QTest::newRow("band gone, no Auto") << false << "B2" << QStringList{"X", "Y"} << "X";
    QTest::newRow("list emptied") << false << "B2" << QStringList{} << "";
}

void OutputSettingsTest::band_list_rewrite() {
    QFETCH(bool, auto_enabled);
    QFETCH(QString, selected);
    QFETCH(QStringList, new_bands);
    QFETCH(QString, expected);
    widgets::Band band;
    band.set_auto_enabled(auto_enabled);
    // "B1" and "B2" are written after "Auto" is set, so with "Auto" offered the combo reads Auto,
    // B1, B2.
    band.set_bands({"B1", "B2"});
    pick(combo_of(&band), selected);
    QCOMPARE(band.band(), selected);
    band.set_bands(new_bands);
    QCOMPARE(band.bands(), new_bands);
    QStringList expected_entries = new_bands;
    if (auto_enabled) expected_entries.prepend("Auto");
    QCOMPARE(entries(combo_of(&band)), expected_entries);
    QCOMPARE(band.band(), expected);
}

void OutputSettingsTest::band_leaving_locked_mode_with_auto() {
    widgets::OutputSettings panel;
    // A fresh panel is in LOCKED mode with "Auto" chosen, so this band write only fills the label.
    panel.set_bands({"B1", "B2"});
    panel.set_band("B2");
    QCOMPARE(panel.band(), QString("Auto"));
    auto* band = panel.findChild<QWidget*>("band");
    // IF_LO withdraws "Auto". With "Auto" chosen, the selection falls to the first band, B1, not
    // to the band last written.
    panel.set_mode(Mode::IF_LO);
    QCOMPARE(entries(combo_of(band)), (QStringList{"B1", "B2"}));
    QCOMPARE(panel.band(), QString("B1"));
    // The label keeps the last band until the next band write.
    QVERIFY(!label_of(band)->isHidden());
    QCOMPARE(label_of(band)->text(), QString("B2"));
    panel.set_band("B2");
    QCOMPARE(panel.band(), QString("B2"));
    // With "Auto" no longer chosen, the write moves the combo to B2 and hides the label.
    QVERIFY(label_of(band)->isHidden());
    // Back in "Output Control" "Auto" is offered again, the band stays chosen.
    panel.set_mode(Mode::LOCKED);
    QCOMPARE(entries(combo_of(band)), (QStringList{"Auto", "B1", "B2"}));
    QCOMPARE(panel.band(), QString("B2"));
}

void OutputSettingsTest::band_preconditions() {
    widgets::Band band;
    // No "Auto" is offered here, so the list is just B1.
    band.set_bands({"B1"});
    QVERIFY_EXCEPTION_THROWN(band.set_band("B9"), PreconditionError);
    // "Auto" is rejected as a band name to write, and empty text is rejected as well.
    QVERIFY_EXCEPTION_THROWN(band.set_band("Auto"), PreconditionError);
    QVERIFY_EXCEPTION_THROWN(band.set_band(""), PreconditionError);
    QVERIFY_EXCEPTION_THROWN(band.select_auto(), PreconditionError);
    // A band list that contains the reserved name "Auto" is refused, and neither the list nor the
    // chosen band changes.
    QVERIFY_EXCEPTION_THROWN(band.set_bands({"B1", "Auto"}), PreconditionError);
    QCOMPARE(band.bands(), QStringList{"B1"});
    QCOMPARE(band.band(), QString("B1"));
}

void OutputSettingsTest::iq_swap_selector() {
    widgets::IQSwap iq;
    // A bare IQ swap selector offers only On and Off, starts at On and hides its label.
    QCOMPARE(entries(combo_of(&iq)), (QStringList{"On", "Off"}));
    QCOMPARE(iq.state(), QString("On"));
    QVERIFY(label_of(&iq)->isHidden());

    iq.set_state("Off");
    QCOMPARE(iq.state(), QString("Off"));
    QVERIFY(!iq.is_auto());

    iq.set_auto_enabled(true);
    QCOMPARE(entries(combo_of(&iq)), (QStringList{"Auto", "On", "Off"}));
    // Offering "Auto" keeps the current choice, Off, rather than switching to "Auto".
    QCOMPARE(iq.state(), QString("Off"));
    iq.select_auto();
    QVERIFY(iq.is_auto());
    // The recorded state shows beside "Auto", and follows state writes.
    QCOMPARE(label_of(&iq)->text(), QString("Off"));
    QVERIFY(!label_of(&iq)->isHidden());
    iq.set_state("On");
    // While "Auto" is chosen, state() returns "Auto" and the written state shows only in the
    // label.
    QCOMPARE(iq.state(), QString("Auto"));
    QCOMPARE(label_of(&iq)->text(), QString("On"));

    // The operator picks "Off": the label goes.
    pick(combo_of(&iq), "Off");
    QCOMPARE(iq.state(), QString("Off"));
    QVERIFY(label_of(&iq)->isHidden());

    // Auto withdrawn while chosen: first entry.
    iq.select_auto();
    iq.set_auto_enabled(false);
    QCOMPARE(entries(combo_of(&iq)), (QStringList{"On", "Off"}));
    // Withdrawing "Auto" while it is chosen falls back to the first entry, On.
    QCOMPARE(iq.state(), QString("On"));
    QVERIFY(label_of(&iq)->isHidden());
}

void OutputSettingsTest::iq_swap_preconditions() {
    widgets::IQSwap iq;
    iq.set_auto_enabled(true);
    iq.select_auto();
    QVERIFY(label_of(&iq)->isHidden());  // no state recorded yet
    QVERIFY_EXCEPTION_THROWN(iq.set_state("Auto"), PreconditionError);
    // State names are matched exactly, so lowercase "on" is refused like "Auto" and empty text.
    QVERIFY_EXCEPTION_THROWN(iq.set_state("on"), PreconditionError);
    QVERIFY_EXCEPTION_THROWN(iq.set_state(""), PreconditionError);
    // Refused writes record nothing, so the label stays hidden.
    QVERIFY(label_of(&iq)->isHidden());
    iq.set_auto_enabled(false);
    QVERIFY_EXCEPTION_THROWN(iq.select_auto(), PreconditionError);
}

void OutputSettingsTest::gain_selector() {
    widgets::OutputSettings panel;
    // Unlike the band and IQ swap setters, set_gain_state ignores text that matches no entry
    // instead of throwing.
    panel.set_gain_state("Low");
    QCOMPARE(panel.gain_state(), QString("Low"));
    // A state that matches no entry changes nothing.
    panel.set_gain_state("Medium");
    QCOMPARE(panel.gain_state(), QString("Low"));
    panel.set_gain_state("");
    QCOMPARE(panel.gain_state(), QString("Low"));
    panel.set_gain_states({"A", "B"});
    QCOMPARE(panel.gain_states(), (QStringList{"A", "B"}));
    // Replacing the gain states selects the first new entry, A.
    QCOMPARE(panel.gain_state(), QString("A"));

    panel.set_gain_dB(21.53219);
    // 21.53219 is read back as 21.5322, the same value shown in the label followed by " dB".
    QCOMPARE(panel.gain_dB(), std::optional<double>(21.5322));
    QCOMPARE(panel.findChild<QLabel*>("dBLabel")->text(), QString("21.5322 dB"));
    panel.set_gain_dB(std::nullopt);
    QCOMPARE(panel.gain_dB(), std::nullopt);
}

void OutputSettingsTest::unknown_selectors_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("auto_chosen");
    // A chosen "Auto" row exists only for LOCKED, because IF_LO offers no "Auto" (select_auto
    // throws there).
    QTest::newRow("Output Control, Auto") << Mode::LOCKED << true;
    QTest::newRow("Output Control, chosen by hand") << Mode::LOCKED << false;
    QTest::newRow("IF, LO Control") << Mode::IF_LO << false;
}

// What could not be read shows as nothing (or "?" beside the operator's "Auto"), never as the
// last value or a first entry; a value read again shows as before.
void OutputSettingsTest::unknown_selectors() {
    QFETCH(Mode, mode);
    QFETCH(bool, auto_chosen);
    widgets::OutputSettings panel;
    panel.set_mode(mode);
    panel.set_bands({"B1", "B2"});
    if (auto_chosen)
        panel.select_auto();
    else {
        pick(combo_of(panel.findChild<QWidget*>("band")), "B1");
        pick(combo_of(panel.findChild<QWidget*>("iqSwap")), "On");
    }
    // Known values are written first, so the nullopt writes below have something to clear.
    panel.set_band(QStringLiteral("B2"));
    panel.set_iq_swap(QStringLiteral("Off"));
    panel.set_gain_state(QStringLiteral("Low"));
    panel.set_on(true);
    panel.set_mod(true);

    // std::nullopt stands for a value that could not be read.
    panel.set_band(std::nullopt);
    panel.set_iq_swap(std::nullopt);
    panel.set_gain_state(std::nullopt);
    panel.set_on(std::nullopt);
    panel.set_mod(std::nullopt);
    // The list of bands is written again at every update: the band stays unknown.
    panel.set_bands({"B1", "B2"});
    for (const char* box : {"on", "mod"})
        QCOMPARE(panel.findChild<QCheckBox*>(box)->checkState(), Qt::PartiallyChecked);
    QVERIFY(!panel.on() && !panel.mod());
    QCOMPARE(panel.gain_state(), QString());
    QWidget* const selectors[] = {panel.findChild<QWidget*>("band"),
                                  panel.findChild<QWidget*>("iqSwap")};
    for (QWidget* selector : selectors) {
        if (auto_chosen) {
            // Under the operator's "Auto" the combo keeps "Auto" and the label shows "?" instead
            // of the last band or state.
            QCOMPARE(combo_of(selector)->currentText(), QString("Auto"));
            QCOMPARE(label_of(selector)->text(), QString("?"));
            QVERIFY(!label_of(selector)->isHidden());
        } else {
            // Chosen by hand, the combo shows no entry and the label stays hidden.
            QCOMPARE(combo_of(selector)->currentText(), QString());
            QVERIFY(label_of(selector)->isHidden());
        }
    }
    // The mode may change meanwhile ("Auto" withdrawn or offered): still nothing it did not
    // read, not a first entry.
    panel.set_mode(mode == Mode::LOCKED ? Mode::IF_LO : Mode::LOCKED);
    QCOMPARE(panel.band(), QString());
    QCOMPARE(panel.iq_swap(), QString());

    // Readable values again restore the band, IQ swap and gain readings.
    panel.set_band(QStringLiteral("B2"));
    panel.set_iq_swap(QStringLiteral("Off"));
    panel.set_gain_state(QStringLiteral("Low"));
    QCOMPARE(panel.band(), QString("B2"));
    QCOMPARE(panel.iq_swap(), QString("Off"));
    QCOMPARE(panel.gain_state(), QString("Low"));
}

void OutputSettingsTest::panel_select_auto() {
    widgets::OutputSettings panel;
    panel.set_bands({"B1", "B2"});
    // With "Auto" offered but not chosen, this write moves the IQ swap combo to Off.
    panel.set_iq_swap("Off");
    pick(combo_of(panel.findChild<QWidget*>("band")), "B2");
    QCOMPARE(panel.band(), QString("B2"));
    QCOMPARE(panel.iq_swap(), QString("Off"));
    // The panel's select_auto chooses "Auto" in both selectors at once.
    panel.select_auto();
    QCOMPARE(panel.band(), QString("Auto"));
    QCOMPARE(panel.iq_swap(), QString("Auto"));

    panel.set_mode(Mode::IF_LO);
    // IF_LO withdraws "Auto", so IQ swap falls back to its first entry, On, and the panel can no
    // longer select "Auto".
    QCOMPARE(panel.iq_swap(), QString("On"));
    QVERIFY_EXCEPTION_THROWN(panel.select_auto(), PreconditionError);
}

void OutputSettingsTest::value_fields() {
    widgets::OutputSettings panel;
    panel.set_frequency_Hz(28e9);
    panel.set_power_dBm(17.9995);
    // The frequency is shown in GHz without trailing decimals (28e9 Hz gives "28 GHz"); the power
    // keeps its four decimals and gets a " dBm" suffix.
    QCOMPARE(panel.findChild<QLineEdit*>("frequency")->text(), QString("28 GHz"));
    QCOMPARE(panel.findChild<QLineEdit*>("power")->text(), QString("17.9995 dBm"));
    QCOMPARE(panel.frequency_Hz(), std::optional<double>(28e9));
    QVERIFY(panel.has_acceptable_frequency());
    QVERIFY(panel.has_acceptable_power());
    // Text typed into the field that cannot be parsed as a power makes the field unacceptable, and
    // power_dBm reads as nullopt.
    panel.findChild<QLineEdit*>("power")->setText("loud");
    QVERIFY(!panel.has_acceptable_power());
    QCOMPARE(panel.power_dBm(), std::nullopt);
    panel.set_frequency_Hz(std::nullopt);
    QVERIFY(!panel.has_acceptable_frequency());
    panel.set_power_dBm(-10.0);
    panel.select_power();
    // select_power selects the whole field text, so the selection equals the formatted value.
    QCOMPARE(panel.findChild<QLineEdit*>("power")->selectedText(), QString("-10 dBm"));
}

void OutputSettingsTest::tab_order() {
    widgets::OutputSettings panel;
    panel.set_on(true);  // every input usable
    // The walk starts at "on". Adjusting carrier leakage comes before apply here, although it
    // follows apply in INPUTS.
    QCOMPARE(panel_test::tab_walk(&panel, panel.findChild<QWidget*>("on"), INPUTS),
             (QStringList{"on", "mod", "frequency", "power", "band", "iqSwap", "gain",
                          "adjustCarrierLeakage", "apply"}));
}

// Creates the application object and runs every slot; the moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(OutputSettingsTest)
#include "output_settings_test.moc"
