// Start-up: the time from exec to the first picture of xmu-control's window, against the same
// time of a minimal Qt Widgets window built in this tree (xmu-minimal-window), both measured by
// this harness in one run, started alternately so that a busy machine weighs on both alike.
//
// Each program runs with XMU_STARTUP_TRACE set and says "first paint" on standard error once
// its window has been drawn and handed to the screen, with the CPU time it has used; the
// harness then ends it. The window is shown on $DISPLAY when there is one (e.g. Xvfb), on the
// offscreen platform otherwise. xmu-control starts in a fresh data folder (no remembered
// addresses, nothing to connect to).
//
// Counters, medians over the runs: xmu_ms, minimal_ms and ratio (wall time from exec to the
// first paint); xmu_cpu_ms, minimal_cpu_ms and cpu_ratio (CPU time of the process until then,
// which a busy machine disturbs less); minimal_no_gl_ms and ratio_no_gl, the same against the
// minimal window started without OpenGL, as xmu-control starts itself.
// Run: build/bench/startup_bench. XMU_STARTUP_RUNS sets the number of pairs (default 15);
// XMU_STARTUP_PROGRAM measures another xmu-control (an older build, say) in its place.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <vector>

#include "number_text.h"

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "startup-bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

struct Start {
    double wall_ms = 0.0;
    double cpu_ms = 0.0;
};

// From the start of `program` to its "first paint": the wall time, and the CPU time it
// reports; no value when it never said so within 30 s.
std::optional<Start> time_to_first_paint(const QString& program, const QString& data_home,
                                         const QStringList& settings = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& setting : settings)
        environment.insert(setting.section(QLatin1Char('='), 0, 0),
                           setting.section(QLatin1Char('='), 1));
    environment.insert(QStringLiteral("XMU_STARTUP_TRACE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data_home);
    if (!environment.contains(QStringLiteral("DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    // The marks come on standard error: waitForReadyRead() wakes only for the read channel,
    // and on the default one each wait would run to its timeout, rounding every time up.
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    process.start(program, QStringList());
    std::optional<Start> start;
    QByteArray err;
    while (!start && clock.elapsed() < 30000) {
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning) break;
        err += process.readAllStandardError();
        const int end = err.indexOf(" first paint\n");
        if (end < 0) continue;
        const double wall_ms = clock.nsecsElapsed() / 1e6;
        // "startup <wall> +<delta> cpu <cpu> +<delta> first paint"
        const QList<QByteArray> words =
            err.left(end).mid(err.lastIndexOf("startup ", end)).simplified().split(' ');
        const int cpu = words.indexOf("cpu");
        const auto cpu_ms = cpu >= 0 && cpu + 1 < words.size()
                                ? parse_double(words[cpu + 1].toStdString())
                                : std::optional<double>();
        start = Start{wall_ms, cpu_ms.value_or(0.0)};
    }
    process.kill();
    process.waitForFinished(5000);
    return start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void BM_StartUpAgainstMinimalWindow(benchmark::State& state) {
    application();
    const int runs = qEnvironmentVariableIsSet("XMU_STARTUP_RUNS")
                         ? std::max(1, qEnvironmentVariableIntValue("XMU_STARTUP_RUNS"))
                         : 15;
    const QString xmu_control = qEnvironmentVariableIsSet("XMU_STARTUP_PROGRAM")
                                    ? qEnvironmentVariable("XMU_STARTUP_PROGRAM")
                                    : QStringLiteral(XMU_CONTROL_PATH);
    const QString minimal = QStringLiteral(XMU_MINIMAL_WINDOW_PATH);
    // xmu-control draws without OpenGL; the minimal window started the same way shows what
    // the rest of xmu-control's start costs.
    const QStringList without_gl{QStringLiteral("QT_XCB_GL_INTEGRATION=none")};
    std::vector<double> xmu_ms, minimal_ms, xmu_cpu_ms, minimal_cpu_ms, minimal_no_gl_ms;
    for (auto _ : state) {
        QTemporaryDir home;
        // One unmeasured start of each first: the files come from disk into the page cache.
        time_to_first_paint(xmu_control, home.path());
        time_to_first_paint(minimal, home.path());
        for (int i = 0; i < runs; ++i) {
            const auto xmu = time_to_first_paint(xmu_control, home.path());
            const auto small = time_to_first_paint(minimal, home.path());
            const auto small_no_gl = time_to_first_paint(minimal, home.path(), without_gl);
            if (!xmu || !small || !small_no_gl) {
                state.SkipWithError("a window was not shown within 30 s");
                return;
            }
            xmu_ms.push_back(xmu->wall_ms);
            minimal_ms.push_back(small->wall_ms);
            xmu_cpu_ms.push_back(xmu->cpu_ms);
            minimal_cpu_ms.push_back(small->cpu_ms);
            minimal_no_gl_ms.push_back(small_no_gl->wall_ms);
        }
    }
    state.counters["xmu_ms"] = median(xmu_ms);
    state.counters["minimal_ms"] = median(minimal_ms);
    state.counters["ratio"] = median(xmu_ms) / median(minimal_ms);
    state.counters["xmu_cpu_ms"] = median(xmu_cpu_ms);
    state.counters["minimal_cpu_ms"] = median(minimal_cpu_ms);
    state.counters["cpu_ratio"] = median(xmu_cpu_ms) / median(minimal_cpu_ms);
    state.counters["minimal_no_gl_ms"] = median(minimal_no_gl_ms);
    state.counters["ratio_no_gl"] = median(xmu_ms) / median(minimal_no_gl_ms);
    state.counters["pairs"] = static_cast<double>(xmu_ms.size());
}
BENCHMARK(BM_StartUpAgainstMinimalWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
