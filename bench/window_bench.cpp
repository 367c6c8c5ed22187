// The window against a slow bench: xmu-bench-sim over TCP, every answer delayed by the
// argument in milliseconds. Reports the wall time of a connect and of an Output Control Apply
// beside the number of queries they make and the ratio of wall time to pure waiting
// (queries x delay): a ratio near 1 means the instruments' own delay is all the operator waits.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <map>
#include <memory>

#include "controller/controller.h"
#include "instrument/transport_factory.h"
#include "model.h"
#include "recorded_links.h"
#include "simulated/recording_transport.h"
#include "support/bench_sim_process.h"
#include "support/temp_home.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "user_settings.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "window-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The queries of the instrument asked most: with the three asked at the same time, the least
// an action can wait is that instrument's own round trips.
int busiest(const LinkRecord& record) {
    std::map<std::string, int> by_link;
    for (const auto& m : record.sent_messages())
        if (m.back() == '?') ++by_link[m.substr(0, m.find(": "))];
    int most = 0;
    for (const auto& [link, count] : by_link) most = std::max(most, count);
    return most;
}

// One window, model and controller on a bench whose every answer waits `delay_ms`.
struct Window {
    explicit Window(int delay_ms)
        : sim({"--answer-delay-ms", QString::number(delay_ms)}),
          record(std::make_shared<LinkRecord>()),
          scope(recording_by_port(record, tcp_transport_factory())),
          model(sim.if_port(), sim.lo_port(), sim.xmu_port()),
          controller(&view, &model) {
        user_settings() = UserSettings();
    }
    void connect() {
        view.set_if_ip_address(QStringLiteral("127.0.0.1"));
        view.set_lo_ip_address(QStringLiteral("127.0.0.1"));
        view.set_xmu_ip_address(QStringLiteral("127.0.0.1"));
        view.ui->connect->findChild<QPushButton*>(QStringLiteral("button"))->click();
    }
    void apply() {
        auto& panel = *view.ui->outputSettings->ui;
        panel.frequency->setText(QStringLiteral("30 GHz"));
        panel.power->setText(QStringLiteral("-12 dBm"));
        panel.apply->click();
    }

    TempHome home;
    BenchSimProcess sim;
    std::shared_ptr<LinkRecord> record;
    ScopedTransportFactory scope;
    widgets::MainWindow view;
    Model model;
    controller::Controller controller;
};

void report(benchmark::State& state, double wall_ms, const LinkRecord& record, int delay_ms) {
    const int count = queries(record);
    const int most = busiest(record);
    state.counters["queries"] = count;
    state.counters["busiest"] = most;
    state.counters["waiting_ms"] = count * delay_ms;
    state.counters["wall_ms"] = wall_ms;
    state.counters["wall/waiting"] = delay_ms > 0 ? wall_ms / (count * delay_ms) : 0.0;
    state.counters["wall/busiest"] = delay_ms > 0 && most > 0 ? wall_ms / (most * delay_ms) : 0.0;
}

void BM_WindowConnect(benchmark::State& state) {
    application();
    const int delay_ms = static_cast<int>(state.range(0));
    double wall_ms = 0;
    std::unique_ptr<LinkRecord> last;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>(delay_ms);
        window->record->clear();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        window->connect();
        wall_ms = clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        if (!window->model.is_connected()) state.SkipWithError("connect failed");
        last = std::make_unique<LinkRecord>();
        for (auto& event : window->record->events()) last->add(event);
        window.reset();
        state.ResumeTiming();
    }
    if (last) report(state, wall_ms, *last, delay_ms);
}
BENCHMARK(BM_WindowConnect)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

// The wall time of `action` on a connected window, and its traffic.
template <class Action>
void time_on_connected_window(benchmark::State& state, Action action) {
    application();
    const int delay_ms = static_cast<int>(state.range(0));
    Window window(delay_ms);
    window.connect();
    if (!window.model.is_connected()) state.SkipWithError("connect failed");
    double wall_ms = 0;
    for (auto _ : state) {
        window.record->clear();
        QElapsedTimer clock;
        clock.start();
        action(window);
        wall_ms = clock.nsecsElapsed() / 1e6;
    }
    report(state, wall_ms, *window.record, delay_ms);
}

void BM_WindowApply(benchmark::State& state) {
    time_on_connected_window(state, [](Window& window) { window.apply(); });
}
BENCHMARK(BM_WindowApply)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(5);

// One update cycle of every panel (a refresh), after the first one has learnt what they read.
void BM_WindowRefresh(benchmark::State& state) {
    time_on_connected_window(state,
                             [](Window& window) { window.controller.update_view_from_model(); });
}
BENCHMARK(BM_WindowRefresh)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
