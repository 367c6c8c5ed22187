// Round trips: how many exchanges a connect, an Apply and a refresh cost, and that within one
// update cycle no instrument is asked the same thing twice.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <map>

#include "controller/controller.h"
#include "model.h"
#include "support/capture_output.h"
#include "support/gui_bench.h"
#include "ui_ifsettings.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "widgets/ifsettings.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"

namespace {

const QByteArray kCycle("controller.update_view_from_model()");

struct Traffic {
    int exchanges = 0;          // every message sent
    QStringList repeated;       // queries asked twice within one update cycle
    QStringList cycle_queries;  // the queries of the last update cycle, in order
};

// Reads the captured standard output: the program's trace lines and the echoed messages.
// A cycle runs from its trace line to the next trace line of an action.
Traffic traffic_of(const QByteArray& output) {
    Traffic t;
    bool in_cycle = false;
    std::map<QString, int> asked;
    for (const QByteArray& line : output.split('\n')) {
        if (line == kCycle) {
            in_cycle = true;
            asked.clear();
            t.cycle_queries.clear();
        } else if (line.startsWith("controller.")) {
            in_cycle = false;
        } else if (line.startsWith("> ")) {
            ++t.exchanges;
            const QString message = QString::fromUtf8(line.mid(2));
            if (!in_cycle || !message.endsWith('?')) continue;
            t.cycle_queries << message;
            if (++asked[message] == 2) t.repeated << message;
        }
    }
    return t;
}

}  // namespace

class RoundTripsTest : public QObject {
    Q_OBJECT

  private slots:
    void eachActionCostsItsOwnExchangesOnly_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("exchanges");
        // Before each value was read once per cycle: connect 31, Apply 57, IF apply 50. Connect
        // was 23 until the maker checks read the identity asked as each link opened.
        QTest::newRow("connect") << "connect" << 20;
        QTest::newRow("Output Control Apply") << "output apply" << 26;
        QTest::newRow("IF apply") << "if apply" << 20;
        QTest::newRow("update cycle, Output Control") << "cycle" << 14;
        QTest::newRow("update cycle, IF, LO Control, modulation on") << "cycle if lo" << 15;
        QTest::newRow("temperature refresh") << "temperatures" << 3;
    }

    void eachActionCostsItsOwnExchangesOnly() {
        QFETCH(QString, action);
        QFETCH(int, exchanges);
        GuiBench bench;
        QVERIFY(bench.start());
        bench.record().set_echo(true);
        auto& out_ui = *bench.view().ui->outputSettings->ui;
        auto& if_ui = *bench.view().ui->ifSettings->ui;
        if (action != "connect") {
            bench.connect_bench();
            QVERIFY(bench.view().is_connected());
        }
        if (action == "if apply" || action == "cycle if lo") {
            bench.view().set_control_mode(Mode::IF_LO);
            if_ui.frequency->setText("4 GHz");
            if_ui.power->setText("-20");
            if_ui.on->setChecked(true);
            if_ui.mod->setChecked(true);
            if_ui.apply->click();
            QCOMPARE(bench.message(), QStringLiteral("IF settings applied"));
        }

        CaptureOutput out(1);
        if (action == "connect") {
            bench.connect_bench();
            QCOMPARE(bench.message(), QStringLiteral("Instruments connected"));
        } else if (action == "output apply") {
            out_ui.frequency->setText("30 GHz");
            out_ui.power->setText("-10");
            out_ui.apply->click();
            QCOMPARE(bench.message(), QStringLiteral("Output settings applied"));
        } else if (action == "if apply") {
            if_ui.apply->click();
            QCOMPARE(bench.message(), QStringLiteral("IF settings applied"));
        } else if (action.startsWith("cycle")) {
            bench.controller().update_view_from_model();
        } else {
            emit bench.view().refresh_temperature_clicked();
            QCOMPARE(bench.message(), QStringLiteral("Temperatures updated"));
        }
        const Traffic t = traffic_of(out.text());
        QVERIFY2(t.repeated.isEmpty(), qPrintable(t.repeated.join(", ")));
        QCOMPARE(t.exchanges, exchanges);
        // An Apply's read-back asks ahead, with the three instruments at once, what its update
        // shows; a cycle of its own asks for itself.
        if (action == "connect" || action.startsWith(QStringLiteral("cycle")))
            QVERIFY(!t.cycle_queries.isEmpty());
    }

    // A write inside a cycle is followed by a fresh read: the memory of the cycle never shows
    // a value older than the last write to that instrument.
    void aWriteDropsWhatTheCycleRemembered() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        Model& model = bench.model();
        {
            Model::UpdateCycle cycle(model);
            model.set_xmu_band("BAND1");
            QCOMPARE(model.xmu_band(), std::string("BAND1"));
            model.set_xmu_band("BAND2");
            QCOMPARE(model.xmu_band(), std::string("BAND2"));
            bench.clear_record();
            QCOMPARE(model.xmu_band(), std::string("BAND2"));
            QCOMPARE(model.lo_frequency_Hz(), model.lo_frequency_Hz());
            QCOMPARE(bench.sent(), (std::vector<std::string>{"lo-host: SOUR1:FREQ:CW?"}));
        }
        // Outside a cycle every read asks again.
        bench.clear_record();
        model.xmu_band();
        model.xmu_band();
        QCOMPARE(bench.sent().size(), std::size_t(2));
    }
};

QTEST_MAIN(RoundTripsTest)
#include "round_trips_test.moc"
