// The window while an instrument is silent: the worst lateness of a 10 ms timer of the window
// during an action that waits on it (goal: at most 100 ms), and how long RF Off takes to have
// both generators read back off while an Apply waits on a silent converter. The bench is the
// simulated one; a silent instrument's read waits its link's time-out (1 s here) unless broken
// off, as over a network.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "controller/controller.h"
#include "model.h"
#include "support/capture_output.h"
#include "support/gui_bench.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"

namespace {

constexpr int kTimeout_ms = 1000;

QApplication& application() {
    static int argc = 1;
    static char name[] = "responsiveness-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The worst lateness, in milliseconds, of a 10 ms timer while `action` runs.
double worst_lateness_ms(const std::function<void()>& action) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last - 10);
        last = now;
    });
    tick.start();
    action();
    // The wait that ends with the action counts too.
    const qint64 now = clock.elapsed();
    worst = std::max(worst, now - last - 10);
    return static_cast<double>(worst);
}

bool connected_bench(GuiBench& bench) {
    if (!bench.start_connected()) return false;
    // Again, with links of the shorter time-out: the first press disconnects.
    bench.model().set_link_timeout_ms(kTimeout_ms);
    bench.connect_bench();
    bench.connect_bench();
    bench.view().set_tab_index(to_int(Tabs::CONTROLS));
    auto& ui = *bench.view().ui->outputSettings->ui;
    if (!ui.on->isChecked()) ui.on->click();
    ui.frequency->setText(QStringLiteral("22 GHz"));
    ui.power->setText(QStringLiteral("-10 dBm"));
    return bench.model().is_connected();
}

void click_apply(GuiBench& bench) {
    bench.view().ui->outputSettings->ui->apply->click();
}

// 0: a refresh with a silent converter; 1: an Apply with a silent IF generator; 2: a start-up
// connection to a remembered converter address that never answers.
void BM_EventLoopStall(benchmark::State& state) {
    application();
    const int scenario = static_cast<int>(state.range(0));
    double worst = 0;
    for (auto _ : state) {
        GuiBench bench;
        CaptureOutput out(1);
        CaptureOutput err(2);
        if (scenario == 2) {
            bench.write_settings(
                "if ip address: if-host\nlo ip address: lo-host\n"
                "xmu ip address: xmu-host\n");
            bench.stall("xmu-host", "*IDN?", 1000);
            worst = worst_lateness_ms([&] {
                if (!bench.start()) state.SkipWithError("start-up did not end");
            });
            continue;
        }
        if (!connected_bench(bench)) {
            state.SkipWithError("connect failed");
            break;
        }
        if (scenario == 0) {
            for (const char* query : {"MEAS:TEMP1?", "MEAS:TEMP2?", "MEAS:TEMP3?", "*IDN?",
                                      "SOUR:FREQ:CHAN?", "INPUT:GAIN:STAT?", "SYST:VERS?"})
                bench.stall("xmu-host", query, 1000);
            worst = worst_lateness_ms([&] { bench.controller().update_view_from_model(); });
        } else {
            for (const char* query : {"SOUR1:FREQ:CW?", "*IDN?", "*OPC?", "SOUR1:IQ:STAT?",
                                      "OUTP:STAT?", "SOUR1:POW:LEV:IMM:AMPL?", "*OPT?"})
                bench.stall("if-host", query, 1000);
            worst = worst_lateness_ms([&] { click_apply(bench); });
        }
    }
    state.counters["worst_lateness_ms"] = worst;
}
BENCHMARK(BM_EventLoopStall)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("scenario")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// From the press of RF Off, while an Apply waits in its read-back on a silent converter, to
// both generators read back off.
void BM_RfOffWhileApplyWaits(benchmark::State& state) {
    application();
    double latency_ms = 0;
    for (auto _ : state) {
        GuiBench bench;
        CaptureOutput out(1);
        CaptureOutput err(2);
        if (!connected_bench(bench)) {
            state.SkipWithError("connect failed");
            break;
        }
        bench.stall("xmu-host", "SOUR:FREQ:CHAN?", 1000);
        QElapsedTimer clock;
        bool pressed = false;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (pressed || !bench.view().is_busy_shown()) return;
            pressed = true;
            clock.start();
            bench.view().findChild<QPushButton*>(QStringLiteral("rfOffButton"))->click();
        });
        poll.start();
        click_apply(bench);
        const QString done =
            QStringLiteral("RF switched off on the IF generator and the LO generator (read back)");
        while (bench.message() != done && clock.elapsed() < 10 * kTimeout_ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        latency_ms = clock.nsecsElapsed() / 1e6;
        if (bench.message() != done) state.SkipWithError("RF off not confirmed");
    }
    state.counters["rf_off_ms"] = latency_ms;
}
BENCHMARK(BM_RfOffWhileApplyWaits)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
