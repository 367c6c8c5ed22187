// The preset buttons, the temperature refresh and the firmware version.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "model.h"
#include "simulated/parameters.h"
#include "support/capture_output.h"
#include "support/gui_bench.h"
#include "ui_mainwindow.h"
#include "widgets/mainwindow.h"

namespace {

// The exact colour string that message_color() reports for a success message; it is compared as
// text, so the spacing must match.
const QString kGreen = QStringLiteral("rgb(34, 139, 34)");

// Shows the tab that holds `widget` and clicks it as the operator does.
void click(GuiBench& bench, QWidget* widget) {
    // Selects each tab whose page contains the widget. If no page contains it, the tab is left as
    // it was and the visibility check below fails.
    QTabWidget* tabs = bench.view().ui->tabWidget;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(widget)) tabs->setCurrentIndex(i);
    QVERIFY(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton);
}

// findChild searches every descendant of the tab widget by object name and returns nullptr when
// nothing matches.
QPushButton* button(GuiBench& bench, const char* name) {
    return bench.view().ui->tabWidget->findChild<QPushButton*>(name);
}

QString text_of(GuiBench& bench, const char* name) {
    return bench.view().ui->tabWidget->findChild<QLineEdit*>(name)->text();
}

// Copies the bench's record of sent messages into a QStringList, keeping their order, so Qt's
// filter() and mid() can be used on it.
QStringList sent(const GuiBench& bench) {
    QStringList messages;
    for (const auto& m : bench.sent()) messages << QString::fromStdString(m);
    return messages;
}

}  // namespace

class PresetTemperatureFirmwareTest : public QObject {
    Q_OBJECT

  private:
    // False when the bench did not connect; the caller's QVERIFY stops the test.
    [[nodiscard]] static bool start(GuiBench& bench) { return bench.start_connected(); }

  private slots:
    // Each row gives a preset button, the host prefix its messages carry and the green text it
    // must leave.
    void presetOneInstrumentThenRefreshEverything_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("IF") << "ifPreset"
                            << "if-host"
                            << "IF preset successfully";
        QTest::newRow("LO") << "loPreset"
                            << "lo-host"
                            << "LO preset successfully";
        QTest::newRow("XMU") << "xmuPreset"
                             << "xmu-host"
                             << "XMU preset successfully";
    }

    void presetOneInstrumentThenRefreshEverything() {
        QFETCH(QString, button);
        QFETCH(QString, address);
        QFETCH(QString, message);
        GuiBench bench;
        QVERIFY(start(bench));
        // Fields the update cycle fills again.
        bench.view().set_firmware_version(std::nullopt);
        bench.view().set_ambient_temp_C(std::nullopt);
        // Drops the connect traffic, so the record begins with the click.
        bench.clear_record();
        CaptureOutput trace(1);
        // The leading :: reaches the helper function, because the fetched QString named button
        // hides it here.
        click(bench, ::button(bench, button.toLatin1().constData()));

        QCOMPARE(bench.message(), message);
        QCOMPARE(bench.message_color(), kGreen);
        const QStringList messages = sent(bench);
        QVERIFY(messages.size() > 2);
        // The pressed instrument is reset and then waited on, for example "lo-host: *RST" followed
        // by "lo-host: *OPC?".
        QCOMPARE(messages.mid(0, 2), (QStringList{address + ": *RST", address + ": *OPC?"}));
        // Each command appears once in the whole record, so the update cycle that follows sends
        // neither a reset nor a wait.
        QCOMPARE(messages.filter("*RST").size(), 1);
        QCOMPARE(messages.filter("*OPC?").size(), 1);
        // Then one full update cycle, reading all three instruments.
        QCOMPARE(trace.count_lines("controller.update_view_from_model()"), 1);
        for (const char* host : {"if-host: ", "lo-host: ", "xmu-host: "})
            QVERIFY2(!messages.mid(2).filter(host).isEmpty(), host);
        QCOMPARE(bench.view().firmware_version(), QStringLiteral("TamroV1.0.10"));
        QCOMPARE(bench.view().ambient_temp_C(), std::optional<double>(25.0));
        // The action must restore any override cursor it set, even though it ends in a full update
        // cycle.
        QVERIFY(!QApplication::overrideCursor());
    }

    void refreshReadsOnlyTheTemperatures() {
        GuiBench bench;
        QVERIFY(start(bench));
        // These are the simulated readings shown after connect.
        QCOMPARE(text_of(bench, "ambient"), QStringLiteral("25.00 °C"));
        QCOMPARE(text_of(bench, "inputModule"), QStringLiteral("27.00 °C"));
        QCOMPARE(text_of(bench, "outputModule"), QStringLiteral("30.00 °C"));

        // New simulated readings must appear with two decimals, so -4.0 is shown as "-4.00 °C".
        simulated::xmu_parameters().ambient_temp_C = 31.5;
        simulated::xmu_parameters().input_temp_C = 28.25;
        simulated::xmu_parameters().output_temp_C = -4.0;
        // Something the next full update cycle would overwrite.
        bench.view().set_firmware_version(QStringLiteral("edited"));
        bench.view().set_if_frequency_Hz(123e6);
        bench.view().show_error(QStringLiteral("*an earlier message"));
        bench.clear_record();
        CaptureOutput trace(1);
        click(bench, button(bench, "refresh"));

        QCOMPARE(bench.message(), QStringLiteral("Temperatures updated"));
        QCOMPARE(bench.message_color(), kGreen);
        QCOMPARE(text_of(bench, "ambient"), QStringLiteral("31.50 °C"));
        QCOMPARE(text_of(bench, "inputModule"), QStringLiteral("28.25 °C"));
        QCOMPARE(text_of(bench, "outputModule"), QStringLiteral("-4.00 °C"));
        // Exactly three queries are sent, all to the XMU and in this order; the generators are not
        // asked anything.
        QCOMPARE(sent(bench), (QStringList{"xmu-host: MEAS:TEMP3?", "xmu-host: MEAS:TEMP2?",
                                           "xmu-host: MEAS:TEMP1?"}));
        QCOMPARE(trace.count_lines("Temperature(Subcontroller).update_subview_from_model()"), 1);
        QCOMPARE(trace.count_lines("controller.update_view_from_model()"), 0);
        QCOMPARE(bench.view().firmware_version(), QStringLiteral("edited"));
        QCOMPARE(bench.view().if_frequency_Hz(), std::optional<double>(123e6));
    }

    void connectedShowsFirmwareAndTemperaturesDisconnectedNothing() {
        GuiBench bench;
        QVERIFY(start(bench));
        QCOMPARE(bench.view().firmware_version(), QStringLiteral("TamroV1.0.10"));
        QCOMPARE(bench.view().input_temp_C(), std::optional<double>(27.0));
        QCOMPARE(bench.view().output_temp_C(), std::optional<double>(30.0));

        // While the bench is connected, the connect panel's button disconnects it.
        click(bench, bench.view().ui->connect->findChild<QPushButton*>("button"));  // disconnect
        QVERIFY(!bench.view().is_connected());
        // Once disconnected, the firmware version is an empty string and each temperature field is
        // blank.
        QCOMPARE(bench.view().firmware_version(), QString());
        for (const char* field : {"ambient", "inputModule", "outputModule"})
            QVERIFY2(text_of(bench, field).isEmpty(), field);
    }
};

// QTEST_MAIN supplies main() and runs each private slot; the class is declared in this .cpp, so
// its moc output is included here.
QTEST_MAIN(PresetTemperatureFirmwareTest)
#include "preset_temperature_firmware_test.moc"
