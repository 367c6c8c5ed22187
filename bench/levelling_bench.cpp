// Levelling one point with the power sensor against a slow bench: xmu-bench-sim over TCP with
// every answer delayed by the argument in milliseconds, the converter's true gain 1 dB off its
// factory data. Reports the wall time of a levelled Apply beside its queries and the ratio of
// wall time to pure waiting (queries x delay), and the same for the open-loop Apply: what a
// levelled point costs is its own round trips.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <memory>

#include "bench_action.h"
#include "bench_connection.h"
#include "instrument/transport_factory.h"
#include "levelling.h"
#include "model.h"
#include "recorded_links.h"
#include "simulated/recording_transport.h"
#include "support/bench_sim_process.h"
#include "support/qt_app.h"
#include "support/temp_home.h"

namespace {

void levelled_point(benchmark::State& state, bool levelled) {
    ensure_core_application();
    const int delay_ms = static_cast<int>(state.range(0));
    TempHome home;
    BenchSimProcess sim({"--answer-delay-ms", QString::number(delay_ms), "--sensor-port", "0",
                         "--gain-error-db", "1"});
    auto record = std::make_shared<LinkRecord>();
    ScopedTransportFactory scope(recording_by_port(record, tcp_transport_factory()));
    Model model(sim.if_port(), sim.lo_port(), sim.xmu_port(), sim.sensor_port());
    model.set_connect_trace(false);
    if (connect_bench(model, {"127.0.0.1", "127.0.0.1", "127.0.0.1"}) ||
        connect_power_sensor(model, "127.0.0.1")) {
        state.SkipWithError("the bench does not connect");
        return;
    }
    OutputRequest request;
    request.frequency_Hz = 28e9;
    request.power_dBm = -10.0;
    double wall_ms = 0.0;
    std::size_t steps = 0;
    for (auto _ : state) {
        record->clear();
        QElapsedTimer clock;
        clock.start();
        const OutputPlan plan = std::get<OutputPlan>(plan_output(model, request));
        run_action(model, "Apply", [&] {
            if (levelled)
                steps = level_output(model, plan, LevellingSettings{}).steps.size();
            else
                apply_output(model, plan);
        });
        wall_ms = clock.nsecsElapsed() / 1e6;
    }
    const int count = queries(*record);
    state.counters["queries"] = count;
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["wall_ms"] = wall_ms;
    state.counters["wall/waiting"] = delay_ms > 0 ? wall_ms / (count * delay_ms) : 0.0;
}

void BM_LevelledApply(benchmark::State& state) {
    levelled_point(state, true);
}
BENCHMARK(BM_LevelledApply)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenLoopApply(benchmark::State& state) {
    levelled_point(state, false);
}
BENCHMARK(BM_OpenLoopApply)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
