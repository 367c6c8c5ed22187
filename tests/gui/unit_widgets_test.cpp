// Unit fields: what each reads from typed text, what it shows for a value, and that a value
// written and read back gives the number shown. Also the address field and the file chooser.

#include "units/acceptable_state.h"
#include "units/celsius_line_edit.h"
#include "units/db_label.h"
#include "units/db_line_edit.h"
#include "units/dbm_line_edit.h"
#include "units/hz_line_edit.h"
#include "units/ip_address_line_edit.h"
#include "units/touchstone_widget.h"

#include "errors.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>
#include <optional>

// Checks the unit line edits, the dB label, the host-address field and the Touchstone file chooser
// by driving each widget the way code or an operator would and comparing what it reports. Most
// tests come in pairs: a `_data` slot fills a table of rows, and the slot of the same name without
// the suffix is run by QtTest once per row, fetching its columns with QFETCH. The two metatype
// declarations let `Unit` and `std::optional<double>` serve as column types in those tables.
// Fields are built through small helpers, so one test body covers all four units.
Q_DECLARE_METATYPE(Unit)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Builds the line-edit subclass for a unit, so a data row can choose the widget through its `unit`
// column; any value outside the four listed cases yields nullptr.
std::unique_ptr<UnitLineEdit> make_field(Unit unit) {
    switch (unit) {
        case Unit::Hz:
            return std::make_unique<HzLineEdit>();
        case Unit::dBm:
            return std::make_unique<dBmLineEdit>();
        case Unit::dB:
            return std::make_unique<dBLineEdit>();
        case Unit::Celsius:
            return std::make_unique<CelsiusLineEdit>();
    }
    return nullptr;
}

// Gives the short unit tag placed at the front of each row name, so a failing row shows which
// field it used; Celsius is tagged "C" and any other value "?".
const char* unit_name(Unit unit) {
    switch (unit) {
        case Unit::Hz:
            return "Hz";
        case Unit::dBm:
            return "dBm";
        case Unit::dB:
            return "dB";
        case Unit::Celsius:
            return "C";
    }
    return "?";
}

// Finds the chooser's inner text field by its object name "filename"; `findChild` returns null if
// no child has that name.
QLineEdit* filename_field(TouchstoneWidget& chooser) {
    return chooser.findChild<QLineEdit*>(QStringLiteral("filename"));
}

// Reads the dynamic property that the widgets set to flag their text; a property that was never
// set converts to false through `QVariant::toBool`.
bool acceptable_mark(const QWidget& w) {
    return w.property(ACCEPTABLE_PROPERTY).toBool();
}

}  // namespace

// Each private slot is run by QtTest as a test function, and a slot ending in `_data` supplies the
// rows for its partner.
class UnitWidgetsTest : public QObject {
    Q_OBJECT

  private slots:
    void entry_data();
    void entry();
    void typing_marks_field_not_acceptable();
    void display_and_read_back_data();
    void display_and_read_back();
    void edited_field_means_its_text();
    void no_value_empties_field();
    void celsius_decimal_places();
    void db_label();
    void host_address_data();
    void host_address();
    void touchstone_filename();
    void touchstone_choose_file();
    void touchstone_ports();
};

// Each row pairs a unit and a typed text with the number the field should read from it, or
// `refused` where the text must not read at all.
void UnitWidgetsTest::entry_data() {
    QTest::addColumn<Unit>("unit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("expected");
    // An empty optional, used for every row whose text the field has to reject.
    const std::optional<double> refused;
    const struct {
        Unit unit;
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        // Frequencies: unit and SI prefix optional, any case and spacing.
        {Unit::Hz, "28 GHz", 28e9},
        {Unit::Hz, "28GHz", 28e9},
        {Unit::Hz, "28e9", 28e9},
        {Unit::Hz, "28 G", 28e9},
        {Unit::Hz, "28 ghz", 28e9},
        {Unit::Hz, "1.5 MHz", 1.5e6},
        {Unit::Hz, "1.5 M Hz", 1.5e6},
        {Unit::Hz, "250 kHz", 250e3},
        {Unit::Hz, "250 KHZ", 250e3},
        {Unit::Hz, "1 THz", 1e12},
        {Unit::Hz, "  100  ", 100.0},
        {Unit::Hz, "100 Hz", 100.0},
        {Unit::Hz, "+3 GHz", 3e9},
        {Unit::Hz, "2.5e3 kHz", 2.5e6},
        {Unit::Hz, "0", 0.0},
        // No frequency is negative; "-0" would reach an instrument as "-0.0".
        {Unit::Hz, "-5 MHz", refused},
        {Unit::Hz, "-0", refused},
        {Unit::Hz, "-0.0 GHz", refused},
        {Unit::Hz, "-1e-300", refused},
        // The prefix moves the decimal point exactly, without a rounding of its own.
        {Unit::Hz, "28.000000001 GHz", 28000000001.0},
        {Unit::Hz, "0.1 GHz", 100000000.0},
        {Unit::Hz, "", refused},
        {Unit::Hz, "GHz", refused},
        {Unit::Hz, "28 GHzz", refused},
        {Unit::Hz, "28 dBm", refused},
        {Unit::Hz, "28 x", refused},
        {Unit::Hz, "28,5 GHz", refused},
        {Unit::Hz, "2 8 GHz", refused},
        {Unit::Hz, "28 G G", refused},
        {Unit::Hz, "0x10", refused},
        {Unit::Hz, "1e", refused},
        {Unit::Hz, "--1", refused},
        {Unit::Hz, "inf", refused},
        {Unit::Hz, "nan GHz", refused},
        {Unit::Hz, "1e400", refused},
        {Unit::Hz, "1e306 THz", refused},
        // Levels
        {Unit::dBm, "-10", -10.0},
        {Unit::dBm, "-10 dBm", -10.0},
        {Unit::dBm, "-10.5dBm", -10.5},
        {Unit::dBm, "-10 DBM", -10.0},
        {Unit::dBm, "17.9995", 17.9995},
        {Unit::dBm, "+3 dBm", 3.0},
        {Unit::dBm, "-10 dB", refused},
        {Unit::dBm, "-10 dBmm", refused},
        {Unit::dBm, "dBm", refused},
        {Unit::dBm, "- 10", refused},
        {Unit::dBm, "10 mW", refused},
        {Unit::dBm, "10 GdBm", refused},
        {Unit::dBm, "nan dBm", refused},
        // Gains and losses
        {Unit::dB, "3 dB", 3.0},
        {Unit::dB, "3", 3.0},
        {Unit::dB, "-0.5 db", -0.5},
        {Unit::dB, "3 dBm", refused},
        {Unit::dB, "3 d", refused},
        {Unit::dB, "x", refused},
        // Temperatures
        {Unit::Celsius, "25.5 \u00b0C", 25.5},
        {Unit::Celsius, "25.5\u00b0C", 25.5},
        {Unit::Celsius, "25.5", 25.5},
        {Unit::Celsius, "25.5 C", 25.5},
        {Unit::Celsius, "-40 \u00b0c", -40.0},
        {Unit::Celsius, "25.5 \u00b0F", refused},
        {Unit::Celsius, "298 K", refused},
        {Unit::Celsius, "\u00b0C", refused},
    };
    for (const auto& c : cases)
        QTest::addRow("%s \"%s\"", unit_name(c.unit), c.text)
            << c.unit << QString::fromUtf8(c.text) << c.expected;
}

// `setText` stands in for an edit made by code; the acceptable flag must match exactly whether a
// value is expected, and `value()` must give that same optional, so a refused text reads as
// nullopt.
void UnitWidgetsTest::entry() {
    QFETCH(Unit, unit);
    QFETCH(QString, text);
    QFETCH(std::optional<double>, expected);
    const auto field = make_field(unit);
    field->setText(text);
    QCOMPARE(field->hasAcceptableInput(), expected.has_value());
    QCOMPARE(field->value(), expected);
    // An empty field is not marked: only a text that does not read is.
    QCOMPARE(acceptable_mark(*field), expected.has_value() || text.isEmpty());
}

// Key clicks send real key events, so this checks that the flag and mark follow typing and not
// only `setText`; a fresh, empty field starts out marked acceptable.
void UnitWidgetsTest::typing_marks_field_not_acceptable() {
    HzLineEdit field;
    QVERIFY(acceptable_mark(field));
    QTest::keyClicks(&field, "28 Q");
    QVERIFY(!field.hasAcceptableInput());
    QVERIFY(!acceptable_mark(field));
    QCOMPARE(field.value(), std::nullopt);
    // Backspace removes only the "Q" and leaves "28 ", so the appended "GHz" makes "28 GHz", which
    // reads as 28e9.
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClicks(&field, "GHz");
    QVERIFY(field.hasAcceptableInput());
    QVERIFY(acceptable_mark(field));
    QCOMPARE(field.value(), std::optional<double>(28e9));
}

// `value` is what the program sets, `text` is what the field must then show, and `read_back` is
// what that text parses to. For example, 28e9 + 0.4 shows "28 GHz" at 1 Hz resolution, and
// 999999.6 rounds to 1000000, which moves it up to the MHz prefix. Levels keep four decimals, so
// 17.99951 shows "17.9995", and -0.00001 shows "0 dBm" with no minus sign. Temperatures always
// show two decimals.
void UnitWidgetsTest::display_and_read_back_data() {
    QTest::addColumn<Unit>("unit");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("read_back");
    const struct {
        Unit unit;
        double value;
        const char* text;
        double read_back;
    } cases[] = {
        {Unit::Hz, 28e9, "28 GHz", 28e9},
        {Unit::Hz, 4.5e9, "4.5 GHz", 4.5e9},
        {Unit::Hz, 28000000001.0, "28.000000001 GHz", 28000000001.0},
        {Unit::Hz, 28e9 + 0.4, "28 GHz", 28e9},  // 1 Hz resolution
        {Unit::Hz, 12345678901.6, "12.345678902 GHz", 12345678902.0},
        {Unit::Hz, 1.5e6, "1.5 MHz", 1.5e6},
        {Unit::Hz, 250e3, "250 kHz", 250e3},
        {Unit::Hz, 999999.6, "1 MHz", 1e6},
        {Unit::Hz, 999.0, "999 Hz", 999.0},
        {Unit::Hz, 0.0, "0 Hz", 0.0},
        {Unit::dBm, -10.0, "-10 dBm", -10.0},
        {Unit::dBm, 17.9995, "17.9995 dBm", 17.9995},
        {Unit::dBm, 17.99951, "17.9995 dBm", 17.9995},
        {Unit::dBm, 3.1, "3.1 dBm", 3.1},
        {Unit::dBm, -0.00001, "0 dBm", 0.0},
        {Unit::dB, 3.25, "3.25 dB", 3.25},
        {Unit::dB, -1.23456, "-1.2346 dB", -1.2346},
        {Unit::Celsius, 25.0, "25.00 \u00b0C", 25.0},
        {Unit::Celsius, 25.456, "25.46 \u00b0C", 25.46},
        {Unit::Celsius, -3.5, "-3.50 \u00b0C", -3.5},
    };
    for (const auto& c : cases)
        QTest::addRow("%s %s", unit_name(c.unit), c.text)
            << c.unit << c.value << QString::fromUtf8(c.text) << c.read_back;
}

// Beyond the shown text, the free `parse_quantity` must turn that text into `read_back`. Setting
// `read_back` must then give the very same text, so a displayed value survives a round trip
// through parsing unchanged.
void UnitWidgetsTest::display_and_read_back() {
    QFETCH(Unit, unit);
    QFETCH(double, value);
    QFETCH(QString, text);
    QFETCH(double, read_back);
    const auto field = make_field(unit);
    field->set_value(value);
    QCOMPARE(field->text(), text);
    QVERIFY(field->hasAcceptableInput());
    // Set by the program and not edited since: the exact number, not its rounded text.
    QCOMPARE(field->value(), std::optional<double>(value));
    // The text itself reads as the rounded number, and shows the same text again.
    QCOMPARE(parse_quantity(text.toStdString(), unit), std::optional<double>(read_back));
    field->set_value(read_back);
    QCOMPARE(field->text(), text);
}

// 27.352830123 is shown with four decimals, as "27.3528" (the number the first check expects).
void UnitWidgetsTest::edited_field_means_its_text() {
    const double exact = 27.352830123;
    const auto field = make_field(Unit::dBm);
    // Typed over with the very text it showed: the operator means that text.
    field->set_value(exact);
    const QString shown = field->text();
    // Selecting everything makes the key clicks replace the text. The text ends up the same, yet
    // the edit alone makes `value()` the parsed 27.3528 instead of the exact number that was set.
    field->selectAll();
    QTest::keyClicks(field.get(), shown);
    QCOMPARE(field->text(), shown);
    QCOMPARE(field->value(), std::optional<double>(27.3528));
    // Changed by code through setText: the text counts.
    field->set_value(exact);
    // Replacing the text from code also drops the exact number, so the field reads -3.
    field->setText(QStringLiteral("-3 dBm"));
    QCOMPARE(field->value(), std::optional<double>(-3.0));
    // A new value set by the program is exact again.
    field->set_value(exact);
    QCOMPARE(field->value(), std::optional<double>(exact));
}

// For every unit, clearing the value empties the text. The empty field does not count as
// acceptable input, yet it stays marked acceptable, the same rule `entry` applies to an empty
// text.
void UnitWidgetsTest::no_value_empties_field() {
    for (Unit unit : {Unit::Hz, Unit::dBm, Unit::dB, Unit::Celsius}) {
        const auto field = make_field(unit);
        field->set_value(1.0);
        field->set_value(std::nullopt);
        QVERIFY(field->text().isEmpty());
        QCOMPARE(field->value(), std::nullopt);
        QVERIFY(!field->hasAcceptableInput());
        QVERIFY(acceptable_mark(*field));
    }
}

// Changing the decimal places reformats the text from the stored 25.456, which gives "25.5" at one
// place.
void UnitWidgetsTest::celsius_decimal_places() {
    CelsiusLineEdit field;
    QCOMPARE(field.decimal_places(), 2);
    field.set_value(25.456);
    field.set_decimal_places(1);
    QCOMPARE(field.text(), QString::fromUtf8("25.5 \u00b0C"));
    QCOMPARE(field.value(), std::optional<double>(25.456));  // the number set, not its text
}

void UnitWidgetsTest::db_label() {
    dBLabel label;
    QCOMPARE(label.value(), std::nullopt);
    label.set_value(12.34567);
    QCOMPARE(label.text(), QString("12.3457 dB"));
    QCOMPARE(label.value(), std::optional<double>(12.3457));
    label.set_value(std::nullopt);
    QVERIFY(label.text().isEmpty());
    QCOMPARE(label.value(), std::nullopt);
}

// `long_label` has 64 letters, one more than the 63-letter label that is accepted below, so the
// pair pins the longest label allowed.
void UnitWidgetsTest::host_address_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    const QString long_label(64, QLatin1Char('a'));
    const struct {
        QString text;
        bool acceptable;
    } cases[] = {
        {"192.168.0.1", true},
        {"10.0.0.255", true},
        {"::1", true},
        {"fe80::1", true},
        {"2001:db8::8a2e:370:7334", true},
        {"localhost", true},
        {"xmu-100a.lab.example", true},
        {"a", true},
        {"host.example.", true},
        {"1host", true},
        {QString(63, QLatin1Char('a')) + ".example", true},
        {"", false},
        {"256.1.1.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"999.1.1.1", false},
        {"192.168.0.1 ", false},
        {" localhost", false},
        {"host name", false},
        {"-host", false},
        {"host-", false},
        {"ho_st", false},
        {"a..b", false},
        {".host", false},
        {long_label, false},
        {"::g", false},
        {"1:2:3", false},
        {"http://host", false},
        {"h\u00f6st", false},
        // A port after the host: 1 to 65535, digits only; an IPv6 host in brackets then.
        {"host:5025", true},
        {"192.168.0.1:1", true},
        {"localhost:65535", true},
        {"[::1]", true},
        {"[fe80::1]:5026", true},
        {"host:0", false},
        {"host:65536", false},
        {"host:50a", false},
        {"host:", false},
        {":5025", false},
        {"[::1]:0", false},
        {"[::1", false},
        {"[192.168.0.1]:5025", false},
        {"host name:5025", false},
    };
    // Row names wrap the text in quotes, so the empty row and the rows with leading or trailing
    // spaces stay tell-apart in the output.
    for (const auto& c : cases)
        QTest::newRow(qPrintable("\"" + c.text + "\"")) << c.text << c.acceptable;
}

// The field must leave the text exactly as typed, with no trimming, and marks only non-empty text
// that it refuses.
void UnitWidgetsTest::host_address() {
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    IPAddressLineEdit field;
    field.setText(text);
    QCOMPARE(field.hasAcceptableInput(), acceptable);
    QCOMPARE(field.text(), text);  // kept as typed
    QCOMPARE(acceptable_mark(field), acceptable || text.isEmpty());
}

// Both `std::nullopt` and an empty QString clear the name, and afterwards `filename()` reports
// nullopt rather than an empty string.
void UnitWidgetsTest::touchstone_filename() {
    TouchstoneWidget chooser;
    QCOMPARE(chooser.filename(), std::nullopt);
    chooser.set_filename(QString("/data/if cable.s2p"));
    QCOMPARE(filename_field(chooser)->text(), QString("/data/if cable.s2p"));
    // A field with a name in it offers its clear button.
    QVERIFY(filename_field(chooser)->isClearButtonEnabled());
    QCOMPARE(chooser.filename(), std::optional<QString>("/data/if cable.s2p"));
    chooser.set_filename(std::nullopt);
    QVERIFY(filename_field(chooser)->text().isEmpty());
    chooser.set_filename(QString("x.s2p"));
    chooser.set_filename(QString());
    QCOMPARE(chooser.filename(), std::nullopt);
    // The operator types a name, then empties the field by hand.
    TouchstoneWidget typed;
    // The clear button must also be on after the operator types a name, not only after
    // `set_filename`.
    QTest::keyClicks(filename_field(typed), QStringLiteral("y.s2p"));
    QVERIFY(filename_field(typed)->isClearButtonEnabled());
    chooser.set_filename(QString("x.s2p"));
    filename_field(chooser)->selectAll();
    // Deleting the selected text by hand leaves the field empty, which also reads as no file name.
    QTest::keyClick(filename_field(chooser), Qt::Key_Delete);
    QCOMPARE(chooser.filename(), std::nullopt);
}

// `set_open_file_dialog` replaces the file dialog with a hook that records the filter it receives
// and returns `answer`. Because the lambda captures locals by reference, it is reset before the
// test returns, so no later test calls into this test's variables.
void UnitWidgetsTest::touchstone_choose_file() {
    TouchstoneWidget chooser;
    QString answer = "/data/lo.s2p";
    QString seen_filter;
    int calls = 0;
    TouchstoneWidget::set_open_file_dialog(
        [&](QWidget*, const QString&, const QString&, const QString& filter) {
            ++calls;
            seen_filter = filter;
            return answer;
        });
    chooser.choose_file();
    QCOMPARE(chooser.filename(), std::optional<QString>("/data/lo.s2p"));
    QVERIFY(seen_filter.contains("*.s2p"));
    // A cancelled dialog keeps the file name.
    answer.clear();
    // Clicking the "browse" button takes the same path as `choose_file`, so the hook runs a second
    // time. Its empty answer acts as a cancelled dialog.
    QTest::mouseClick(chooser.findChild<QToolButton*>(QStringLiteral("browse")), Qt::LeftButton);
    QCOMPARE(calls, 2);
    QCOMPARE(chooser.filename(), std::optional<QString>("/data/lo.s2p"));
    TouchstoneWidget::set_open_file_dialog({});
}

// The filter follows the port count: 2 offers "*.s2p", and 4 offers "*.s4p" with "*.s2p" gone.
// Zero ports throws `PreconditionError` and leaves the count at 4.
void UnitWidgetsTest::touchstone_ports() {
    TouchstoneWidget chooser;
    chooser.set_ports(2);
    QVERIFY(chooser.file_filter().contains("*.s2p"));
    chooser.set_ports(4);
    QCOMPARE(chooser.ports(), 4);
    QVERIFY(chooser.file_filter().contains("*.s4p"));
    QVERIFY(!chooser.file_filter().contains("*.s2p"));
    QVERIFY_EXCEPTION_THROWN(chooser.set_ports(0), PreconditionError);
    QCOMPARE(chooser.ports(), 4);
}

// The macro supplies `main`, which runs every slot in order. The moc include that follows is
// needed because a `Q_OBJECT` class is defined in this .cpp file.
QTEST_MAIN(UnitWidgetsTest)
#include "unit_widgets_test.moc"
