// A sweep against xmu-bench-sim over TCP, every answer delayed by the argument in milliseconds.
// BM_SweepPoint reports the wall time per point beside the time of the same point's queries
// asked bare over the same links (their round trips and nothing else) and their ratio: near 1,
// the instruments' own answers are all a sweep waits for. BM_ApplyProcessPerPoint is the shell
// loop a sweep replaces: one xmu-ctl apply process per point, each connecting and reading the
// factory data again. BM_CtlSweepPoint is the sweep as a script runs it, `xmu-ctl sweep`, its
// time per point beside the round trips of the instrument it asks most: near 1, the three
// instruments are asked at the same time and the busiest sets the pace.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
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

// The most queries any one link was asked among "<link>: <message>" lines.
int busiest(const std::vector<std::string>& lines, const std::string& separator) {
    std::map<std::string, int> by_link;
    for (const std::string& line : lines) {
        const auto split = line.find(separator);
        if (is_query(line.substr(split + separator.size()))) ++by_link[line.substr(0, split)];
    }
    int most = 0;
    for (const auto& [link, count] : by_link) most = std::max(most, count);
    return most;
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
    std::size_t points = 0, queries = 0, most = 0;
    for (auto _ : state) {
        bench.record->clear();
        Sweep sweep(bench.model, request());
        QElapsedTimer clock;
        clock.start();
        while (!sweep.finished())
            if (sweep.send_next() == Sweep::Step::SENT) sweep.read_back();
        sweep_ms += clock.nsecsElapsed() / 1e6;
        points += sweep.size();
        most += static_cast<std::size_t>(busiest(bench.record->sent_messages(), ": "));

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
    const double busiest_per_point = static_cast<double>(most) / static_cast<double>(points);
    state.counters["busiest_per_point"] = busiest_per_point;
    state.counters["point/busiest"] =
        delay_ms > 0 ? per_point / (busiest_per_point * delay_ms) : 0.0;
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

// One `xmu-ctl sweep` of `points` points over the span of request(), against its own simulated
// bench: the time of its last row since the sweep began, and every message the bench received.
struct CtlSweep {
    std::vector<double> row_s;          // each row's time since the sweep began
    std::vector<std::string> received;  // "<instrument> <message>"
};

std::optional<CtlSweep> ctl_sweep(int delay_ms, int points) {
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("record.txt"));
    BenchSimProcess sim({"--answer-delay-ms", QString::number(delay_ms), "--record", record});
    QProcess ctl;
    ctl.start(QStringLiteral(XMU_CTL_PATH),
              QStringList{"sweep", "--start", "20GHz", "--stop", "44GHz", "--points",
                          QString::number(points), "--level", "-10", "--json", "--if",
                          QStringLiteral("127.0.0.1:%1").arg(sim.if_port()), "--lo",
                          QStringLiteral("127.0.0.1:%1").arg(sim.lo_port()), "--xmu",
                          QStringLiteral("127.0.0.1:%1").arg(sim.xmu_port())});
    if (!ctl.waitForFinished(120000) || ctl.exitCode() != 0) return std::nullopt;
    CtlSweep sweep;
    for (const QByteArray& line : ctl.readAllStandardOutput().split('\n')) {
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        if (row.contains(QStringLiteral("index")))
            sweep.row_s.push_back(row.value(QStringLiteral("time_s")).toDouble());
    }
    if (sweep.row_s.size() != static_cast<std::size_t>(points)) return std::nullopt;
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) sweep.received.push_back(line.toStdString());
    return sweep;
}

// The sweep as a script runs it, `xmu-ctl sweep` over 25 points. Per point: the median time
// from one row to the next (a busy machine's stalls drop out), and the queries of the
// instrument asked most, from the difference to a sweep of 5 points over the same span (the
// connection and the sweep's start drop out).
void BM_CtlSweepPoint(benchmark::State& state) {
    application();
    const int delay_ms = static_cast<int>(state.range(0));
    TempHome home;
    constexpr int kFew = 5;
    double point_ms = 0, busiest_per_point = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto few = ctl_sweep(delay_ms, kFew);
        const auto many = ctl_sweep(delay_ms, kPoints);
        if (!few || !many) {
            state.SkipWithError("xmu-ctl sweep failed");
            return;
        }
        std::vector<double> steps_ms;
        for (std::size_t i = 1; i < many->row_s.size(); ++i)
            steps_ms.push_back((many->row_s[i] - many->row_s[i - 1]) * 1000);
        std::nth_element(steps_ms.begin(), steps_ms.begin() + steps_ms.size() / 2, steps_ms.end());
        point_ms += steps_ms[steps_ms.size() / 2];
        busiest_per_point += (busiest(many->received, " ") - busiest(few->received, " ")) /
                             static_cast<double>(kPoints - kFew);
        ++runs;
    }
    point_ms /= runs;
    busiest_per_point /= runs;
    state.counters["point_ms"] = point_ms;
    state.counters["busiest_per_point"] = busiest_per_point;
    state.counters["point/busiest"] =
        delay_ms > 0 ? point_ms / (busiest_per_point * delay_ms) : 0.0;
}
BENCHMARK(BM_CtlSweepPoint)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
