// Memory that does not grow with the work. Each benchmark runs xmu-ctl against xmu-bench-sim
// (answering at once) at a short and a long length and reports the process's peak resident
// memory at both (kB) and the growth between them: a sweep of 10,000 and of 100,000 points
// (the most a sweep takes), and a `run` session of 10,000 and of 100,000 applies. Flat means a
// growth of well under a megabyte.
//   build/bench/memory_bench --benchmark_filter=Sweep
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <string>
#include <vector>

#include "support/bench_sim_process.h"
#include "support/temp_home.h"

extern char** environ;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "memory-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the program to its end with standard output and error thrown away; its peak resident
// memory in kB, or -1 when it could not run or failed.
long peak_rss_kB(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

struct Bench {
    TempHome home;
    BenchSimProcess sim;

    std::vector<std::string> addresses() const {
        const auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
        return {"--if", at(sim.if_port()), "--lo", at(sim.lo_port()), "--xmu", at(sim.xmu_port())};
    }
};

long sweep_peak(Bench& bench, long points) {
    std::vector<std::string> args{XMU_CTL_PATH};
    for (auto& a : bench.addresses()) args.push_back(a);
    const std::string rows = QDir(bench.home.path()).filePath("rows.csv").toStdString();
    for (const char* a :
         {"sweep", "--start", "20e9", "--stop", "24e9", "--level", "-10", "--points"})
        args.emplace_back(a);
    args.push_back(std::to_string(points));
    args.insert(args.end(), {"--output", rows});
    return peak_rss_kB(args);
}

long session_peak(Bench& bench, long applies) {
    const QString script = QDir(bench.home.path()).filePath(QStringLiteral("session.txt"));
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly)) return -1;
        for (long i = 0; i < applies; ++i)
            file.write(i % 2 ? "apply --frequency 21e9 --level -10\n"
                             : "apply --frequency 22e9 --level -12\n");
    }
    std::vector<std::string> args{XMU_CTL_PATH};
    for (auto& a : bench.addresses()) args.push_back(a);
    args.insert(args.end(), {"run", script.toStdString()});
    return peak_rss_kB(args);
}

template <long (*Peak)(Bench&, long)>
void peak_at_two_lengths(benchmark::State& state) {
    application();
    Bench bench;
    const long short_length = state.range(0), long_length = state.range(1);
    for (auto _ : state) {
        const long short_kB = Peak(bench, short_length);
        const long long_kB = Peak(bench, long_length);
        if (short_kB < 0 || long_kB < 0) {
            state.SkipWithError("xmu-ctl failed");
            return;
        }
        state.counters["peak_short_kB"] = static_cast<double>(short_kB);
        state.counters["peak_long_kB"] = static_cast<double>(long_kB);
        state.counters["growth_kB"] = static_cast<double>(long_kB - short_kB);
    }
}

void BM_SweepPeakMemory(benchmark::State& state) {
    peak_at_two_lengths<sweep_peak>(state);
}
void BM_SessionPeakMemory(benchmark::State& state) {
    peak_at_two_lengths<session_peak>(state);
}

}  // namespace

BENCHMARK(BM_SweepPeakMemory)->Args({10000, 100000})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SessionPeakMemory)->Args({10000, 100000})->Iterations(1)->Unit(benchmark::kSecond);
