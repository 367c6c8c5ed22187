// A sweep against xmu-bench-sim over TCP, every answer delayed by the argument in milliseconds.
// BM_SweepPoint reports the wall time per point beside the time of the same point's queries
// asked bare over the same links (their round trips and nothing else) and their ratio: near 1,
// the instruments' own answers are all a sweep waits for. BM_ApplyProcessPerPoint is the shell
// loop a sweep replaces: one xmu-ctl apply process per point, each connecting and reading the
// factory data again.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <map>
#include <memory>

#include "instrument/generic_instrument.h"
#include "instrument/transport_factory.h"
#include "model.h"
#include "simulated/recording_transport.h"
#include "support/bench_sim_process.h"
#include "support/temp_home.h"
#include "sweep.h"

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "sweep-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

constexpr int kPoints = 25;

SweepRequest request() {
    SweepRequest r;
    r.points = sweep_points_by_count(20e9, 44e9, kPoints, -10.0);
    return r;
}

bool is_query(const std::string& message) {
    const auto end = message.find(' ');
    return message.substr(0, end).back() == '?';
}

// Records every message under the port it went to: the three instruments share one address.
TransportFactory by_port(std::shared_ptr<LinkRecord> record) {
    return [record, tcp = tcp_transport_factory()](
               const LinkRequest& request) -> std::unique_ptr<Transport> {
        return std::make_unique<RecordingTransport>(tcp(request), record,
                                                    std::to_string(request.port), request.kind);
    };
}

// The simulated bench in its own process, and a model connected to it whose every message is
// recorded.
struct Bench {
    explicit Bench(int delay_ms)
        : sim({"--answer-delay-ms", QString::number(delay_ms)}),
          record(std::make_shared<LinkRecord>()),
          scope(by_port(record)),
          model(sim.if_port(), sim.lo_port(), sim.xmu_port()) {
        model.set_connect_trace(false);
        connected = model.connect_if("127.0.0.1") && model.connect_lo("127.0.0.1") &&
                    model.connect_xmu("127.0.0.1");
    }

    // The link each recorded message went over.
    GenericInstrument* link_of(const std::string& line) {
        const std::string link = line.substr(0, line.find(": "));
        const std::map<std::string, GenericInstrument*> links{
            {std::to_string(sim.if_port()), model.if_instr()},
            {std::to_string(sim.lo_port()), model.lo_instr()},
            {std::to_string(sim.xmu_port()), model.xmu_instr()}};
        const auto found = links.find(link);
        return found == links.end() ? nullptr : found->second;
    }

    TempHome home;
    BenchSimProcess sim;
    std::shared_ptr<LinkRecord> record;
    ScopedTransportFactory scope;
    Model model;
    bool connected = false;
};

void BM_SweepPoint(benchmark::State& state) {
    application();
    const int delay_ms = static_cast<int>(state.range(0));
    Bench bench(delay_ms);
    if (!bench.connected) {
        state.SkipWithError("the simulated bench does not connect");
        return;
    }
    double sweep_ms = 0, queries_ms = 0;
    std::size_t points = 0, queries = 0;
    for (auto _ : state) {
        bench.record->clear();
        Sweep sweep(bench.model, request());
        QElapsedTimer clock;
        clock.start();
        while (!sweep.finished())
            if (sweep.send_next() == Sweep::Step::SENT) sweep.read_back();
        sweep_ms += clock.nsecsElapsed() / 1e6;
        points += sweep.size();

        // The same queries, asked bare: what the points' round trips cost by themselves.
        state.PauseTiming();
        std::vector<std::pair<GenericInstrument*, std::string>> asked;
        for (const std::string& line : bench.record->sent_messages()) {
            const std::string message = line.substr(line.find(": ") + 2);
            if (!is_query(message)) continue;
            GenericInstrument* link = bench.link_of(line);
            if (!link) {
                state.SkipWithError(("no link for " + line).c_str());
                return;
            }
            asked.emplace_back(link, message);
        }
        clock.restart();
        for (const auto& [link, message] : asked) link->query(message);
        queries_ms += clock.nsecsElapsed() / 1e6;
        queries += asked.size();
        state.ResumeTiming();
    }
    const double per_point = sweep_ms / static_cast<double>(points);
    const double queries_per_point = queries_ms / static_cast<double>(points);
    state.counters["point_ms"] = per_point;
    state.counters["queries_per_point"] =
        static_cast<double>(queries) / static_cast<double>(points);
    state.counters["queries_ms_per_point"] = queries_per_point;
    state.counters["point/queries"] = per_point / queries_per_point;
}
BENCHMARK(BM_SweepPoint)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ApplyProcessPerPoint(benchmark::State& state) {
    application();
    const int delay_ms = static_cast<int>(state.range(0));
    TempHome home;
    BenchSimProcess sim({"--answer-delay-ms", QString::number(delay_ms)});
    const QStringList addresses{"--if",  QStringLiteral("127.0.0.1:%1").arg(sim.if_port()),
                                "--lo",  QStringLiteral("127.0.0.1:%1").arg(sim.lo_port()),
                                "--xmu", QStringLiteral("127.0.0.1:%1").arg(sim.xmu_port())};
    const auto points = request().points;
    double wall_ms = 0;
    std::size_t done = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (const auto& point : points) {
            QProcess apply;
            apply.start(QStringLiteral(XMU_CTL_PATH),
                        QStringList{"apply", "--frequency", QString::number(point.frequency_Hz),
                                    "--level", QString::number(point.power_dBm)} +
                            addresses);
            if (!apply.waitForFinished(60000) || apply.exitCode() != 0) {
                state.SkipWithError("xmu-ctl apply failed");
                return;
            }
        }
        wall_ms += clock.nsecsElapsed() / 1e6;
        done += points.size();
    }
    state.counters["point_ms"] = wall_ms / static_cast<double>(done);
}
BENCHMARK(BM_ApplyProcessPerPoint)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
