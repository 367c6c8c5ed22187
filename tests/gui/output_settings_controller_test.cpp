// "Apply" of the output settings panel in both modes, its checks, and the panel update.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "controller/controller.h"
#include "model.h"
#include "number_text.h"
#include "simulated/parameters.h"
#include "support/bench_data.h"
#include "support/gui_bench.h"
#include "ui_band.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "widgets/band.h"
#include "widgets/errorlabel.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"
#include "widgets/powerlevels.h"

// Registering std::optional<double> and Mode as metatypes lets them serve as test-data columns
// read with QFETCH.
Q_DECLARE_METATYPE(std::optional<double>)

Q_DECLARE_METATYPE(Mode)

namespace {

// One operator request as typed into the panel, filled in the order frequency, power, band, IQ
// swap, gain state. The defaults are Auto band, Auto IQ swap and Low gain.
struct Request {
    QString frequency;  // typed
    QString power;      // typed
    QString band = QStringLiteral("Auto");
    QString iq_swap = QStringLiteral("Auto");
    QString gain_state = QStringLiteral("Low");
};

// Drives the output settings panel the way an operator would and reads back what the bench was
// sent. It holds references, so the GuiBench must outlive it.
class Panel {
  public:
    // The panel's ui is bound once here, so the bench's view must already exist when a Panel is
    // made.
    explicit Panel(GuiBench& bench) : bench_(bench), ui_(*bench.view().ui->outputSettings->ui) {}

    // The field is cleared first and then typed into key by key, so it holds only the new text and
    // counts as the operator's input rather than text the program wrote.
    void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }
    // The two text fields are typed first. The band and IQ swap combos are reached through their
    // child named "combo". The gain state is set through the view, since it has no combo here.
    void request(const Request& r) {
        type(ui_.frequency, r.frequency);
        type(ui_.power, r.power);
        // As the operator picks it.
        ui_.band->findChild<QComboBox*>("combo")->setCurrentText(r.band);
        ui_.iqSwap->findChild<QComboBox*>("combo")->setCurrentText(r.iq_swap);
        bench_.view().set_gain_state(r.gain_state);
    }
    // The record is cleared first, so writes() and sent() afterwards hold only what this Apply
    // sent.
    void apply() {
        bench_.clear_record();
        QTest::mouseClick(ui_.apply, Qt::LeftButton);
    }
    // The commands sent (queries left out).
    std::vector<std::string> writes() const {
        std::vector<std::string> w;
        // A message counts as a query, and is skipped, when its last character is '?'.
        for (const auto& m : bench_.sent())
            if (m.back() != '?') w.push_back(m);
        return w;
    }

  private:
    GuiBench& bench_;
    Ui::OutputSettings& ui_;
};

}  // namespace

// Each slot starts its own connected GuiBench, so rows share nothing but the simulated parameters
// that start() or the slot overwrites.
class OutputSettingsControllerTest : public QObject {
    Q_OBJECT

  private:
    // Connected, in "Output Control", RF On checked, with the given gain in the factory data.
    // False when the bench did not connect; the caller's QVERIFY stops the test.
    [[nodiscard]] static bool start(GuiBench& bench, std::optional<double> gain_dB) {
        // The factory data goes into the simulated parameters before start_connected, and every
        // start() overwrites it, so a gain set by one test does not carry into the next.
        simulated::xmu_parameters().factory_cal = factory_data_with_gain(gain_dB);
        if (!bench.start_connected()) return false;
        // This selects the Output Control tab, where the panel under test lives.
        bench.view().set_tab_index(to_int(Tabs::CONTROLS));
        return true;
    }

  private slots:
    // Each row is a refused request: the expected red message, the field that must get focus, and,
    // where given, the value written into that field for a second Apply.
    void refusedRequestsMarkTheFieldAndSendNothing_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("power");
        QTest::addColumn<QString>("band");
        QTest::addColumn<QString>("gain_state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("field");
        QTest::addColumn<std::optional<double>>("suggested");

        // The text "28 Gz" is not parsed as a frequency, so nothing is suggested.
        QTest::newRow("frequency not acceptable") << "28 Gz"
                                                  << "-10"
                                                  << "Auto"
                                                  << "Low"
                                                  << "*Enter valid output frequency"
                                                  << "frequency" << std::optional<double>();
        // "-0" is refused as a frequency, like any unparsable text.
        QTest::newRow("frequency minus zero") << "-0"
                                              << "-10"
                                              << "Auto"
                                              << "Low"
                                              << "*Enter valid output frequency"
                                              << "frequency" << std::optional<double>();
        QTest::newRow("level not acceptable") << "28 GHz"
                                              << "ten"
                                              << "Auto"
                                              << "Low"
                                              << "*Enter valid output power"
                                              << "power" << std::optional<double>();
        // 19999999999 Hz is 1 Hz under 20 GHz. It is refused and the field is set to exactly 20e9.
        QTest::newRow("1 Hz below the table") << "19999999999"
                                              << "-10"
                                              << "Auto"
                                              << "Low"
                                              << "*Output frequency must be ≥ 20.0 GHz"
                                              << "frequency" << std::optional<double>(20e9);
        // 45.000001 GHz is 1 kHz over the top of the table. The field is set to 45e9.
        QTest::newRow("above the table") << "45.000001 GHz"
                                         << "-10"
                                         << "Auto"
                                         << "Low"
                                         << "*Output frequency must be ≤ 45.0 GHz"
                                         << "frequency" << std::optional<double>(45e9);
        // With band 1 chosen by hand, the band's own limit applies. Here the expected text prints
        // its top as "24", where the next row prints its bottom as "20.0".
        QTest::newRow("above an integer band maximum")
            << "25 GHz"
            << "-10"
            << "1"
            << "Low"
            << "*Output frequency must be ≤ 24 GHz for band 1"
            << "frequency" << std::optional<double>(24e9);
        QTest::newRow("below a real band minimum")
            << "19.5 GHz"
            << "-10"
            << "1"
            << "Low"
            << "*Output frequency must be ≥ 20.0 GHz for band 1"
            << "frequency" << std::optional<double>(20e9);
        // For band 2, 23 GHz lies under its bottom of 24 GHz, and the field is set to 24e9.
        QTest::newRow("below an integer band minimum")
            << "23 GHz"
            << "-10"
            << "2"
            << "Low"
            << "*Output frequency must be ≥ 24 GHz for band 2"
            << "frequency" << std::optional<double>(24e9);
        // In Low gain, 20 dBm is refused for the IF input limit, and the field is set to 17.9995,
        // under that 18 dBm.
        QTest::newRow("IF input limit in Low") << "22 GHz"
                                               << "20 dBm"
                                               << "Auto"
                                               << "Low"
                                               << "*Output power level requires IF In > 18 dBm max"
                                               << "power" << std::optional<double>(17.9995);
        // In High gain the output limit of 30 dBm applies, so 30.5 is refused and the field is set
        // to 30.0.
        QTest::newRow("output limit in High") << "22 GHz"
                                              << "30.5"
                                              << "Auto"
                                              << "High"
                                              << "*Output power level must be ≤ 30 dBm"
                                              << "power" << std::optional<double>(30.0);
    }

    void refusedRequestsMarkTheFieldAndSendNothing() {
        QFETCH(QString, frequency);
        QFETCH(QString, power);
        QFETCH(QString, band);
        QFETCH(QString, gain_state);
        QFETCH(QString, message);
        QFETCH(QString, field);
        QFETCH(std::optional<double>, suggested);

        GuiBench bench;
        // No gain in the factory data for this test.
        QVERIFY(start(bench, std::nullopt));
        Panel panel(bench);
        // IQ swap stays "Auto", so only the row's columns differ between cases.
        panel.request({frequency, power, band, "Auto", gain_state});
        panel.apply();
        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        // The focused field's name must equal the row's field column.
        QCOMPARE(bench.focused(), field);
        auto* edit = bench.view().ui->outputSettings->findChild<QLineEdit*>(field);
        // The whole text is selected, so the operator's next keys replace it.
        QCOMPARE(edit->selectedText(), edit->text());
        // A refused request sends no command, though queries are not checked here.
        QVERIFY(panel.writes().empty());
        if (suggested) {
            // The view getter is chosen by the field name: frequency in Hz, power in dBm.
            const auto shown = field == "frequency" ? bench.view().output_frequency_Hz()
                                                    : bench.view().output_power_dBm();
            QCOMPARE(shown, suggested);
            // What the field shows is what a second "Apply" sends.
            panel.apply();
            QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
        }
    }

    void unknownSelectorIsChosenBeforeAnything_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("message");
        // The Mode::LOCKED rows stand for "Output Control" and the Mode::IF_LO rows for "IF, LO
        // Control". IQ swap is tried only in LOCKED.
        QTest::newRow("band, Output Control") << Mode::LOCKED << "band"
                                              << "*Choose a band";
        QTest::newRow("gain state, Output Control") << Mode::LOCKED << "gain"
                                                    << "*Choose a gain state";
        QTest::newRow("IQ swap, Output Control") << Mode::LOCKED << "iqSwap"
                                                 << "*Choose IQ swap";
        QTest::newRow("band, IF, LO Control") << Mode::IF_LO << "band"
                                              << "*Choose a band";
        QTest::newRow("gain state, IF, LO Control") << Mode::IF_LO << "gain"
                                                    << "*Choose a gain state";
    }

    // A selector a failed read left unknown (empty) is no request: the operator is asked to
    // choose, and nothing is sent.
    void unknownSelectorIsChosenBeforeAnything() {
        QFETCH(Mode, mode);
        QFETCH(QString, selector);
        QFETCH(QString, message);
        GuiBench bench;
        QVERIFY(start(bench, std::nullopt));
        bench.view().set_control_mode(mode);
        Panel panel(bench);
        // In LOCKED mode a complete, valid request is entered first, so the only thing wrong is
        // the selector emptied below.
        if (mode == Mode::LOCKED) panel.request({"22 GHz", "-10", "1", "Off", "Low"});
        // std::nullopt leaves the selector empty, which is the state after a failed read.
        if (selector == "band") bench.view().set_band(std::nullopt);
        if (selector == "gain") bench.view().set_gain_state(std::nullopt);
        if (selector == "iqSwap") bench.view().set_output_iq_swap(std::nullopt);
        panel.apply();
        // The operator is asked to choose, and writes() below confirms that no command was sent.
        QCOMPARE(bench.message(), message);
        QVERIFY(panel.writes().empty());
    }

    // A message says what became of a request in one mode: once the operator picks the other
    // mode it no longer applies and goes, while the mode's update cycle still runs.
    void messageGoesWhenTheModeChanges_data() {
        QTest::addColumn<QString>("power");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("color");
        // A refusal and a success are both cleared by the mode change.
        QTest::newRow("refusal") << "30.5"
                                 << "*Output power level must be ≤ 30 dBm"
                                 << "red";
        // The success colour is given in rgb() notation, the refusal colour by name.
        QTest::newRow("success") << "-10"
                                 << "Output settings applied"
                                 << "rgb(34, 139, 34)";
    }

    void messageGoesWhenTheModeChanges() {
        QFETCH(QString, power);
        QFETCH(QString, message);
        QFETCH(QString, color);

        GuiBench bench;
        QVERIFY(start(bench, std::nullopt));
        Panel panel(bench);
        // High gain is chosen, so 30.5 meets the 30 dBm output limit and -10 is accepted.
        panel.request({"22 GHz", power, "Auto", "Auto", "High"});
        panel.apply();
        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), color);

        // The record is cleared so that sent() below shows only what the mode change caused.
        bench.clear_record();
        auto* mode = bench.view().ui->controlMode->findChild<QComboBox*>(QStringLiteral("mode"));
        QVERIFY(mode);
        mode->setCurrentText(QStringLiteral("IF, LO Control"));  // as the operator picks it
        // control_mode() returns an optional, so it is compared as one.
        QCOMPARE(bench.view().control_mode(), std::optional<Mode>(Mode::IF_LO));
        QCOMPARE(bench.message(), QString());
        // No timer is pending on the label either, so the message is gone rather than only
        // scheduled to go.
        QVERIFY(!bench.view().ui->errorLabel->timer_pending());
        QVERIFY(!bench.sent().empty());  // the update cycle read the bench
        // The IF, LO Control update cycle has filled in the IF frequency.
        QVERIFY(bench.view().if_frequency_Hz().has_value());

        // Back again: nothing new to say, nothing shown.
        mode->setCurrentText(QStringLiteral("Output Control"));
        // Switching back to Output Control also shows no message.
        QCOMPARE(bench.message(), QString());
    }

    void limitsArePassedAtTheirValues_data() {
        QTest::addColumn<QString>("power");
        QTest::addColumn<QString>("gain_state");
        QTest::addColumn<QString>("if_level");
        // Exactly 18 dBm in Low is accepted, and the IF level is sent as "18.0".
        QTest::newRow("exactly 18 dBm in Low") << "18"
                                               << "Low"
                                               << "18.0";
        // In High gain the 18 dBm IF limit does not apply, so 25 goes through as an IF level of
        // 25.0.
        QTest::newRow("IF above 18 dBm in High") << "25"
                                                 << "High"
                                                 << "25.0";
        // Exactly 30 dBm in High is accepted, and the "dBm" unit in the text is allowed.
        QTest::newRow("exactly 30 dBm in High") << "30 dBm"
                                                << "High"
                                                << "30.0";
    }

    void limitsArePassedAtTheirValues() {
        QFETCH(QString, power);
        QFETCH(QString, gain_state);
        QFETCH(QString, if_level);
        GuiBench bench;
        QVERIFY(start(bench, std::nullopt));
        Panel panel(bench);
        panel.request({"22 GHz", power, "Auto", "Auto", gain_state});
        panel.apply();
        QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
        // With no factory gain, each row's IF level equals the requested power. The search checks
        // only that the command is present, not its position.
        const auto writes = panel.writes();
        QVERIFY(std::find(writes.begin(), writes.end(),
                          "if-host: SOUR1:POW:LEV:IMM:AMPL " + if_level.toStdString() + " dBm") !=
                writes.end());
    }

    void estimateTakesOutputCableAndConverterGain() {
        // Output cable S21 -3 dB, converter gain 10 dB: 11 dBm asks 4 dBm at the IF input.
        GuiBench bench;
        QVERIFY(start(bench, 10.0));
        QTemporaryDir dir;
        // The helper writes a cable file with a flat -3 dB into the temporary directory. The
        // directory and the file go when dir is destroyed at the end of the test.
        const QString cable = write_flat_s2p(dir.path(), "out.s2p", -3.0);
        // The corrections are loaded into the model before Apply, so the estimate can use them.
        QVERIFY(bench.model().load_xmu_out_corrections(cable.toStdString()));
        Panel panel(bench);
        // 11 dBm requested, minus the 10 dB converter gain, gives 1 dBm. Adding back the 3 dB
        // cable loss gives the 4.0 dBm IF level searched for below.
        panel.request({"22 GHz", "11", "Auto", "Auto", "Low"});
        panel.apply();
        QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
        const auto writes = panel.writes();
        QVERIFY(std::find(writes.begin(), writes.end(),
                          "if-host: SOUR1:POW:LEV:IMM:AMPL 4.0 dBm") != writes.end());
        // The panel shows the requested output and the factory gain, not the IF level that was
        // sent.
        QCOMPARE(bench.view().output_power_dBm(), std::optional<double>(11.0));
        QCOMPARE(bench.view().gain_dB(), std::optional<double>(10.0));
    }

    // Bands "3a" and "3b" share BAND3: the read-back must follow the LO frequency to the band
    // that is set, or the panel shows another output frequency and level and the next Apply
    // moves the output there.
    void sharedScpiValueReadsBackTheBandThatIsSet() {
        GuiBench bench;
        // The factory data with the shared value is set before connecting. No tab is selected
        // here, unlike start().
        simulated::xmu_parameters().factory_cal = shared_scpi_factory_data(20.0);
        QVERIFY(bench.start_connected());
        Panel panel(bench);
        // Both "Auto" and "3b" must end at band 3b for 34 GHz, as the label check below shows.
        for (const QString band : {"Auto", "3b"}) {
            panel.request({"34 GHz", "-10 dBm", band, "Auto", "High"});
            panel.apply();
            QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
            // Index 2 is the LO frequency write, after the IQ state and IQ swap writes, the same
            // order as in lockedApplySendsThePlan.
            QCOMPARE(panel.writes()[2], std::string("lo-host: SOUR1:FREQ:CW 15000000000.0 Hz"));
            QCOMPARE(bench.view().output_frequency_Hz(), std::optional<double>(34e9));
            QCOMPARE(bench.view().output_power_dBm(), std::optional<double>(-10.0));
            QCOMPARE(bench.view().gain_dB(), std::optional<double>(20.0));
            auto& band_ui = *bench.view().ui->outputSettings->ui->band->ui;
            QCOMPARE(band_ui.label->text(), QStringLiteral("3b"));
            // Applying again, untouched, sets the same output.
            const auto first = panel.writes();
            panel.apply();
            QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
            QCOMPARE(panel.writes(), first);
        }
        // After both passes, the power levels widget also reports the -10 dBm output.
        QCOMPARE(bench.view().power_levels()->output_dBm(), std::optional<double>(-10.0));
    }

    void autoBetweenTwoBandsIsRefused_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("message");
        // 27.5 GHz falls between band 1's end at 27 GHz and band 3a's start at 28 GHz. The message
        // names both neighbours.
        QTest::newRow("27.5 GHz")
            << "27.5 GHz"
            << "*No band covers 27.5 GHz (band 1 ends at 27 GHz, band 3a starts at 28 GHz)";
        QTest::newRow("38 GHz")
            << "38 GHz"
            << "*No band covers 38 GHz (band 3b ends at 37 GHz, band 4 starts at 39 GHz)";
    }

    void autoBetweenTwoBandsIsRefused() {
        QFETCH(QString, frequency);
        QFETCH(QString, message);
        GuiBench bench;
        simulated::xmu_parameters().factory_cal = shared_scpi_factory_data(20.0);
        QVERIFY(bench.start_connected());
        Panel panel(bench);
        panel.request({frequency, "-10 dBm", "Auto", "Auto", "High"});
        panel.apply();
        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        // As for other refusals, the frequency field gets focus with all its text selected, and no
        // command is sent.
        QCOMPARE(bench.focused(), QStringLiteral("frequency"));
        auto* edit = bench.view().ui->outputSettings->ui->frequency;
        QCOMPARE(edit->selectedText(), edit->text());
        QVERIFY(panel.writes().empty());
    }

    // What the program wrote into a field is what the next Apply sends, not its rounded text;
    // what the operator types is taken as typed.
    void untouchedFieldsKeepTheirExactValue() {
        GuiBench bench;
        QVERIFY(start(bench, std::nullopt));
        Panel panel(bench);
        // Many digits are typed, more than the panel may show once it updates.
        panel.request({"22.0000000005 GHz", "-10.123456789", "Auto", "Auto", "Low"});
        panel.apply();
        const auto first = panel.writes();
        // The sent power keeps every typed digit.
        QVERIFY(std::find(first.begin(), first.end(),
                          "if-host: SOUR1:POW:LEV:IMM:AMPL -10.123456789 dBm") != first.end());
        // The request stays as typed.
        QCOMPARE(bench.view().ui->outputSettings->ui->power->text(),
                 QStringLiteral("-10.123456789"));
        // A second Apply, with nothing typed in between, must send exactly the same list.
        panel.apply();
        QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
        QCOMPARE(panel.writes(), first);

        // Typed over, even with the text it showed, the field means what it says.
        panel.request({"22 GHz", "-10.1235 dBm", "Auto", "Auto", "Low"});
        // After -10.1235 is typed over the field, that typed value is sent, not the longer value
        // it held before.
        panel.apply();
        const auto typed = panel.writes();
        QVERIFY(std::find(typed.begin(), typed.end(),
                          "if-host: SOUR1:POW:LEV:IMM:AMPL -10.1235 dBm") != typed.end());
    }

    // Return (or Enter) in a field does what "Apply" does, also when the field's text is not
    // acceptable: then the operator is told why nothing is sent.
    void returnInAFieldApplies_data() {
        QTest::addColumn<QString>("field");
        // The key is stored as an int column and cast back to Qt::Key for keyClick.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("message");
        const QString applied = QStringLiteral("Output settings applied");
        QTest::newRow("Return in frequency")
            << "frequency" << int(Qt::Key_Return) << "22 GHz" << applied;
        QTest::newRow("Return in level") << "power" << int(Qt::Key_Return) << "22 GHz" << applied;
        QTest::newRow("Enter in level") << "power" << int(Qt::Key_Enter) << "22 GHz" << applied;
        // With "-0" in the frequency, Return still runs Apply, which refuses and sends nothing.
        QTest::newRow("Return in a frequency not acceptable")
            << "frequency" << int(Qt::Key_Return) << "-0"
            << "*Enter valid output frequency";
    }

    void returnInAFieldApplies() {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(QString, frequency);
        QFETCH(QString, message);
        GuiBench bench;
        QVERIFY(start(bench, std::nullopt));
        Panel panel(bench);
        panel.request({frequency, "-12", "Auto", "Auto", "Low"});
        // The record is cleared by hand here, since the key press, not Panel::apply, starts the
        // Apply.
        bench.clear_record();
        auto* edit = bench.view().ui->outputSettings->findChild<QLineEdit*>(field);
        // The key goes to the field itself, not to the Apply button.
        QTest::keyClick(edit, Qt::Key(key));
        QCOMPARE(bench.message(), message);
        const auto writes = panel.writes();
        // The power command, -12 written as "-12.0 dBm", must be present exactly when the message
        // reports success.
        const bool sent = std::find(writes.begin(), writes.end(),
                                    "if-host: SOUR1:POW:LEV:IMM:AMPL -12.0 dBm") != writes.end();
        QCOMPARE(sent, message == QStringLiteral("Output settings applied"));
    }

    void lockedApplySendsThePlan_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("iq_swap");
        QTest::addColumn<bool>("mod");
        QTest::addColumn<QString>("band_label");
        // The full list of writes in order: IQ state, IQ swap, LO frequency, IF frequency, LO
        // level, IF level, converter gain and band, then RF on, LO first and IF second.
        QTest::addColumn<QStringList>("expected");
        // Band 3 has a negative IF coefficient: "Auto" swaps I and Q there.
        QTest::newRow("auto swap, negative coefficient")
            << "30 GHz"
            << "Auto" << true << "3"
            << QStringList{"if-host: SOUR1:IQ:STAT 1",
                           "if-host: SOUR1:IQ:SWAP 1",
                           "lo-host: SOUR1:FREQ:CW 17250000000.0 Hz",
                           "if-host: SOUR1:FREQ:CW 4500000000.0 Hz",
                           "lo-host: SOUR1:POW:LEV:IMM:AMPL 7.0 dBm",
                           "if-host: SOUR1:POW:LEV:IMM:AMPL -10.0 dBm",
                           "xmu-host: INPUT:GAIN:STAT LO",
                           "xmu-host: SOUR:FREQ:CHAN BAND3",
                           "lo-host: OUTP:STAT 1",
                           "if-host: OUTP:STAT 1"};
        // At band 1, "Auto" leaves the swap off, and mod false sends IQ state 0.
        QTest::newRow("auto swap, positive coefficient")
            << "22 GHz"
            << "Auto" << false << "1"
            << QStringList{"if-host: SOUR1:IQ:STAT 0",
                           "if-host: SOUR1:IQ:SWAP 0",
                           "lo-host: SOUR1:FREQ:CW 9000000000.0 Hz",
                           "if-host: SOUR1:FREQ:CW 4000000000.0 Hz",
                           "lo-host: SOUR1:POW:LEV:IMM:AMPL 6.0 dBm",
                           "if-host: SOUR1:POW:LEV:IMM:AMPL -10.0 dBm",
                           "xmu-host: INPUT:GAIN:STAT LO",
                           "xmu-host: SOUR:FREQ:CHAN BAND1",
                           "lo-host: OUTP:STAT 1",
                           "if-host: OUTP:STAT 1"};
        // Choosing "On" by hand forces SOUR1:IQ:SWAP 1 at band 1, while every other write equals
        // the previous row.
        QTest::newRow("swap on by hand") << "22 GHz"
                                         << "On" << false << "1"
                                         << QStringList{"if-host: SOUR1:IQ:STAT 0",
                                                        "if-host: SOUR1:IQ:SWAP 1",
                                                        "lo-host: SOUR1:FREQ:CW 9000000000.0 Hz",
                                                        "if-host: SOUR1:FREQ:CW 4000000000.0 Hz",
                                                        "lo-host: SOUR1:POW:LEV:IMM:AMPL 6.0 dBm",
                                                        "if-host: SOUR1:POW:LEV:IMM:AMPL -10.0 dBm",
                                                        "xmu-host: INPUT:GAIN:STAT LO",
                                                        "xmu-host: SOUR:FREQ:CHAN BAND1",
                                                        "lo-host: OUTP:STAT 1",
                                                        "if-host: OUTP:STAT 1"};
    }

    void lockedApplySendsThePlan() {
        QFETCH(QString, frequency);
        QFETCH(QString, iq_swap);
        QFETCH(bool, mod);
        QFETCH(QString, band_label);
        QFETCH(QStringList, expected);
        GuiBench bench;
        QVERIFY(start(bench, std::nullopt));
        Panel panel(bench);
        panel.request({frequency, "-10 dBm", "Auto", iq_swap, "Low"});
        // The mod flag is set before Apply, and in each row the SOUR1:IQ:STAT value follows it.
        bench.view().set_output_mod(mod);
        panel.apply();
        QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
        QStringList writes;
        for (const auto& w : panel.writes()) writes << QString::fromStdString(w);
        // This compares the exact list, so any added, dropped or reordered write fails the test.
        QCOMPARE(writes, expected);
        QVERIFY(!bench.controller().use_default_output_settings());
        // No override cursor is left behind once Apply has returned.
        QVERIFY(!QApplication::overrideCursor());
        // "Auto" stays chosen; its label names the band in use.
        QCOMPARE(bench.view().band(), QStringLiteral("Auto"));
        auto& band_ui = *bench.view().ui->outputSettings->ui->band->ui;
        // The label is shown beside "Auto" and names the band in use.
        QVERIFY(!band_ui.label->isHidden());
        QCOMPARE(band_ui.label->text(), band_label);
        // The IQ swap selection stays as chosen, "Auto" or "On".
        QCOMPARE(bench.view().output_iq_swap(), iq_swap);
        QCOMPARE(bench.view().output_power_dBm(), std::optional<double>(-10.0));
        QVERIFY(bench.view().output_on());
    }

    void ifLoControlSendsOnlyBandAndGainState() {
        GuiBench bench;
        QVERIFY(start(bench, std::nullopt));
        bench.view().set_control_mode(Mode::IF_LO);
        Panel panel(bench);
        bench.view().set_band("2");
        bench.view().set_gain_state("High");
        panel.apply();
        QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
        // Only the two converter writes are sent, band first and then gain state, and nothing goes
        // to the generators.
        QCOMPARE(panel.writes(), (std::vector<std::string>{"xmu-host: SOUR:FREQ:CHAN BAND2",
                                                           "xmu-host: INPUT:GAIN:STAT HI"}));
        // Both generators are off: frequency, level and gain stay empty.
        QVERIFY(!bench.view().output_on());
        QCOMPARE(bench.view().output_frequency_Hz(), std::optional<double>());
        QCOMPARE(bench.view().output_power_dBm(), std::optional<double>());
        QCOMPARE(bench.view().gain_dB(), std::optional<double>());
        QCOMPARE(bench.view().band(), QStringLiteral("2"));
        QCOMPARE(bench.view().gain_state(), QStringLiteral("High"));
    }

    void defaultRequestAfterConnectAndRfOff() {
        GuiBench bench;
        QVERIFY(start(bench, std::nullopt));
        // Right after connecting, the panel shows RF On checked, 20 GHz, -30 dBm, Low gain, and
        // Auto band and IQ swap.
        QVERIFY(bench.view().output_on());
        QCOMPARE(bench.view().output_frequency_Hz(), std::optional<double>(20e9));
        QCOMPARE(bench.view().output_power_dBm(), std::optional<double>(-30.0));
        QCOMPARE(bench.view().gain_state(), QStringLiteral("Low"));
        QCOMPARE(bench.view().band(), QStringLiteral("Auto"));
        QCOMPARE(bench.view().output_iq_swap(), QStringLiteral("Auto"));

        Panel panel(bench);
        bench.view().ui->outputSettings->ui->on->click();  // RF On unchecked
        // With RF On unchecked, Apply sends only the two RF off writes, IF first and then LO.
        panel.apply();
        QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
        QCOMPARE(panel.writes(),
                 (std::vector<std::string>{"if-host: OUTP:STAT 0", "lo-host: OUTP:STAT 0"}));
        // The request stays as the operator left it: RF On unchecked, the rest as shown.
        QVERIFY(!bench.view().output_on());
        // The power field keeps the -30 dBm it showed.
        QCOMPARE(bench.view().output_power_dBm(), std::optional<double>(-30.0));
    }

    void notConnectedShowsNothing() {
        GuiBench bench;
        QVERIFY(start(bench, std::nullopt));
        // Clicking the connect panel's button on a connected bench leaves the view with RF and mod
        // off and the frequency, power and gain fields empty.
        bench.view().ui->connect->findChild<QPushButton*>("button")->click();
        QVERIFY(!bench.view().output_on());
        QVERIFY(!bench.view().output_mod());
        QCOMPARE(bench.view().output_frequency_Hz(), std::optional<double>());
        QCOMPARE(bench.view().output_power_dBm(), std::optional<double>());
        QCOMPARE(bench.view().gain_dB(), std::optional<double>());
    }

    void carrierLeakageAdjustment() {
        GuiBench bench;
        QVERIFY(start(bench, std::nullopt));
        // The record is cleared so that front() below is the first message of the adjustment.
        bench.clear_record();
        QTest::mouseClick(bench.view().ui->outputSettings->ui->adjustCarrierLeakage,
                          Qt::LeftButton);
        QCOMPARE(bench.message(), QStringLiteral("Carrier leakage adjusted successfully"));
        // The adjustment begins with the CAL1:IQM:LOC? query to the IF generator.
        QCOMPARE(bench.sent().front(), std::string("if-host: CAL1:IQM:LOC?"));
    }
};

// QTEST_MAIN creates the application object and runs each private slot, once per row of its _data
// slot.
QTEST_MAIN(OutputSettingsControllerTest)
#include "output_settings_controller_test.moc"
