// The model on the simulated bench: a full connect of the three instruments (the converter's
// 1.5 MB factory data read, split and turned into a band table and gain corrections), and one
// read of the output power with every correction loaded.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "model.h"
#include "output_planner.h"
#include "simulated/simulated_transport.h"
#include "support/qt_app.h"
#include "support/temp_home.h"

namespace {

// Logs go to a folder of the benchmark's own.
struct Setup {
    Setup() {
        ensure_core_application();
        simulated::replace_all();
    }
    TempHome home;
};

Setup& setup() {
    static Setup s;
    return s;
}

std::string cable(const QTemporaryDir& dir, const char* name, double s21_dB) {
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("# GHz S DB R 50\n");
    for (int f = 1; f <= 50; ++f)
        file.write(QByteArray::number(f) + " -30 0 " +
                   QByteArray::number(s21_dB * (1.0 + f / 100.0)) + " 0 0 0 -30 0\n");
    return path.toStdString();
}

void BM_ConnectAll(benchmark::State& state) {
    setup();
    for (auto _ : state) {
        Model model;
        const bool ok =
            model.connect_if("if") && model.connect_lo("lo") && model.connect_xmu("xmu");
        if (!ok || !model.xmu_corrections()) state.SkipWithError("connect failed");
        benchmark::DoNotOptimize(model.bands());
    }
}
BENCHMARK(BM_ConnectAll)->Unit(benchmark::kMillisecond);

void BM_OutputPowerWithEveryCorrection(benchmark::State& state) {
    setup();
    QTemporaryDir dir;
    Model model;
    model.connect_if("if");
    model.connect_lo("lo");
    model.connect_xmu("xmu");
    model.load_if_in_corrections(cable(dir, "if.s2p", -1.5));
    model.load_lo_in_corrections(cable(dir, "lo.s2p", -1.0));
    model.load_xmu_out_corrections(cable(dir, "out.s2p", -2.0));
    OutputRequest request;
    request.band = "3";
    request.gain_state = "High";
    request.frequency_Hz = 30e9;
    request.power_dBm = -10.0;
    const OutputVerdict verdict = plan_output(model, request);
    if (!std::holds_alternative<OutputPlan>(verdict))
        state.SkipWithError("refused");
    else
        apply_output(model, std::get<OutputPlan>(verdict));
    for (auto _ : state) benchmark::DoNotOptimize(model.output_power_dBm());
}
BENCHMARK(BM_OutputPowerWithEveryCorrection)->Unit(benchmark::kMicrosecond);

}  // namespace
