#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One measurement of the converter's factory calibration data: its temperatures, band and
// gain-state texts as the converter wrote them, and its body (Touchstone two-port text, or the
// group-delay table).
struct MeasurementRecord {
    double chamber_temp_C = 0.0;
    // Present only when the temperature line carried the converter's own temperatures.
    std::optional<double> xmu_ambient_temp_C;
    std::optional<double> xmu_output_temp_C;
    std::optional<double> xmu_input_temp_C;
    std::string band_scpi;
    std::string gain_state_scpi;
    std::string contents;

    friend bool operator==(const MeasurementRecord& a, const MeasurementRecord& b) {
        return a.chamber_temp_C == b.chamber_temp_C &&
               a.xmu_ambient_temp_C == b.xmu_ambient_temp_C &&
               a.xmu_output_temp_C == b.xmu_output_temp_C &&
               a.xmu_input_temp_C == b.xmu_input_temp_C && a.band_scpi == b.band_scpi &&
               a.gain_state_scpi == b.gain_state_scpi && a.contents == b.contents;
    }
};

using MeasurementRecords = std::vector<MeasurementRecord>;
// Record lists never change once built; holders share them.
using SharedMeasurementRecords = std::shared_ptr<const MeasurementRecords>;
