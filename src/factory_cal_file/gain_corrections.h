#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "factory_cal_file/measurement_record.h"

// The converter's gain in dB over output frequency, band, gain state and ambient temperature,
// from the factory gain records: linear in frequency within a record, linear in temperature
// across the records, held at the end values.
//
// Records that carry the converter's ambient temperature are placed at it; records with only
// the chamber temperature are placed on the chamber scale, on which the converter runs 6.0 °C
// warmer than the chamber.
//
// Each record body is parsed on first use and kept (GUI thread only: not thread-safe).
class GainCorrections {
  public:
    // PreconditionError for a null list.
    explicit GainCorrections(SharedMeasurementRecords gain_measurements);

    const MeasurementRecords& gain_measurements() const { return *records_; }
    const SharedMeasurementRecords& shared_gain_measurements() const { return records_; }

    // The records with these band and gain-state texts (letter case ignored), in data order.
    std::vector<const MeasurementRecord*> gain_measurements_for(
        const std::string& band_scpi, const std::string& gain_state_scpi) const;

    // MissingKeyError when no record matches or a later record lacks the temperature the first
    // one set the scale by; TouchstoneError when a record body is not two-port Touchstone data.
    double s21_dB(double frequency_Hz, const std::string& band_scpi,
                  const std::string& gain_state_scpi,
                  double xmu_ambient_temperature_C = 25.0) const;

  private:
    struct Parsed;
    const Parsed& parsed(std::size_t index) const;

    SharedMeasurementRecords records_;
    mutable std::vector<std::shared_ptr<const Parsed>> parsed_;
};

std::vector<const MeasurementRecord*> find_measurements_for(const std::string& band_scpi,
                                                            const std::string& gain_state_scpi,
                                                            const MeasurementRecords& measurements);

// S21 in dB of one Touchstone two-port text at one frequency (parsed afresh).
double s21_dB(double frequency_Hz, std::string_view contents);

const std::string& band_scpi_from(const MeasurementRecord& record);
