// "Apply" of the IF and LO settings panels, the IF carrier-leakage adjustment and the update
// of both panels, on the simulated bench in "IF, LO Control".
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "controller/controller.h"
#include "model.h"
#include "support/bench_data.h"
#include "support/gui_bench.h"
#include "ui_ifsettings.h"
#include "ui_losettings.h"
#include "ui_mainwindow.h"
#include "widgets/ifsettings.h"
#include "widgets/losettings.h"
#include "widgets/mainwindow.h"

// Registering std::optional<double> with the meta-type system lets QTest::addColumn and QFETCH
// carry the "suggested" column. An empty optional there means the refused entry has no level to
// offer in its place.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// The text colour the bench reports for a success message. Tests compare message_color() with this
// string exactly, so the spacing in "rgb(r, g, b)" matters.
const QString kGreen = QStringLiteral("rgb(34, 139, 34)");

// One of the two generator panels, found by its object name ("ifSettings" or "loSettings");
// both carry the fields "on", "frequency", "power" and the button "apply".
class GeneratorPanel {
  public:
    // The panel is searched for under the main window's tab widget. findChild returns null when no
    // child has the given name, so the name must be one of the two panel object names.
    GeneratorPanel(GuiBench& bench, const QString& name)
        : bench_(bench), panel_(bench.view().ui->tabWidget->findChild<QWidget*>(name)) {}

    // These accessors search the panel's children on every call, so each test step finds the
    // widget afresh instead of holding a pointer to it.
    QCheckBox* check_box(const char* name) const { return panel_->findChild<QCheckBox*>(name); }
    QLineEdit* field(const QString& name) const { return panel_->findChild<QLineEdit*>(name); }
    QPushButton* button(const char* name) const { return panel_->findChild<QPushButton*>(name); }

    // Checks "RF On" as the operator does, so that the fields take input.
    void switch_on() {
        // click() toggles the box and emits clicked as a mouse press would. Testing first keeps a
        // second call from switching RF off again.
        if (!check_box("on")->isChecked()) check_box("on")->click();
    }
    void type(const QString& name, const QString& text) {
        // QTest::keyClicks types at the cursor and does not replace existing text, so the field is
        // emptied first and ends up holding exactly the given text.
        field(name)->clear();
        QTest::keyClicks(field(name), text);
    }
    void apply() {
        // The record is cleared just before the click, so sent() and writes() hold only what this
        // Apply caused. The refused-input test relies on this when it expects nothing sent.
        bench_.clear_record();
        QTest::mouseClick(button("apply"), Qt::LeftButton);
    }

  private:
    // A reference, so the bench must outlive this helper. In every test here both are locals, with
    // the bench declared first.
    GuiBench& bench_;
    QWidget* panel_;
};

// The commands sent since the last clear (queries left out).
QStringList writes(const GuiBench& bench) {
    // Keeps only messages whose last character is not '?'. For example, "if-host: CAL1:IQM:LOC?"
    // is dropped and "if-host: OUTP:STAT 1" is kept, in the order sent.
    QStringList w;
    for (const auto& m : bench.sent())
        if (m.back() != '?') w << QString::fromStdString(m);
    return w;
}

}  // namespace

// Every slot builds its own GuiBench, so no connection, model state or record carries over between
// slots or between data rows.
class IfLoSettingsControllerTest : public QObject {
    Q_OBJECT

  private:
    // Connected, on the "Controls" tab, in "IF, LO Control".
    // False when the bench did not connect; the caller's QVERIFY stops the test.
    [[nodiscard]] static bool start(GuiBench& bench) {
        if (!bench.start_connected()) return false;
        // The panels take input only in Mode::IF_LO. Under Mode::LOCKED none of their inputs is
        // enabled, as the enabling rows in the panel test show.
        bench.view().set_tab_index(to_int(Tabs::CONTROLS));
        bench.view().set_control_mode(Mode::IF_LO);
        return true;
    }

  private slots:
    // Each row types a frequency and a power into one panel. It gives the red message, the field
    // that must get focus, and, for a level above the limit, the limit offered in its place and
    // the commands a second Apply then sends.
    void refusedInputMarksTheFieldAndSendsNothing_data() {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("power");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("field");
        QTest::addColumn<std::optional<double>>("suggested");
        QTest::addColumn<QStringList>("then_sent");  // by a second "Apply" of the suggestion

        // Rows using none have an entry that cannot be read at all. For these, the test checks
        // that the message clears once the field reads, instead of applying again.
        const std::optional<double> none;
        // 18.5 dBm exceeds the 18 dBm limit, so 18.0 is offered. The second Apply sends IQ state 0
        // and swap 0, because mod and iqSwap stay unticked. It then sends 4 GHz as 4000000000.0
        // Hz, the level, and output on; writes() is compared as a list, so this order is required.
        QTest::newRow("IF level above 18 dBm")
            << "ifSettings"
            << "4 GHz"
            << "18.5 dBm"
            << "*IF In power level must be ≤ 18 dBm"
            << "power" << std::optional<double>(18.0)
            << QStringList{"if-host: SOUR1:IQ:STAT 0", "if-host: SOUR1:IQ:SWAP 0",
                           "if-host: SOUR1:FREQ:CW 4000000000.0 Hz",
                           "if-host: SOUR1:POW:LEV:IMM:AMPL 18.0 dBm", "if-host: OUTP:STAT 1"};
        QTest::newRow("IF frequency not a frequency") << "ifSettings"
                                                      << "4 Gz"
                                                      << "0"
                                                      << "*Enter valid IF frequency"
                                                      << "frequency" << none << QStringList{};
        QTest::newRow("IF frequency negative") << "ifSettings"
                                               << "-4 GHz"
                                               << "0"
                                               << "*Enter valid IF frequency"
                                               << "frequency" << none << QStringList{};
        // "-0" is refused on the LO panel, although it would parse as a number.
        QTest::newRow("LO frequency minus zero") << "loSettings"
                                                 << "-0"
                                                 << "6"
                                                 << "*Enter valid LO frequency"
                                                 << "frequency" << none << QStringList{};
        QTest::newRow("IF frequency empty") << "ifSettings"
                                            << ""
                                            << "0"
                                            << "*Enter valid IF frequency"
                                            << "frequency" << none << QStringList{};
        QTest::newRow("IF level not a level") << "ifSettings"
                                              << "4 GHz"
                                              << "ten"
                                              << "*Enter valid IF power"
                                              << "power" << none << QStringList{};
        QTest::newRow("IF level empty") << "ifSettings"
                                        << "4 GHz"
                                        << ""
                                        << "*Enter valid IF power"
                                        << "power" << none << QStringList{};
        // A level typed without a unit, here "12.5", is read as dBm, like "0" and "6" in other
        // rows. LO Apply sends no IQ commands: only frequency, level and output state.
        QTest::newRow("LO level above 12 dBm")
            << "loSettings"
            << "9 GHz"
            << "12.5"
            << "*LO In power level must be ≤ 12 dBm"
            << "power" << std::optional<double>(12.0)
            << QStringList{"lo-host: SOUR1:FREQ:CW 9000000000.0 Hz",
                           "lo-host: SOUR1:POW:LEV:IMM:AMPL 12.0 dBm", "lo-host: OUTP:STAT 1"};
        QTest::newRow("LO frequency not a frequency") << "loSettings"
                                                      << "nine"
                                                      << "6"
                                                      << "*Enter valid LO frequency"
                                                      << "frequency" << none << QStringList{};
        QTest::newRow("LO frequency empty") << "loSettings"
                                            << ""
                                            << "6"
                                            << "*Enter valid LO frequency"
                                            << "frequency" << none << QStringList{};
        // A level in another unit, "6 dBW", is refused with the same message as text that is not a
        // level.
        QTest::newRow("LO level not a level") << "loSettings"
                                              << "9 GHz"
                                              << "6 dBW"
                                              << "*Enter valid LO power level"
                                              << "power" << none << QStringList{};
        QTest::newRow("LO level empty") << "loSettings"
                                        << "9 GHz"
                                        << ""
                                        << "*Enter valid LO power level"
                                        << "power" << none << QStringList{};
    }

    // Flow: type both fields with RF on, Apply, then check the red message, focus, selection and
    // that nothing went out. Rows with a suggestion then apply the suggestion and check the bench
    // took it.
    void refusedInputMarksTheFieldAndSendsNothing() {
        QFETCH(QString, panel);
        QFETCH(QString, frequency);
        QFETCH(QString, power);
        QFETCH(QString, message);
        QFETCH(QString, field);
        QFETCH(std::optional<double>, suggested);
        QFETCH(QStringList, then_sent);

        GuiBench bench;
        QVERIFY(start(bench));
        GeneratorPanel p(bench, panel);
        p.switch_on();
        p.type("frequency", frequency);
        p.type("power", power);
        p.apply();
        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QCOMPARE(bench.focused(), field);
        // The whole text of the refused field is selected, so the operator's next keystrokes
        // replace it.
        QCOMPARE(p.field(field)->selectedText(), p.field(field)->text());
        // Not even a read: no update cycle ran.
        QVERIFY(bench.sent().empty());
        // No busy cursor may be left behind after a refusal.
        QVERIFY(!QApplication::overrideCursor());
        if (!suggested) {
            // The message stays while the field does not read, and goes once it does.
            p.type(field, QStringLiteral("x"));
            QCOMPARE(bench.message(), message);
            p.type(field, field == "frequency" ? QStringLiteral("4 GHz") : QStringLiteral("0"));
            QCOMPARE(bench.message(), QString());
            return;
        }

        // After the refusal, the panel's power field already holds the limit. For example, 18.5
        // typed on the IF panel now reads 18.0.
        const auto shown =
            panel == "ifSettings" ? bench.view().if_power_dBm() : bench.view().lo_power_dBm();
        QCOMPARE(shown, suggested);
        // The limit itself passes: a second "Apply" sends it.
        p.apply();
        QCOMPARE(bench.message(), panel == "ifSettings" ? QStringLiteral("IF settings applied")
                                                        : QStringLiteral("LO settings applied"));
        QCOMPARE(bench.message_color(), kGreen);
        // The exact command list, in order, is what this row's then_sent column gives.
        QCOMPARE(writes(bench), then_sent);
        QVERIFY(!QApplication::overrideCursor());
        // The update cycle shows what the generator now has.
        QVERIFY(p.check_box("on")->isChecked());
        const auto after =
            panel == "ifSettings" ? bench.view().if_power_dBm() : bench.view().lo_power_dBm();
        QCOMPARE(after, suggested);
    }

    // With RF unticked, Apply sends only the output-off command for that panel's host. Empty or
    // unreadable fields are therefore not refused.
    void applyWithRfOffSwitchesOnlyThatGeneratorOff_data() {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("power");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sent");
        QTest::newRow("IF, fields empty") << "ifSettings"
                                          << ""
                                          << ""
                                          << "IF settings applied"
                                          << "if-host: OUTP:STAT 0";
        QTest::newRow("IF, fields invalid") << "ifSettings"
                                            << "4 Gz"
                                            << "99 dBm"
                                            << "IF settings applied"
                                            << "if-host: OUTP:STAT 0";
        QTest::newRow("LO, fields empty") << "loSettings"
                                          << ""
                                          << ""
                                          << "LO settings applied"
                                          << "lo-host: OUTP:STAT 0";
        QTest::newRow("LO, fields invalid") << "loSettings"
                                            << "nine"
                                            << "99"
                                            << "LO settings applied"
                                            << "lo-host: OUTP:STAT 0";
    }

    void applyWithRfOffSwitchesOnlyThatGeneratorOff() {
        QFETCH(QString, panel);
        QFETCH(QString, frequency);
        QFETCH(QString, power);
        QFETCH(QString, message);
        QFETCH(QString, sent);

        GuiBench bench;
        QVERIFY(start(bench));
        // Both generators are put on in the model, then the view is refreshed from the model, so
        // the panel under test starts with RF On ticked.
        bench.model().set_if_on(true);
        bench.model().set_lo_on(true);
        bench.controller().update_view_from_model();
        GeneratorPanel p(bench, panel);
        QVERIFY(p.check_box("on")->isChecked());
        p.type("frequency", frequency);
        p.type("power", power);
        // Unticking RF On disables the fields, so whatever they hold is not read by Apply.
        p.check_box("on")->click();
        QVERIFY(!p.field("frequency")->isEnabled());
        p.apply();
        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), kGreen);
        QCOMPARE(writes(bench), QStringList{sent});
        // Only the applied panel's generator goes off: if_on stays true when the LO panel was
        // applied, and lo_on stays true when the IF panel was.
        QCOMPARE(bench.model().if_on(), panel != "ifSettings");
        QCOMPARE(bench.model().lo_on(), panel != "loSettings");
        QVERIFY(!p.check_box("on")->isChecked());
        QVERIFY(!QApplication::overrideCursor());
    }

    // PEP is shown only while modulation is ticked. It stays empty after an Apply without
    // modulation and after a fresh update from the model.
    void pepShownOnlyWithModulation() {
        GuiBench bench;
        QVERIFY(start(bench));
        GeneratorPanel p(bench, "ifSettings");
        p.switch_on();
        p.type("frequency", "4 GHz");
        p.type("power", "-10");
        p.apply();
        QCOMPARE(bench.message(), QStringLiteral("IF settings applied"));
        QVERIFY(!bench.view().if_mod());
        QCOMPARE(bench.view().if_pep_dBm(), std::optional<double>());
        bench.controller().update_view_from_model();
        QCOMPARE(bench.view().if_pep_dBm(), std::optional<double>());

        p.check_box("mod")->click();
        p.check_box("iqSwap")->click();
        p.apply();
        QCOMPARE(bench.message(), QStringLiteral("IF settings applied"));
        // With mod and iqSwap ticked, IQ:STAT 1 and IQ:SWAP 1 go out before frequency, level and
        // output on.
        QCOMPARE(writes(bench), (QStringList{"if-host: SOUR1:IQ:STAT 1", "if-host: SOUR1:IQ:SWAP 1",
                                             "if-host: SOUR1:FREQ:CW 4000000000.0 Hz",
                                             "if-host: SOUR1:POW:LEV:IMM:AMPL -10.0 dBm",
                                             "if-host: OUTP:STAT 1"}));
        QVERIFY(bench.view().if_mod());
        QVERIFY(bench.view().if_iq_swap());
        // The simulated generator's peak envelope power is 3 dB above its level.
        QCOMPARE(bench.view().if_pep_dBm(), std::optional<double>(-7.0));
    }

    // A cable with a flat S21 sits between generator and converter input. The generator level sent
    // is the typed level minus S21: IF 18 − (−2) = 20 dBm, LO 10 − (−2.5) = 12.5 dBm.
    void levelsAreTheLevelsAtTheConverterInput_data() {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("power");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("s21_dB");
        QTest::addColumn<QString>("generator_level");
        // IF: the limit holds at the converter's input, not at the generator.
        QTest::newRow("IF cable") << "ifSettings"
                                  << "4 GHz"
                                  << "18" << 18.0 << -2.0
                                  << "if-host: SOUR1:POW:LEV:IMM:AMPL 20.0 dBm";
        QTest::newRow("LO cable") << "loSettings"
                                  << "9 GHz"
                                  << "10" << 10.0 << -2.5
                                  << "lo-host: SOUR1:POW:LEV:IMM:AMPL 12.5 dBm";
    }

    void levelsAreTheLevelsAtTheConverterInput() {
        QFETCH(QString, panel);
        QFETCH(QString, frequency);
        QFETCH(QString, power);
        QFETCH(double, level);
        QFETCH(double, s21_dB);
        QFETCH(QString, generator_level);

        GuiBench bench;
        QVERIFY(start(bench));
        // QTemporaryDir removes the directory and the cable file when dir leaves scope at the end
        // of the test.
        QTemporaryDir dir;
        const QString cable = write_flat_s2p(dir.path(), "cable.s2p", s21_dB);
        const bool if_row = panel == "ifSettings";
        // The cable is loaded as the correction for the input of the panel under test only.
        QVERIFY(if_row ? bench.model().load_if_in_corrections(cable.toStdString())
                       : bench.model().load_lo_in_corrections(cable.toStdString()));
        GeneratorPanel p(bench, panel);
        p.switch_on();
        // Modulation is ticked on the IF panel so that PEP is shown and its correction can be
        // checked.
        if (if_row) p.check_box("mod")->click();
        p.type("frequency", frequency);
        p.type("power", power);
        p.apply();
        QCOMPARE(bench.message_color(), kGreen);
        QVERIFY(writes(bench).contains(generator_level));
        // The panel shows the level at the converter input, i.e. the typed level, not the
        // corrected one sent to the generator.
        QCOMPARE(if_row ? bench.view().if_power_dBm() : bench.view().lo_power_dBm(),
                 std::optional<double>(level));
        // The peak envelope power is corrected as well: 3 dB above the level at the input.
        if (if_row) QCOMPARE(bench.view().if_pep_dBm(), std::optional<double>(level + 3.0));
    }

    void cableUsedOutsideItsFileIsAppliedWithAnAmberWarning() {
        GuiBench bench;
        QVERIFY(start(bench));
        QTemporaryDir dir;
        const QString cable = QDir(dir.path()).filePath("if.s2p");
        QFile file(cable);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Touchstone "GHz S DB" rows give frequency, then S11, S21, S12, S22 as dB and angle
        // pairs. S21 is −2 dB at 18 GHz and −4 dB at 46 GHz. At 4.5 GHz the 18 GHz value is used,
        // so −10 − (−2) = −8 dBm is sent.
        file.write("# GHz S DB R 50\n18 0 0 -2 0 -2 0 0 0\n46 0 0 -4 0 -4 0 0 0\n");
        file.close();
        QVERIFY(bench.model().load_if_in_corrections(cable.toStdString()));
        GeneratorPanel p(bench, "ifSettings");
        p.switch_on();
        p.type("frequency", "4.5 GHz");
        p.type("power", "-10");
        p.apply();
        // Sent as before, with the file's 18 GHz value.
        QVERIFY(writes(bench).contains("if-host: SOUR1:POW:LEV:IMM:AMPL -8.0 dBm"));
        QCOMPARE(bench.message(),
                 QStringLiteral("IF settings applied; warning: IF cable file 'if.s2p' covers "
                                "18–46 GHz; used at 4.5 GHz (its 18 GHz value)"));
        // Amber rather than green marks a success that carries a warning.
        QCOMPARE(bench.message_color(), QStringLiteral("rgb(255, 170, 0)"));
    }

    void deadInputCableIsRefusedBeforeAnyMessage() {
        // S21 magnitude 0: the generator would need an infinite level.
        GuiBench bench;
        QVERIFY(start(bench));
        QTemporaryDir dir;
        const QString cable = QDir(dir.path()).filePath("dead.s2p");
        QFile file(cable);
        file.open(QIODevice::WriteOnly);
        // "MA" gives magnitude and angle, and S21 magnitude is 0 at both points, so no level at
        // the input can be reached.
        file.write("# GHz S MA R 50\n0.1 0 0 0 0 0 0 0 0\n50 0 0 0 0 0 0 0 0\n");
        file.close();
        QVERIFY(bench.model().load_if_in_corrections(cable.toStdString()));
        GeneratorPanel p(bench, "ifSettings");
        p.switch_on();
        p.type("frequency", "4 GHz");
        p.type("power", "0");
        p.apply();
        // The dead cable is found before any write. Nothing is sent, the message names the
        // frequency, and focus goes to power.
        QCOMPARE(writes(bench), QStringList());
        QCOMPARE(bench.message(), QStringLiteral("*IF In cable passes nothing at 4.0 GHz"));
        QCOMPARE(bench.focused(), QStringLiteral("power"));
        QVERIFY(!QApplication::overrideCursor());
    }

    // The answer the simulated IF generator gives to the leakage query: "1" for success, "0" for
    // failure.
    void carrierLeakageAdjustment_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("adjusted") << "1"
                                  << "Carrier leakage adjusted successfully";
        // A failed adjustment ends quietly: no message.
        QTest::newRow("failed") << "0"
                                << "";
    }

    void carrierLeakageAdjustment() {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        GuiBench bench;
        // The canned answer is installed before the bench starts, so it is in place when the
        // button's query reaches the IF host.
        bench.override("if-host", "CAL1:IQM:LOC?", answer.toUtf8());
        QVERIFY(start(bench));
        GeneratorPanel p(bench, "ifSettings");
        p.switch_on();
        // An earlier message is shown first, so each row checks that the button replaces it. On
        // failure it is cleared to an empty message.
        bench.view().show_error("*an earlier message");
        bench.clear_record();
        QTest::mouseClick(p.button("adjustCarrierLeakage"), Qt::LeftButton);
        QCOMPARE(bench.message(), message);
        if (!message.isEmpty()) QCOMPARE(bench.message_color(), kGreen);
        const auto sent = bench.sent();
        QVERIFY(!sent.empty());
        // The leakage query is the first message the button sends; later messages come from the
        // update cycle.
        QCOMPARE(sent.front(), std::string("if-host: CAL1:IQM:LOC?"));
        // Either way, the action ends with an update cycle: the panels show the bench as it is.
        QVERIFY(sent.size() > 1);
        QVERIFY(!QApplication::overrideCursor());
    }

    // Both panels are filled and applied first, so that emptying on disconnect is visible.
    // Afterwards every box is unticked and every field is empty, including PEP.
    void notConnectedEmptiesBothPanels() {
        GuiBench bench;
        QVERIFY(start(bench));
        GeneratorPanel if_panel(bench, "ifSettings");
        GeneratorPanel lo_panel(bench, "loSettings");
        if_panel.switch_on();
        if_panel.check_box("mod")->click();
        if_panel.check_box("iqSwap")->click();
        if_panel.type("frequency", "4 GHz");
        if_panel.type("power", "-10");
        if_panel.apply();
        lo_panel.switch_on();
        lo_panel.type("frequency", "9 GHz");
        lo_panel.type("power", "6");
        lo_panel.apply();
        QVERIFY(bench.view().if_pep_dBm().has_value());
        QVERIFY(bench.view().lo_on());

        // The connect widget's button toggles the connection; the bench is connected here, so the
        // click disconnects.
        bench.view().ui->connect->findChild<QPushButton*>("button")->click();  // disconnect
        QVERIFY(!bench.view().is_connected());
        for (const char* box : {"on", "mod", "iqSwap"})
            QVERIFY2(!if_panel.check_box(box)->isChecked(), box);
        QVERIFY(!lo_panel.check_box("on")->isChecked());
        for (const char* field : {"frequency", "power", "pep"})
            QVERIFY2(if_panel.field(field)->text().isEmpty(), field);
        for (const char* field : {"frequency", "power"})
            QVERIFY2(lo_panel.field(field)->text().isEmpty(), field);
    }
};

QTEST_MAIN(IfLoSettingsControllerTest)
#include "if_lo_settings_controller_test.moc"
