/*
 * Benchmarks the factory calibration path: splitting the shipped factory data into sections and
 * classifying its records, looking up an S21 gain correction both before and after a band's record
 * bodies are parsed, and parsing a generated Touchstone two-port text of 10,000 points. Two
 * helpers keep the resource bytes and the gain records in function-local statics. As a result,
 * reading and splitting happen once, on first use, outside the timed loops.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "factory_cal_file/factory_cal_file.h"
#include "factory_cal_file/gain_corrections.h"
#include "number_text.h"
#include "resources.h"
#include "touchstone_file.h"

namespace {

const QByteArray& shipped_data() {
    // Read on the first call only; every later call returns these same bytes.
    static const QByteArray data = read_resource(":/simulated/factory_cal.txt");
    return data;
}

SharedMeasurementRecords shipped_gain_records() {
    static const SharedMeasurementRecords records =
        *FactoryCalFile(101026, shipped_data()).gain_measurements();
    return records;
}

// Split the converter's data into sections and sort the records into their classes.
void BM_FactoryCalSplitAndClassify(benchmark::State& state) {
    const QByteArray& data = shipped_data();
    for (auto _ : state) {
        FactoryCalFile file(101026, data);
        benchmark::DoNotOptimize(file.gain_measurements());
    }
    // Bytes per iteration times iterations lets the library report throughput over the whole
    // factory file.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_FactoryCalSplitAndClassify)->Unit(benchmark::kMillisecond);

// First lookup of a band and gain state: its record bodies are parsed.
void BM_GainLookupCold(benchmark::State& state) {
    const SharedMeasurementRecords records = shipped_gain_records();
    for (auto _ : state) {
        // A fresh GainCorrections each iteration keeps every lookup a first one, so each iteration
        // times the parse of the BAND1/HI bodies.
        GainCorrections corrections(records);
        benchmark::DoNotOptimize(corrections.s21_dB(22.3e9, "BAND1", "HI", 31.0));
    }
}
BENCHMARK(BM_GainLookupCold)->Unit(benchmark::kMicrosecond);

// Later lookups reuse the parsed bodies.
void BM_GainLookupWarm(benchmark::State& state) {
    const GainCorrections corrections(shipped_gain_records());
    // This untimed lookup parses the BAND1/HI bodies before the loop, so the loop times only the
    // lookups that reuse them.
    corrections.s21_dB(22.3e9, "BAND1", "HI", 31.0);
    double f = 20.0e9;
    for (auto _ : state) {
        benchmark::DoNotOptimize(corrections.s21_dB(f, "BAND1", "HI", 31.0));
        // Frequencies step 1.7 MHz from 20 GHz and wrap back once they reach 24 GHz, about every
        // 2,350 lookups.
        f = f < 24e9 ? f + 1.7e6 : 20.0e9;
    }
}
BENCHMARK(BM_GainLookupWarm)->Unit(benchmark::kMicrosecond);

std::string s2p_text(int points) {
    std::string text = "! cable\n# GHz S DB R 50\n";
    for (int i = 0; i < points; ++i) {
        // Point i sits at 0.01 + 0.0045·i GHz in the GHz unit of the header, so 10,000 points run
        // from 0.01 to 45.0055 GHz.
        text += number_text(0.01 + i * 0.0045);
        text += " -21.305 -34.21 -1.873 -112.45 -1.874 -112.44 -20.115 47.32\n";
    }
    return text;
}

void BM_ParseS2p10000Points(benchmark::State& state) {
    const std::string text = s2p_text(10000);
    for (auto _ : state) {
        TouchstoneFile file;
        benchmark::DoNotOptimize(file.load_from_str(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseS2p10000Points)->Unit(benchmark::kMillisecond);

}  // namespace
