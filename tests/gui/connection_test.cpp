// Connecting, the connect failure table, remembered addresses at start, lost links.
#include <yaml-cpp/yaml.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "controller/controller.h"
#include "model.h"
#include "support/capture_output.h"
#include "support/gui_bench.h"
#include "ui_mainwindow.h"
#include "user_settings.h"
#include "widgets/band.h"
#include "widgets/iqswap.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"

// Lets std::optional<QByteArray> serve as a column type in the data-driven tests below; an empty
// optional means the instrument gives no answer.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Looks up an address field by object name under the connect panel; a name that matches no child
// gives null, and the callers dereference the result directly.
QLineEdit* address_field(widgets::MainWindow& view, const QString& name) {
    return view.ui->connect->findChild<QLineEdit*>(name);
}

// True only when the model holds no IF, LO or XMU instrument and also reports itself as not
// connected.
bool nothing_connected(Model& model) {
    return !model.if_instr() && !model.lo_instr() && !model.xmu_instr() && !model.is_connected();
}

// What the Band and IQ Swap selectors tell beside "Auto" of the converter's state in use.
QStringList in_use(widgets::MainWindow& view) {
    // Each selector's QLabel child holds the text shown beside "Auto"; the tests expect both
    // labels to be empty once nothing is in use.
    return {view.ui->outputSettings->findChild<widgets::Band*>("band")
                ->findChild<QLabel*>("label")
                ->text(),
            view.ui->outputSettings->findChild<widgets::IQSwap*>("iqSwap")
                ->findChild<QLabel*>("label")
                ->text()};
}

// A file that is missing or cannot be read gives an empty array.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Drives the main window, the model and the controller through GuiBench, whose instruments can be
// made to refuse connections, stay silent, or answer a chosen query differently, and which records
// every command sent.
class ConnectionTest : public QObject {
    Q_OBJECT

  private slots:
    void connectSwitchesToOutputControlAndRemembersTheAddresses() {
        GuiBench bench;
        QVERIFY(bench.start());
        bench.view().set_control_mode(Mode::IF_LO);
        bench.view().show();
        bench.connect_bench("192.168.1.20", "fe80::1", "xmu.lab");
        QCOMPARE(bench.message(), QStringLiteral("Instruments connected"));
        QCOMPARE(bench.message_color(), QStringLiteral("rgb(34, 139, 34)"));
        QVERIFY(bench.view().is_connected());
        QVERIFY(bench.view().is_locked());
        QVERIFY(!address_field(bench.view(), "ifIpAddress")->isEnabled());
        QCOMPARE(bench.view().ui->connect->findChild<QPushButton*>("button")->text(),
                 QStringLiteral("Disconnect"));
        // The wait cursor shown during a connect is removed once the connect is done.
        QVERIFY(!QApplication::overrideCursor());  // the wait cursor is gone again

        const YAML::Node saved = YAML::Load(read_file(bench.settings_path()).toStdString());
        // Exactly three keys: one per address, and nothing else is written.
        QCOMPARE(saved.size(), std::size_t(3));
        QCOMPARE(saved["if ip address"].as<std::string>(), std::string("192.168.1.20"));
        QCOMPARE(saved["lo ip address"].as<std::string>(), std::string("fe80::1"));
        QCOMPARE(saved["xmu ip address"].as<std::string>(), std::string("xmu.lab"));

        // The button again: everything disconnected, the message cleared.
        bench.view().ui->connect->findChild<QPushButton*>("button")->click();
        QVERIFY(!bench.view().is_connected());
        QVERIFY(nothing_connected(bench.model()));
        QCOMPARE(bench.message(), QString());
        QCOMPARE(bench.view().if_ip_address(), QStringLiteral("192.168.1.20"));
    }

    // The sensor is optional: connected with the bench and remembered when its field is
    // filled; one that cannot be reached is told in red, with the bench connected all the same.
    void anOptionalSensorConnectsWithTheBench() {
        {
            GuiBench bench;
            QVERIFY(bench.start());
            bench.view().show();
            bench.view().set_sensor_ip_address(QStringLiteral("sensor.lab:5030"));
            // Without arguments, connect_bench uses the bench's own addresses, so only the sensor
            // field differs from an ordinary connect.
            bench.connect_bench();
            QCOMPARE(bench.message(), QStringLiteral("Instruments and sensor connected"));
            QVERIFY(bench.model().sensor_identity());
            // The port typed after the colon is the one the model connects to.
            QCOMPARE(bench.model().sensor_port(), 5030);
            QVERIFY(!address_field(bench.view(), "sensorIpAddress")->isEnabled());
            const YAML::Node saved = YAML::Load(read_file(bench.settings_path()).toStdString());
            QCOMPARE(saved["sensor ip address"].as<std::string>(), std::string("sensor.lab:5030"));

            // Disconnecting ends the sensor's link too.
            bench.view().ui->connect->findChild<QPushButton*>("button")->click();
            // Disconnecting ends the sensor link along with the instrument links.
            QVERIFY(!bench.model().sensor_instr());
        }
        GuiBench refused;
        // The refusal is set up before start, so the sensor at that host cannot be reached; the
        // three instruments still connect.
        refused.refuse("sensor.lab");
        QVERIFY(refused.start());
        refused.view().show();
        refused.view().set_sensor_ip_address(QStringLiteral("sensor.lab"));
        refused.connect_bench();
        QVERIFY(refused.view().is_connected());
        QVERIFY(!refused.model().sensor_instr());
        // With no port typed, the message names the host with the default port.
        QVERIFY2(refused.message().startsWith(
                     QStringLiteral("*Error connecting to Sensor sensor.lab:5025")),
                 qPrintable(refused.message()));
        QCOMPARE(refused.message_color(), QStringLiteral("red"));
    }

    // An address field takes a port; the instrument is reached there, the field's text is
    // remembered as typed, and the next start connects to the same ports.
    void portsInTheFieldsAreUsedAndRemembered() {
        {
            GuiBench bench;
            QVERIFY(bench.start());
            bench.view().show();
            // Both host:port and the bracketed IPv6 form are accepted; the XMU field has no port
            // typed.
            bench.connect_bench("127.0.0.1:37991", "[fe80::1]:5026", "xmu.lab");
            QCOMPARE(bench.message(), QStringLiteral("Instruments connected"));
            QCOMPARE(bench.model().if_port(), 37991);
            QCOMPARE(bench.model().lo_port(), 5026);
            QCOMPARE(bench.model().xmu_port(), 5025);  // none typed: the default
            // The model keeps the host without its port, while the settings keep the field's text
            // exactly as typed.
            QCOMPARE(bench.model().if_ip_address(), std::optional<std::string>("127.0.0.1"));
            const YAML::Node saved = YAML::Load(read_file(bench.settings_path()).toStdString());
            QCOMPARE(saved["if ip address"].as<std::string>(), std::string("127.0.0.1:37991"));
            QCOMPARE(saved["lo ip address"].as<std::string>(), std::string("[fe80::1]:5026"));
            QCOMPARE(saved["xmu ip address"].as<std::string>(), std::string("xmu.lab"));
            for (const char* name : {"ifIpAddress", "loIpAddress", "xmuIpAddress"})
                QVERIFY(address_field(bench.view(), name)->hasAcceptableInput());
        }
        GuiBench again;
        // The bracketed value is quoted because an unquoted [ would start a YAML sequence.
        again.write_settings(
            "if ip address: 127.0.0.1:37991\nlo ip address: \"[fe80::1]:5026\"\n"
            "xmu ip address: xmu.lab:5027\n");
        QVERIFY(again.start());
        // A start with remembered addresses connects on its own, to the remembered ports.
        QVERIFY(again.view().is_connected());
        QCOMPARE(again.view().if_ip_address(), QStringLiteral("127.0.0.1:37991"));
        QCOMPARE(again.model().if_port(), 37991);
        QCOMPARE(again.model().lo_port(), 5026);
        QCOMPARE(again.model().xmu_port(), 5027);
    }

    // Each row gives the three field texts, the host whose behaviour is changed, the query whose
    // reply is replaced, the replacement reply, the expected message, and the field that should
    // end up focused.
    void failedConnectExplainsAndMarksTheField_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("instrument");  // whose answer is replaced ("" for none)
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>(
            "answer");  // "refuse": the connection is refused; "silent": no answer
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("field");

        const QStringList good{"if-host", "lo-host", "xmu-host"};
        // With every field empty, the message names the IF field, which shows the fields are
        // checked in the order IF, LO, XMU.
        QTest::newRow("IF address empty") << QStringList{"", "", ""} << ""
                                          << ""
                                          << ""
                                          << "*Invalid IF IP address or hostname"
                                          << "ifIpAddress";
        QTest::newRow("LO address empty") << QStringList{"if-host", "", "xmu-host"} << ""
                                          << ""
                                          << ""
                                          << "*Invalid LO IP address or hostname"
                                          << "loIpAddress";
        QTest::newRow("XMU address not a host name")
            << QStringList{"if-host", "lo-host", "xmu host!"} << ""
            << ""
            << ""
            << "*Invalid XMU IP address or hostname"
            << "xmuIpAddress";
        // Ports in the fields: "HOST:PORT" and "[IPv6]:PORT", 1 to 65535, digits only.
        QTest::newRow("IF port 0") << QStringList{"if-host:0", "lo-host", "xmu-host"} << ""
                                   << ""
                                   << ""
                                   << "*Invalid IF IP address or hostname"
                                   << "ifIpAddress";
        QTest::newRow("LO port of letters")
            << QStringList{"if-host", "lo-host:http", "xmu-host"} << ""
            << ""
            << ""
            << "*Invalid LO IP address or hostname"
            << "loIpAddress";
        QTest::newRow("XMU port 65536")
            << QStringList{"if-host", "lo-host", "[fe80::3]:65536"} << ""
            << ""
            << ""
            << "*Invalid XMU IP address or hostname"
            << "xmuIpAddress";
        QTest::newRow("LO without a host") << QStringList{"if-host", ":5026", "xmu-host"} << ""
                                           << ""
                                           << ""
                                           << "*Invalid LO IP address or hostname"
                                           << "loIpAddress";
        // Host names are compared without regard to case, so the two fields count as one address
        // at the same port; the later field, LO, is the one marked.
        QTest::newRow("IF and LO at one host and port")
            << QStringList{"if-host:5030", "IF-HOST:5030", "xmu-host"} << ""
            << ""
            << ""
            << "*IF and LO have the same address if-host:5030"
            << "loIpAddress";
        // A refusal at a typed port is reported with that port, not with the default.
        QTest::newRow("XMU refuses at its own port")
            << QStringList{"if-host", "lo-host", "xmu-host:5031"} << "xmu-host"
            << ""
            << "refuse"
            << "*Error connecting to XMU xmu-host:5031: connection refused"
            << "xmuIpAddress";
        QTest::newRow("IF refuses") << good << "if-host"
                                    << ""
                                    << "refuse"
                                    << "*Error connecting to IF if-host:5025: connection refused"
                                    << "ifIpAddress";
        // An identity string from another maker is refused before any option check.
        QTest::newRow("IF of another maker") << good << "if-host"
                                             << "*IDN?"
                                             << "Acme,SG9,1,2.0"
                                             << "*IF is not a Koravel instrument"
                                             << "ifIpAddress";
        // An IF whose *OPT? reply lacks the required option is refused; the LO has no such
        // requirement, as loWithoutTheOptionConnects shows.
        QTest::newRow("IF without the option") << good << "if-host"
                                               << "*OPT?"
                                               << "TGX-K22,TGX-B10"
                                               << "*IF requires TGX-Q705 option"
                                               << "ifIpAddress";
        // A silent *OPT? ends as a connect error that names the query and the 5000 ms wait.
        QTest::newRow("IF option check raises")
            << good << "if-host"
            << "*OPT?"
            << "silent"
            << "*Error connecting to IF if-host:5025: no answer "
               "to *OPT? within 5000 ms"
            << "ifIpAddress";
        QTest::newRow("LO refuses") << good << "lo-host"
                                    << ""
                                    << "refuse"
                                    << "*Error connecting to LO lo-host:5025: connection refused"
                                    << "loIpAddress";
        QTest::newRow("LO of another maker") << good << "lo-host"
                                             << "*IDN?"
                                             << "Acme,SG9,1,2.0"
                                             << "*LO is not a Koravel instrument"
                                             << "loIpAddress";
        // A generator field that reaches the converter is refused, and the message quotes the full
        // identity string.
        QTest::newRow("LO is the converter")
            << good << "lo-host"
            << "*IDN?"
            << "Koravel,XMU100A,101026,TamroV1.0.10"
            << "*LO lo-host:5025 is not a signal generator: it identifies as "
               "'Koravel,XMU100A,101026,TamroV1.0.10'"
            << "loIpAddress";
        QTest::newRow("XMU is a generator")
            << good << "xmu-host"
            << "*IDN?"
            << "Koravel,TGX200,123,456"
            << "*XMU xmu-host:5025 is not an XMU100A converter: it identifies as "
               "'Koravel,TGX200,123,456'"
            << "xmuIpAddress";
        // With no ports typed, both fields resolve to the default port, so the IF and XMU fields
        // clash on one address.
        QTest::newRow("IF and XMU at one address")
            << QStringList{"if-host", "lo-host", "IF-Host"} << ""
            << ""
            << ""
            << "*IF and XMU have the same address if-host:5025"
            << "xmuIpAddress";
        QTest::newRow("XMU refuses") << good << "xmu-host"
                                     << ""
                                     << "refuse"
                                     << "*Error connecting to XMU xmu-host:5025: connection refused"
                                     << "xmuIpAddress";
        QTest::newRow("XMU identity unanswered") << good << "xmu-host"
                                                 << "*IDN?"
                                                 << "silent"
                                                 << "*Error connecting to XMU xmu-host:5025: no "
                                                    "answer to *IDN? within 5000 ms"
                                                 << "xmuIpAddress";
    }

    void failedConnectExplainsAndMarksTheField() {
        QFETCH(QStringList, addresses);
        QFETCH(QString, instrument);
        QFETCH(QString, query);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(QString, field);

        GuiBench bench;
        // The "refuse" rows make the host refuse connections; any other answer replaces the reply
        // to the query, where "silent" gives no reply at all. An empty instrument leaves the bench
        // unchanged.
        if (answer == "refuse")
            bench.refuse(instrument.toStdString());
        else if (!instrument.isEmpty())
            bench.override(
                instrument.toStdString(), query.toStdString(),
                answer == "silent" ? std::nullopt : std::optional<QByteArray>(answer.toUtf8()));
        QVERIFY(bench.start());
        bench.view().show();
        // Waits until the window is on screen, so the focus checked below can land in it.
        QVERIFY(QTest::qWaitForWindowExposed(&bench.view()));
        // Clears the record, so sent() lists only what this connect sends.
        bench.clear_record();
        bench.connect_bench(addresses[0], addresses[1], addresses[2]);

        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QCOMPARE(bench.focused(), field);
        auto* edit = address_field(bench.view(), field);
        // The marked field's whole text is selected, so the operator's next typing replaces it.
        QCOMPARE(edit->selectedText(), edit->text());
        QVERIFY(nothing_connected(bench.model()));
        QVERIFY(!bench.view().is_connected());
        // A failed connect writes no settings file.
        QVERIFY(!QFile::exists(bench.settings_path()));
        QVERIFY(!QApplication::overrideCursor());
        // Address checks run before any link opens, so those rows send nothing at all.
        if (message.startsWith("*Invalid") || message.contains("have the same address"))
            QCOMPARE(bench.sent().size(), std::size_t(0));  // no link opened
        // No instrument was set, and no factory data were read from a converter not checked:
        // they are read while the generators are checked, from a converter that named itself.
        const bool converter_refused = message.startsWith(QStringLiteral("*XMU")) ||
                                       message.contains(QStringLiteral("to XMU "));
        // Every command sent during a failed connect is a query ending in '?', so nothing is set
        // on any instrument; when the converter is the one rejected, no factory calibration data
        // are queried either.
        for (const std::string& sent : bench.sent()) {
            QVERIFY2(sent.back() == '?', sent.c_str());
            if (converter_refused)
                QVERIFY2(sent.find("CAL:DATA:FACT?") == std::string::npos, sent.c_str());
        }
    }

    void loWithoutTheOptionConnects() {
        GuiBench bench;
        // An LO whose *OPT? reply lacks the option still connects: the option check applies only
        // to the IF.
        bench.override("lo-host", "*OPT?", QByteArray("TGX-B10"));
        QVERIFY(bench.start());
        bench.connect_bench();
        QCOMPARE(bench.message(), QStringLiteral("Instruments connected"));
    }

    void startUpWithRememberedAddresses_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("refuse_xmu");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("if_field");

        QTest::newRow("working") << QByteArray(
                                        "if ip address: if-host\nlo ip address: lo-host\n"
                                        "xmu ip address: xmu-host\n")
                                 << false << true << "if-host";
        QTest::newRow("failing") << QByteArray(
                                        "if ip address: if-host\nlo ip address: lo-host\n"
                                        "xmu ip address: xmu-host\n")
                                 << true << false << "if-host";
        // An empty file, text that is not YAML, or a list gives a start with no connect and empty
        // fields; the row with a missing key fills the IF field but does not connect.
        QTest::newRow("empty file") << QByteArray() << false << false << "";
        QTest::newRow("not YAML") << QByteArray("if ip address: [oops\n") << false << false << "";
        QTest::newRow("a list") << QByteArray("- if-host\n- lo-host\n") << false << false << "";
        QTest::newRow("a key missing")
            << QByteArray("if ip address: if-host\nxmu ip address: xmu-host\n") << false << false
            << "if-host";
    }

    void startUpWithRememberedAddresses() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, refuse_xmu);
        QFETCH(bool, connected);
        QFETCH(QString, if_field);

        GuiBench bench;
        if (refuse_xmu) bench.refuse("xmu-host");
        bench.write_settings(settings);
        QVERIFY(bench.start());
        // The view and the model must agree on whether a connection exists.
        QCOMPARE(bench.view().is_connected(), connected);
        QCOMPARE(bench.model().is_connected(), connected);
        QCOMPARE(bench.view().if_ip_address(), if_field);
        if (connected) {
            QCOMPARE(bench.view().tab_index(), to_int(Tabs::CONTROLS));
            QCOMPARE(bench.message(), QStringLiteral("Instruments connected"));
            // The framework's last cycle filled the panels, with the default request.
            QCOMPARE(bench.view().output_power_dBm(), std::optional<double>(-30.0));
            QCOMPARE(bench.view().firmware_version(), QStringLiteral("TamroV1.0.10"));
        } else {
            QCOMPARE(bench.view().tab_index(), to_int(Tabs::CONNECT));
            // A remembered address that does not connect is said in the window; a remembered
            // file without addresses is no failure.
            if (refuse_xmu)
                QVERIFY2(bench.message().startsWith(QStringLiteral("*Error connecting to XMU")),
                         qPrintable(bench.message()));
            else
                QCOMPARE(bench.message(), QString());
        }
        // The next good connect writes a valid file with the three addresses.
        if (!connected) {
            // A good connect after a broken or partial file still writes a readable file.
            bench.connect_bench("if2", "lo2", "xmu2");
            QCOMPARE(bench.message(), QStringLiteral("Instruments connected"));
            const YAML::Node saved = YAML::Load(read_file(bench.settings_path()).toStdString());
            QCOMPARE(saved["xmu ip address"].as<std::string>(), std::string("xmu2"));
        }
    }

    // A converter that misbehaves in the first update cycle must not lock the operator out:
    // the window opens connected, the failure is described on standard error, and the
    // operator can disconnect and connect elsewhere.
    // The window on screen is painted first, with the remembered addresses in it; the
    // connection to them comes after, so a slow instrument never holds up the first picture.
    void startUpConnectsAfterTheFirstPaint() {
        GuiBench bench;
        bench.write_settings(
            "if ip address: if-host\nlo ip address: lo-host\nxmu ip address: xmu-host\n");
        // Reloads the global settings from the file just written, so the controller built below
        // sees the remembered addresses.
        user_settings() = UserSettings();
        widgets::MainWindow view;
        Model model;
        controller::Controller controller(&view, &model);
        std::optional<bool> connected_at_first_paint;
        QString if_field_at_first_paint;
        // Records the model's state and the IF field at the moment the window is first painted.
        QObject::connect(&view, &widgets::MainWindow::first_painted, &view, [&] {
            connected_at_first_paint = model.is_connected();
            if_field_at_first_paint = view.if_ip_address();
        });
        view.show();
        // Right after show, the connect to the remembered addresses is still pending, queued
        // behind the first paint.
        QVERIFY(controller.start_up_pending());
        QTRY_VERIFY(view.has_been_painted());
        // At the first paint nothing is connected yet, but the field already shows the remembered
        // address.
        QCOMPARE(connected_at_first_paint, std::optional<bool>(false));
        QCOMPARE(if_field_at_first_paint, QStringLiteral("if-host"));
        // QTRY waits, with its default timeout, for the pending start-up connect to finish.
        QTRY_VERIFY(!controller.start_up_pending());
        QVERIFY(model.is_connected());
        QCOMPARE(view.tab_index(), to_int(Tabs::CONTROLS));
    }

    void startUpSurvivesAFailingFirstCycle_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<std::optional<QByteArray>>("answer");
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("described");
        // Each row gives the converter query to change, its replacement (an empty optional means
        // silent), the error kind expected on standard error, and its description.
        QTest::newRow("temperature never answers")
            << "MEAS:TEMP1?" << std::optional<QByteArray>() << QByteArray(": InstrumentTimeout: ")
            << QByteArray("xmu-host:5025: no answer to MEAS:TEMP1? within 5000 ms");
        QTest::newRow("band the table lacks")
            << "SOUR:FREQ:CHAN?" << std::optional<QByteArray>("BAND9")
            << QByteArray(": MissingKeyError: ")
            << QByteArray("no band of the band table has the XMU's band 'BAND9'");
    }

    void startUpSurvivesAFailingFirstCycle() {
        QFETCH(QString, query);
        QFETCH(std::optional<QByteArray>, answer);
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, described);

        GuiBench bench;
        bench.override("xmu-host", query.toStdString(), answer);
        bench.write_settings(
            "if ip address: if-host\nlo ip address: lo-host\nxmu ip address: xmu-host\n");
        // Captures standard error during start-up, where the failure of the first cycle is
        // described.
        CaptureOutput err(2);
        QVERIFY(bench.start());
        QVERIFY2(err.text().contains(kind), err.text().constData());
        QVERIFY2(err.text().contains(described), err.text().constData());
        // The error kind must appear only in the readable form checked above.
        QVERIFY(!err.text().contains("17Instrument"));
        QVERIFY(bench.view().is_connected());

        // Disconnect followed by a connect to another converter works after the failed first
        // cycle.
        bench.view().ui->connect->findChild<QPushButton*>(QStringLiteral("button"))->click();
        QVERIFY(!bench.view().is_connected());
        bench.connect_bench("if-host", "lo-host", "xmu-good");
        QCOMPARE(bench.message(), QStringLiteral("Instruments connected"));
        QVERIFY(bench.view().is_connected());
    }

    // With no settings file, start-up sends nothing, leaves the fields empty, and creates no file.
    void startUpWithoutSettingsTriesNothing() {
        GuiBench bench;
        QVERIFY(bench.start());
        QVERIFY(bench.sent().empty());
        QCOMPARE(bench.view().if_ip_address(), QString());
        QVERIFY(!QFile::exists(bench.settings_path()));
    }

    // A debug session (the simulated bench) that remembers no addresses of its own names the
    // simulated instruments, its sensor too, and connects at start; one that does takes those.
    // The real session's file is neither read nor written.
    void debugSessionStartsOnTheSimulatedBench_data() {
        QTest::addColumn<QByteArray>("debug_settings");
        QTest::addColumn<QStringList>("fields");  // IF, LO, XMU, sensor
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing remembered")
            << QByteArray()
            << QStringList{"simulated-if", "simulated-lo", "simulated-xmu", "simulated-sensor"}
            << "Instruments and sensor connected";
        QTest::newRow("its own addresses")
            << QByteArray("if ip address: sim-a\nlo ip address: sim-b\nxmu ip address: sim-c\n")
            << QStringList{"sim-a", "sim-b", "sim-c", ""} << "Instruments connected";
        QTest::newRow("its own addresses and sensor")
            << QByteArray(
                   "if ip address: sim-a\nlo ip address: sim-b\nxmu ip address: sim-c\n"
                   "sensor ip address: sim-d\n")
            << QStringList{"sim-a", "sim-b", "sim-c", "sim-d"}
            << "Instruments and sensor connected";
    }

    void debugSessionStartsOnTheSimulatedBench() {
        QFETCH(QByteArray, debug_settings);
        QFETCH(QStringList, fields);
        QFETCH(QString, message);

        GuiBench bench;
        // The real session's file, which must come out unchanged byte for byte.
        const QByteArray real(
            "if ip address: 192.0.2.1\nlo ip address: 192.0.2.2\nxmu ip address: 192.0.2.3\n");
        bench.write_settings(real);
        const QString debug_path = settings_filename(SettingsSession::debug);
        if (!debug_settings.isEmpty()) {
            QFile file(debug_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(debug_settings);
        }
        // The guard switches to the debug session and restores the real session in its destructor,
        // even when a failed QVERIFY returns early from the test.
        struct DebugSession {
            DebugSession() { use_settings_session(SettingsSession::debug); }
            ~DebugSession() { use_settings_session(SettingsSession::real); }
        } session;

        QVERIFY(bench.start());
        QCOMPARE((QStringList{bench.view().if_ip_address(), bench.view().lo_ip_address(),
                              bench.view().xmu_ip_address(), bench.view().sensor_ip_address()}),
                 fields);
        QVERIFY(bench.model().is_connected());
        QVERIFY(bench.view().is_connected());
        QCOMPARE(bench.view().tab_index(), to_int(Tabs::CONTROLS));
        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.model().xmu_ip_address(),
                 std::optional<std::string>(fields[2].toStdString()));
        // A sensor is connected only in the rows that name one.
        QCOMPARE(bench.model().sensor_instr() != nullptr, !fields[3].isEmpty());

        QCOMPARE(read_file(bench.settings_path()), real);
        const YAML::Node saved = YAML::Load(read_file(debug_path).toStdString());
        QCOMPARE(QString::fromStdString(saved["if ip address"].as<std::string>()), fields[0]);
        QCOMPARE(QString::fromStdString(saved["xmu ip address"].as<std::string>()), fields[2]);
        // The default of "" turns a missing sensor key into an empty text, matching rows without a
        // sensor.
        QCOMPARE(QString::fromStdString(saved["sensor ip address"].as<std::string>("")), fields[3]);
    }

    // Started on other ports than the standard one (as the simulator's recipe starts it), an
    // address typed without a port is remembered with the port it was reached on: the next
    // start without port options connects to the same instruments.
    void addressesWithoutAPortAreRememberedWithThePortInUse() {
        QByteArray remembered;
        {
            GuiBench bench;
            // The default ports 5031, 5032 and 5033 take the place of port options given at start.
            bench.set_default_ports(5031, 5032, 5033);
            QVERIFY(bench.start());
            bench.view().show();
            // The IF and LO share a host but take different default ports, so they do not count as
            // the same address; the XMU keeps the port typed for it.
            bench.connect_bench("127.0.0.1", "127.0.0.1", "127.0.0.1:6000");
            QCOMPARE(bench.message(), QStringLiteral("Instruments connected"));
            remembered = read_file(bench.settings_path());
            const YAML::Node saved = YAML::Load(remembered.toStdString());
            QCOMPARE(saved["if ip address"].as<std::string>(), std::string("127.0.0.1:5031"));
            QCOMPARE(saved["lo ip address"].as<std::string>(), std::string("127.0.0.1:5032"));
            QCOMPARE(saved["xmu ip address"].as<std::string>(), std::string("127.0.0.1:6000"));
        }
        GuiBench again;
        again.write_settings(remembered);
        QVERIFY(again.start());
        QVERIFY2(again.view().is_connected(), qPrintable(again.message()));
        QCOMPARE(again.model().if_port(), 5031);
        QCOMPARE(again.model().lo_port(), 5032);
        QCOMPARE(again.model().xmu_port(), 6000);
    }

    void aKeyAddedByHandSurvivesTheNextSave() {
        GuiBench bench;
        // The settings hold a key the program does not use, next to the three addresses.
        bench.write_settings(
            "if ip address: old\nlo ip address: old\nxmu ip address: old\noperator: Kim\n");
        // Because "old" refuses, the start-up connect fails; the connect to the bench's own
        // addresses then saves new addresses and keeps the extra key, for four keys in all.
        bench.refuse("old");
        QVERIFY(bench.start());
        bench.connect_bench();
        const YAML::Node saved = YAML::Load(read_file(bench.settings_path()).toStdString());
        QCOMPARE(saved.size(), std::size_t(4));
        QCOMPARE(saved["operator"].as<std::string>(), std::string("Kim"));
        QCOMPARE(saved["if ip address"].as<std::string>(), std::string("if-host"));
    }

    void lostLinkIsReportedWithTheFirstLinkDown_data() {
        QTest::addColumn<QStringList>("lost");
        QTest::addColumn<QString>("message");
        QTest::newRow("LO") << QStringList{"lo"} << "*Connection to LO lost";
        QTest::newRow("XMU") << QStringList{"xmu"} << "*Connection to XMU lost";
        // With both the IF and the XMU closed, the message names the IF, whatever order they were
        // closed in: the first link found down is the one reported.
        QTest::newRow("IF and XMU") << QStringList{"xmu", "if"} << "*Connection to IF lost";
    }

    void lostLinkIsReportedWithTheFirstLinkDown() {
        QFETCH(QStringList, lost);
        QFETCH(QString, message);
        GuiBench bench;
        QVERIFY(bench.start());
        bench.connect_bench();
        for (const auto& link : lost) {
            if (link == "if") bench.model().if_instr()->close();
            if (link == "lo") bench.model().lo_instr()->close();
            if (link == "xmu") bench.model().xmu_instr()->close();
        }
        // Any change the controller reacts to runs an update cycle, and that cycle finds the
        // closed link.
        bench.view().set_control_mode(Mode::IF_LO);  // any update cycle finds it
        QCOMPARE(bench.message(), message);
        QVERIFY(!bench.view().is_connected());
        QVERIFY(nothing_connected(bench.model()));
        QVERIFY(!bench.view().ui->outputSettings->isEnabled());
        // The ambient temperature reading is cleared along with the link.
        QCOMPARE(bench.view().ambient_temp_C(), std::optional<double>());
    }

    // A link that goes down while the window is idle is noticed within a few seconds, with no
    // button pressed: in red, naming the instrument, every panel disconnected.
    void aLinkLostWhileIdleIsNoticed_data() {
        QTest::addColumn<QString>("lost");
        QTest::addColumn<QString>("message");
        QTest::newRow("IF") << "if"
                            << "*Connection to IF lost";
        QTest::newRow("XMU") << "xmu"
                             << "*Connection to XMU lost";
    }

    void aLinkLostWhileIdleIsNoticed() {
        QFETCH(QString, lost);
        QFETCH(QString, message);
        GuiBench bench;
        QVERIFY(bench.start());
        bench.connect_bench();
        QVERIFY(bench.view().is_connected());
        // Choosing Auto and a band fills the in-use labels, so the check afterwards shows that
        // losing the link clears them.
        bench.view().select_auto();
        bench.view().set_band(bench.view().bands().first());
        QVERIFY(!in_use(bench.view()).first().isEmpty());
        (lost == "if" ? static_cast<GenericInstrument*>(bench.model().if_instr())
                      : bench.model().xmu_instr())
            ->close();
        // Waits up to 5 s with no action from the test; the lost link must be found by the
        // window's own polling.
        QTRY_COMPARE_WITH_TIMEOUT(bench.message(), message, 5000);
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        QVERIFY(!bench.view().is_connected());
        QVERIFY(nothing_connected(bench.model()));
        QCOMPARE(bench.view().output_frequency_Hz(), std::optional<double>());
        QVERIFY(!bench.view().output_on());
        QCOMPARE(in_use(bench.view()), QStringList({QString(), QString()}));
    }

    // After Disconnect the selectors no longer tell the band and IQ swap the converter used.
    void disconnectForgetsTheBandAndIqSwapInUse() {
        GuiBench bench;
        QVERIFY(bench.start());
        bench.connect_bench();
        bench.view().select_auto();
        bench.view().set_band(bench.view().bands().first());
        // Setting IQ swap to On gives a known value for the in-use label to show before the
        // disconnect.
        bench.view().set_output_iq_swap(QStringLiteral("On"));
        QCOMPARE(in_use(bench.view()), QStringList({bench.view().bands().first(), "On"}));
        bench.view().ui->connect->findChild<QPushButton*>("button")->click();
        QCOMPARE(in_use(bench.view()), QStringList({QString(), QString()}));
    }
};

QTEST_MAIN(ConnectionTest)
#include "connection_test.moc"
