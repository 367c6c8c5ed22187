// The smaller panels: connection, presets, corrections, power levels, temperature, firmware
// and About.

#include "units/touchstone_widget.h"
#include "widgets/about.h"
#include "widgets/connect.h"
#include "widgets/externalcorrections.h"
#include "widgets/firmware.h"
#include "widgets/internalcalibration.h"
#include "widgets/powerlevels.h"
#include "widgets/preset.h"
#include "widgets/temperature.h"

#include "panel_test_helpers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Makes std::optional<double> known to Qt's meta-type system, which QVariant-based test machinery
// needs for any value it stores.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Object names of the Connect panel's three address fields, in the order IF, LO, XMU.
// connect_fresh pairs them by index with its placeholder list, and enabled_names results are
// compared against the whole list, so the order matters.
const QStringList ADDRESS_FIELDS = {"ifIpAddress", "loIpAddress", "xmuIpAddress"};

// findChild searches all descendants, not just direct children, and returns null when no QLineEdit
// has the name. Callers dereference the result directly, so a renamed field crashes the test
// instead of failing a check.
QLineEdit* line_edit(QWidget* root, const char* name) {
    return root->findChild<QLineEdit*>(name);
}

}  // namespace

// QtTest runs each private slot as one test. A slot with a matching `_data` slot runs once per row
// added there, and reads that row's values with QFETCH.
class PanelsTest : public QObject {
    Q_OBJECT

  private slots:
    void connect_fresh();
    void connect_is_connected_data();
    void connect_is_connected();
    void connect_addresses();
    void connect_tab_order();

    void preset_signals();

    void external_corrections_choosers();
    void external_corrections_file_names();
    void external_corrections_signals();
    void external_corrections_tab_order();
    void internal_calibration_signal();

    void power_levels_accessors_data();
    void power_levels_accessors();
    void power_levels_if_in_writes_both_fields();
    void power_levels_fields_read_only();

    void temperature();
    void firmware_version();
    void about();
};

// A newly built Connect panel starts disconnected and shows "Connect". Its three address fields
// are empty, enabled and show their placeholders.
void PanelsTest::connect_fresh() {
    widgets::Connect panel;
    QVERIFY(!panel.is_connected());
    QCOMPARE(panel.findChild<QPushButton*>("button")->text(), QString("Connect"));
    const QStringList placeholders = {"... Please set IF IP address or hostname here",
                                      "... Please set LO IP address or hostname here",
                                      "... Please set XMU IP address or hostname here"};
    // ADDRESS_FIELDS[i] and placeholders[i] describe the same field. qPrintable's pointer lives
    // only until the end of the full expression, which is long enough for line_edit.
    for (int i = 0; i < 3; ++i) {
        QLineEdit* field = line_edit(&panel, qPrintable(ADDRESS_FIELDS[i]));
        QVERIFY(field->text().isEmpty());
        QVERIFY(field->isEnabled());
        QCOMPARE(field->placeholderText(), placeholders[i]);
    }
    // An empty IF field does not count as an acceptable address.
    QVERIFY(!panel.has_acceptable_if_ip_address());
}

// Each row is a sequence of set_is_connected writes, and the last write decides the expected state
// and label. For example {true, false} ends disconnected, so the button reads "Connect". The
// repeated rows check that writing the same state twice keeps it.
void PanelsTest::connect_is_connected_data() {
    QTest::addColumn<QList<bool>>("writes");
    QTest::addColumn<QString>("button");
    QTest::newRow("connected") << QList<bool>{true} << "Disconnect";
    QTest::newRow("connected twice") << QList<bool>{true, true} << "Disconnect";
    QTest::newRow("connected, disconnected") << QList<bool>{true, false} << "Connect";
    QTest::newRow("disconnected twice") << QList<bool>{false, false} << "Connect";
}

void PanelsTest::connect_is_connected() {
    QFETCH(QList<bool>, writes);
    QFETCH(QString, button);
    widgets::Connect panel;
    // The addresses are written before any state change, so the checks below show that toggling
    // the state leaves them untouched.
    panel.set_if_ip_address("192.168.1.10");
    panel.set_lo_ip_address("lo-gen.lab");
    panel.set_xmu_ip_address("::1");
    // The spy exists before the state writes. Because the count must be exactly 1 after the single
    // click below, set_is_connected itself must never emit button_clicked.
    QSignalSpy clicked(&panel, &widgets::Connect::button_clicked);
    for (bool connected : writes) panel.set_is_connected(connected);
    const bool connected = writes.back();
    QCOMPARE(panel.is_connected(), connected);
    QCOMPARE(panel.findChild<QPushButton*>("button")->text(), button);
    // While connected, none of the three address fields is enabled. After a final disconnect, all
    // three are enabled again.
    QCOMPARE(panel_test::enabled_names(&panel, ADDRESS_FIELDS),
             connected ? QStringList() : ADDRESS_FIELDS);
    // The addresses survive; the button works in both states.
    QCOMPARE(panel.if_ip_address(), QString("192.168.1.10"));
    QCOMPARE(panel.lo_ip_address(), QString("lo-gen.lab"));
    QCOMPARE(panel.xmu_ip_address(), QString("::1"));
    QVERIFY(panel.findChild<QPushButton*>("button")->isEnabled());
    // One real mouse click emits button_clicked once, whichever label the button shows.
    QTest::mouseClick(panel.findChild<QPushButton*>("button"), Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void PanelsTest::connect_addresses() {
    widgets::Connect panel;
    // The panel is locked first, so the three setters below are shown to write through disabled
    // fields.
    panel.set_is_connected(true);
    // Written while the fields are locked: the text changes all the same.
    panel.set_if_ip_address("10.0.0.1");
    panel.set_lo_ip_address("not an address");
    panel.set_xmu_ip_address("xmu.lab");
    QCOMPARE(line_edit(&panel, "ifIpAddress")->text(), QString("10.0.0.1"));
    // Acceptability is judged on the text as written. A dotted numeric address and a dotted host
    // name pass; a phrase with spaces does not.
    QVERIFY(panel.has_acceptable_if_ip_address());
    QVERIFY(!panel.has_acceptable_lo_ip_address());
    QVERIFY(panel.has_acceptable_xmu_ip_address());
    // The fields are enabled again before select_xmu_ip_address. That call must then select the
    // whole text of the XMU field.
    panel.set_is_connected(false);
    panel.select_xmu_ip_address();
    QCOMPARE(line_edit(&panel, "xmuIpAddress")->selectedText(), QString("xmu.lab"));
}

void PanelsTest::connect_tab_order() {
    widgets::Connect panel;
    const QStringList order = {"ifIpAddress", "loIpAddress", "xmuIpAddress", "button"};
    // Starting at the IF field, Tab must visit IF, LO, XMU and then the button before coming back.
    // tab_walk stops at the first name that repeats.
    QCOMPARE(panel_test::tab_walk(&panel, panel.findChild<QWidget*>("ifIpAddress"), order), order);
    // The panel is still shown and active after tab_walk, so the focus set by focus_lo_ip_address
    // is visible through QApplication::focusWidget.
    panel.focus_lo_ip_address();
    QCOMPARE(QApplication::focusWidget(), panel.findChild<QWidget*>("loIpAddress"));
}

// Each of the three preset buttons emits only its own signal, once per click.
void PanelsTest::preset_signals() {
    widgets::Preset panel;
    QCOMPARE(panel.title(), QString("Instrument Presets"));
    QSignalSpy if_spy(&panel, &widgets::Preset::if_preset_clicked);
    QSignalSpy lo_spy(&panel, &widgets::Preset::lo_preset_clicked);
    QSignalSpy xmu_spy(&panel, &widgets::Preset::xmu_preset_clicked);
    QTest::mouseClick(panel.findChild<QPushButton*>("loPreset"), Qt::LeftButton);
    // The sum over all three spies is 1 after a single LO click, so no other preset signal fired
    // along with it.
    QCOMPARE(if_spy.count() + lo_spy.count() + xmu_spy.count(), 1);
    QCOMPARE(lo_spy.count(), 1);
    QTest::mouseClick(panel.findChild<QPushButton*>("ifPreset"), Qt::LeftButton);
    QTest::mouseClick(panel.findChild<QPushButton*>("xmuPreset"), Qt::LeftButton);
    QCOMPARE(if_spy.count(), 1);
    QCOMPARE(xmu_spy.count(), 1);
}

// Each correction chooser is a two-port Touchstone chooser. Its inner "filename" line edit shows
// the row's placeholder, and the chooser takes focus from Tab only.
void PanelsTest::external_corrections_choosers() {
    widgets::ExternalCorrections panel;
    const struct {
        const char* chooser;
        const char* placeholder;
    } rows[] = {
        {"ifCorrection", "... Please load IF to XMU Input Cable (.s2p)"},
        {"loCorrection", "... Please load LO to XMU Input Cable (.s2p)"},
        {"xmuCorrection", "... Please load XMU RF Out to DUT Output Cable (.s2p)"},
    };
    for (const auto& row : rows) {
        // QVERIFY returns from the test on failure, so a missing chooser is never dereferenced
        // below.
        auto* chooser = panel.findChild<TouchstoneWidget*>(row.chooser);
        QVERIFY(chooser);
        QCOMPARE(chooser->ports(), 2);
        QCOMPARE(chooser->findChild<QLineEdit*>("filename")->placeholderText(),
                 QString(row.placeholder));
        QCOMPARE(chooser->focusPolicy(), Qt::TabFocus);
    }
}

void PanelsTest::external_corrections_file_names() {
    widgets::ExternalCorrections panel;
    // An empty chooser reports std::nullopt rather than an empty string.
    QCOMPARE(panel.if_filename(), std::nullopt);
    panel.set_if_filename(QString("/cal/if.s2p"));
    panel.set_lo_filename(QString("/cal/lo.s2p"));
    panel.set_xmu_filename(QString("/cal/out.s2p"));
    QCOMPARE(panel.if_filename(), std::optional<QString>("/cal/if.s2p"));
    QCOMPARE(panel.lo_filename(), std::optional<QString>("/cal/lo.s2p"));
    QCOMPARE(panel.xmu_filename(), std::optional<QString>("/cal/out.s2p"));
    // Clearing LO with std::nullopt leaves the IF and XMU rows as they were.
    panel.set_lo_filename(std::nullopt);
    QCOMPARE(panel.lo_filename(), std::nullopt);
    QCOMPARE(panel.if_filename(), std::optional<QString>("/cal/if.s2p"));

    // Browsing fills only the chooser asked.
    TouchstoneWidget::set_open_file_dialog([](QWidget*, const QString&, const QString&,
                                              const QString&) { return QString("/cal/new.s2p"); });
    // The replaced dialog returns a fixed path at once, so choose_xmu_filename runs without
    // showing a real file dialog.
    panel.choose_xmu_filename();
    // The hook is set through the class rather than the panel. An empty function is set right
    // after use so the lambda does not stay in force for later tests.
    TouchstoneWidget::set_open_file_dialog({});
    QCOMPARE(panel.xmu_filename(), std::optional<QString>("/cal/new.s2p"));
    // LO was cleared above and is still empty, so browsing filled only the XMU chooser.
    QCOMPARE(panel.lo_filename(), std::nullopt);
}

void PanelsTest::external_corrections_signals() {
    widgets::ExternalCorrections panel;
    QSignalSpy if_spy(&panel, &widgets::ExternalCorrections::load_if_clicked);
    QSignalSpy lo_spy(&panel, &widgets::ExternalCorrections::load_lo_clicked);
    QSignalSpy xmu_spy(&panel, &widgets::ExternalCorrections::load_xmu_clicked);
    // An empty chooser does not stop the press.
    QTest::mouseClick(panel.findChild<QPushButton*>("loadLO"), Qt::LeftButton);
    // A load signal fires even though no file was chosen. Only the LO spy counts it.
    QCOMPARE(lo_spy.count(), 1);
    QCOMPARE(if_spy.count() + xmu_spy.count(), 0);
    QTest::mouseClick(panel.findChild<QPushButton*>("loadIF"), Qt::LeftButton);
    QTest::mouseClick(panel.findChild<QPushButton*>("loadXMU"), Qt::LeftButton);
    QCOMPARE(if_spy.count(), 1);
    QCOMPARE(xmu_spy.count(), 1);
}

void PanelsTest::external_corrections_tab_order() {
    widgets::ExternalCorrections panel;
    // The order alternates each row's chooser with its Load button. tab_walk folds a chooser's
    // inner widgets into the chooser's own name.
    const QStringList order = {"ifCorrection", "loadIF",        "loCorrection",
                               "loadLO",       "xmuCorrection", "loadXMU"};
    QCOMPARE(panel_test::tab_walk(&panel, panel.findChild<QWidget*>("ifCorrection"), order), order);
}

// The panel's title, and its download button emitting download_clicked once per click.
void PanelsTest::internal_calibration_signal() {
    widgets::InternalCalibration panel;
    QCOMPARE(panel.title(), QString("Factory Calibration data"));
    QSignalSpy spy(&panel, &widgets::InternalCalibration::download_clicked);
    QTest::mouseClick(panel.findChild<QPushButton*>("download"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

using Getter = std::optional<double> (widgets::PowerLevels::*)() const;
using Setter = void (widgets::PowerLevels::*)(std::optional<double>);
// Pointer-to-member types must be declared as meta-types before QTest::addColumn can carry them as
// test data.
Q_DECLARE_METATYPE(Getter)
Q_DECLARE_METATYPE(Setter)

void PanelsTest::power_levels_accessors_data() {
    // Each row gives one getter/setter pair, the object name of the single field the setter
    // writes, and the text 10.5 must show there. Levels carry " dBm"; losses and gain carry " dB".
    QTest::addColumn<Getter>("get");
    QTest::addColumn<Setter>("set");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    using P = widgets::PowerLevels;
    QTest::newRow("lo_in_dBm") << Getter(&P::lo_in_dBm) << Setter(&P::set_lo_in_dBm) << "loInPower"
                               << "10.5 dBm";
    QTest::newRow("lo_dBm") << Getter(&P::lo_dBm) << Setter(&P::set_lo_dBm) << "loPower"
                            << "10.5 dBm";
    QTest::newRow("lo_in_cable_loss_dB")
        << Getter(&P::lo_in_cable_loss_dB) << Setter(&P::set_lo_in_cable_loss_dB) << "loInCableLoss"
        << "10.5 dB";
    QTest::newRow("if_dBm") << Getter(&P::if_dBm) << Setter(&P::set_if_dBm) << "ifPower"
                            << "10.5 dBm";
    QTest::newRow("if_in_cable_loss_dB")
        << Getter(&P::if_in_cable_loss_dB) << Setter(&P::set_if_in_cable_loss_dB) << "ifInCableLoss"
        << "10.5 dB";
    QTest::newRow("output_dBm") << Getter(&P::output_dBm) << Setter(&P::set_output_dBm)
                                << "outputPower"
                                << "10.5 dBm";
    QTest::newRow("xmu_gain_dB") << Getter(&P::xmu_gain_dB) << Setter(&P::set_xmu_gain_dB)
                                 << "xmuGain"
                                 << "10.5 dB";
    QTest::newRow("output_cable_loss_dB")
        << Getter(&P::output_cable_loss_dB) << Setter(&P::set_output_cable_loss_dB)
        << "outputCableLoss"
        << "10.5 dB";
}

// Each PowerLevels accessor pair round-trips 10.5 and std::nullopt, and writes exactly one field.
void PanelsTest::power_levels_accessors() {
    QFETCH(Getter, get);
    QFETCH(Setter, set);
    QFETCH(QString, field);
    QFETCH(QString, text);
    widgets::PowerLevels panel;
    (panel.*set)(10.5);
    // The field shows the value with its unit, for example 10.5 becomes "10.5 dBm" for a level.
    QCOMPARE(panel.findChild<QLineEdit*>(field)->text(), text);
    QCOMPARE((panel.*get)(), std::optional<double>(10.5));
    // Only that field was written.
    int filled = 0;
    // All line edits in the panel are counted. A setter that also wrote a second field, as
    // set_if_in_dBm does, would give 2, which is why that setter has its own test.
    for (auto* edit : panel.findChildren<QLineEdit*>()) filled += !edit->text().isEmpty();
    QCOMPARE(filled, 1);
    (panel.*set)(std::nullopt);
    // Setting std::nullopt makes the getter report std::nullopt again.
    QCOMPARE((panel.*get)(), std::nullopt);
}

// set_if_in_dBm writes the same text to two fields, but if_in_dBm reads only one of them.
void PanelsTest::power_levels_if_in_writes_both_fields() {
    widgets::PowerLevels panel;
    auto* in = panel.findChild<QLineEdit*>("ifInPower");
    auto* term = panel.findChild<QLineEdit*>("ifInPowerOutputCalculation");
    panel.set_if_in_dBm(-2.125);
    // -2.125 is shown in full with its unit, with no rounding to fewer decimals.
    QCOMPARE(in->text(), QString("-2.125 dBm"));
    QCOMPARE(term->text(), QString("-2.125 dBm"));
    QCOMPARE(panel.if_in_dBm(), std::optional<double>(-2.125));
    // Reading gives the content of ifInPower alone.
    term->setText("7 dBm");
    QCOMPARE(panel.if_in_dBm(), std::optional<double>(-2.125));
    // Setting std::nullopt empties both fields, not just the one the getter reads.
    panel.set_if_in_dBm(std::nullopt);
    QVERIFY(in->text().isEmpty());
    QVERIFY(term->text().isEmpty());
    QCOMPARE(panel.if_in_dBm(), std::nullopt);
}

void PanelsTest::power_levels_fields_read_only() {
    widgets::PowerLevels panel;
    const auto fields = panel.findChildren<QLineEdit*>();
    // Ten fields in all: the eight written by the accessor table, plus ifInPower and
    // ifInPowerOutputCalculation.
    QCOMPARE(fields.size(), 10);
    for (QLineEdit* field : fields) {
        // The failure message names the field that is not read-only.
        QVERIFY2(field->isReadOnly(), qPrintable(field->objectName()));
        QCOMPARE(field->focusPolicy(), Qt::NoFocus);
    }
    panel.set_output_dBm(1.0);
    // Typing into a read-only field changes nothing, so the getter still returns the 1.0 set
    // before.
    QTest::keyClicks(panel.findChild<QLineEdit*>("outputPower"), "9");
    QCOMPARE(panel.output_dBm(), std::optional<double>(1.0));
}

void PanelsTest::temperature() {
    widgets::Temperature panel;
    panel.set_input_temp_C(41.0);
    panel.set_output_temp_C(38.456);
    panel.set_ambient_temp_C(-5.5);
    // Temperatures are shown with two decimals and " °C". For example 38.456 shows as "38.46 °C"
    // and -5.5 shows as "-5.50 °C".
    QCOMPARE(line_edit(&panel, "inputModule")->text(), QString::fromUtf8("41.00 \u00b0C"));
    QCOMPARE(line_edit(&panel, "outputModule")->text(), QString::fromUtf8("38.46 \u00b0C"));
    QCOMPARE(line_edit(&panel, "ambient")->text(), QString::fromUtf8("-5.50 \u00b0C"));
    QCOMPARE(panel.output_temp_C(), std::optional<double>(38.456));  // as set, not as shown
    QCOMPARE(panel.ambient_temp_C(), std::optional<double>(-5.5));
    // Clearing the output temperature empties only its own field. The input value 41.0 is kept.
    panel.set_output_temp_C(std::nullopt);
    QVERIFY(line_edit(&panel, "outputModule")->text().isEmpty());
    QCOMPARE(panel.output_temp_C(), std::nullopt);
    QCOMPARE(panel.input_temp_C(), std::optional<double>(41.0));
    for (const char* name : {"inputModule", "outputModule", "ambient"}) {
        QVERIFY(line_edit(&panel, name)->isReadOnly());
        QCOMPARE(line_edit(&panel, name)->focusPolicy(), Qt::NoFocus);
    }
    // The refresh button emits refresh_clicked once per click.
    QSignalSpy spy(&panel, &widgets::Temperature::refresh_clicked);
    QTest::mouseClick(panel.findChild<QPushButton*>("refresh"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

void PanelsTest::firmware_version() {
    widgets::Firmware panel;
    auto* field = line_edit(&panel, "version");
    QVERIFY(field->isReadOnly());
    QCOMPARE(field->focusPolicy(), Qt::NoFocus);
    // version() returns a QString, not an optional. After an empty string or std::nullopt it gives
    // an empty string.
    panel.set_version(QString("2.3.1"));
    QCOMPARE(panel.version(), QString("2.3.1"));
    // An empty QString clears the field, just as std::nullopt does below.
    panel.set_version(QString());
    QVERIFY(field->text().isEmpty());
    panel.set_version(QString("2.3.1"));
    panel.set_version(std::nullopt);
    QVERIFY(panel.version().isEmpty());
}

void PanelsTest::about() {
    widgets::About panel;
    // The title contains a registered-trademark sign, so it is built from UTF-8.
    QCOMPARE(panel.title(), QString::fromUtf8("Koravel\u00ae XMU Control"));
    auto* field = line_edit(&panel, "version");
    QVERIFY(field->isReadOnly());
    QCOMPARE(field->focusPolicy(), Qt::NoFocus);
    // A plain string literal is accepted, and the field and version() then agree.
    panel.set_version("1.0.0");
    QCOMPARE(panel.version(), QString("1.0.0"));
    QCOMPARE(field->text(), QString("1.0.0"));
}

// QTEST_MAIN provides main(), which builds the QApplication the widgets need and runs every
// private slot. The .moc include compiles the meta-object code for the Q_OBJECT class defined in
// this file.
QTEST_MAIN(PanelsTest)
#include "panels_test.moc"
