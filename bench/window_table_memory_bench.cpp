// What a row of the window's sweep costs: the resident memory the Sweep tab's results table
// takes for 100,000 rows, and what the records the window keeps of the same sweep (for its
// CSV and its plot) take, each per row; and how long filling the table and scrolling it from
// end to end take, so that 100,000 rows are seen to stay usable.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableWidget>
#include <fstream>
#include <string>
#include <vector>

#include "sweep.h"
#include "widgets/sweep.h"

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "window-table-memory-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Resident memory now, in bytes, after the allocator has handed back what it can.
double resident_bytes() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    return 0.0;
}

constexpr int kRows = 100000;

// A point as a sweep of the window records it: applied, read back, no message.
SweepRecord typical_record(int i) {
    SweepRecord r;
    r.index = static_cast<std::size_t>(i);
    r.frequency_Hz = 20e9 + i * 40000.0;
    r.power_dBm = -10.0;
    r.verdict = SweepVerdict::APPLIED;
    r.band = "1";
    r.lo_frequency_Hz = 18e9;
    r.if_frequency_Hz = 2e9 + i * 40000.0;
    r.if_generator_power_dBm = -30.25;
    r.xmu_gain_dB = 20.25;
    r.ambient_temp_C = 25.0;
    r.output_estimate_dBm = -10.0;
    r.read_back = SweepReadBack{true, *r.if_frequency_Hz, -30.25, true, 18e9, 10.0, "BAND1", "LO"};
    r.time_s = i * 0.0014;
    return r;
}

void BM_SweepTableBytesPerRow(benchmark::State& state) {
    application();
    for (auto _ : state) {
        widgets::Sweep panel;
        panel.resize(900, 600);
        panel.show();
        panel.clear_results(false);
        QApplication::processEvents();
        const double before = resident_bytes();
        QElapsedTimer fill;
        fill.start();
        for (int i = 0; i < kRows; ++i) {
            widgets::Sweep::Row row;
            row.frequency = QStringLiteral("%1 GHz").arg(20.0 + i * 4e-5, 0, 'f', 9);
            row.level = QStringLiteral("-10.0000");
            row.verdict = QStringLiteral("applied");
            row.if_level_sent = QStringLiteral("-30.2500");
            row.output_estimate = QStringLiteral("-10.0000");
            panel.add_result(row);
            if (i % 1000 == 0) QApplication::processEvents();
        }
        QApplication::processEvents();
        const double fill_s = fill.elapsed() / 1000.0;
        const double table = resident_bytes() - before;

        auto* table_widget = panel.findChild<QTableWidget*>();
        QElapsedTimer scroll;
        scroll.start();
        for (const int value : {0, table_widget->verticalScrollBar()->maximum() / 2,
                                table_widget->verticalScrollBar()->maximum()}) {
            table_widget->verticalScrollBar()->setValue(value);
            QApplication::processEvents();
        }
        const double scroll_ms = static_cast<double>(scroll.elapsed());

        const double before_records = resident_bytes();
        std::vector<SweepRecord> records;
        for (int i = 0; i < kRows; ++i) records.push_back(typical_record(i));
        const double kept = resident_bytes() - before_records;
        benchmark::DoNotOptimize(records.data());

        state.counters["rows"] = kRows;
        state.counters["table_B_per_row"] = table / kRows;
        state.counters["records_B_per_row"] = kept / kRows;
        state.counters["fill_s"] = fill_s;
        state.counters["scroll_ms"] = scroll_ms;
    }
}

}  // namespace

BENCHMARK(BM_SweepTableBytesPerRow)->Iterations(1)->Unit(benchmark::kSecond);
