/*
 * Holds the bench's corrections as owned tables. The factory-data calls replace the band table and
 * the gain corrections together. Each cable or output-correction load replaces only its own slot,
 * and only once the new file has loaded. Queries answer with no value, or 0 dB for the IF offset,
 * where a table is absent. Both factory paths call clear_factory_data first, so no table from the
 * previous converter outlives a new load.
 */
#include "corrections_in_force.h"

#include <cmath>

#include "errors.h"
#include "factory_cal_file/factory_cal_file.h"
#include "number_text.h"

// A default-built Bands is in force from the start, so band_table works before any converter is
// used; only clear_factory_data and the factory paths take it away.
CorrectionsInForce::CorrectionsInForce() : bands_(std::make_unique<Bands>()) {}

const Bands& CorrectionsInForce::band_table() const {
    if (!bands_) throw MissingKeyError("there is no band table while the XMU is not connected");
    return *bands_;
}

// After this, band_table throws MissingKeyError and gain_dB gives no value until use_factory_data
// or use_shipped_band_table is called.
void CorrectionsInForce::clear_factory_data() {
    bands_.reset();
    xmu_corrections_.reset();
    xmu_factory_data_problem_.reset();
}

// factory_tables always supplies a band table, falling back to the shipped one, so only the gain
// corrections can be missing; the problem text stays cleared here.
bool CorrectionsInForce::use_factory_data(const FactoryCalFile& factory) {
    clear_factory_data();
    FactoryTables tables = factory_tables(factory);
    bands_ = std::move(tables.bands);
    xmu_corrections_ = std::move(tables.gain_corrections);
    return xmu_corrections_ != nullptr;
}

void CorrectionsInForce::use_shipped_band_table(const std::string& serial_no,
                                                const std::string& problem) {
    // Clearing comes before parsing, so a serial number that is not a whole number leaves no band
    // table at all, not the previous converter's.
    clear_factory_data();
    const auto number = parse_integer(serial_no);
    if (!number) throw ParseError("the XMU's serial number is not a whole number");
    bands_ = shipped_bands(*number);
    xmu_factory_data_problem_ = problem;
}

std::optional<double> CorrectionsInForce::gain_dB(double frequency_Hz, const std::string& band_scpi,
                                                  const std::string& gain_state_scpi,
                                                  double ambient_C) const {
    if (!xmu_corrections_) return std::nullopt;
    // Only a record that the factory data lack makes the gain unknown.
    if (xmu_corrections_->gain_measurements_for(band_scpi, gain_state_scpi).empty())
        return std::nullopt;
    return xmu_corrections_->s21_dB(frequency_Hz, band_scpi, gain_state_scpi, ambient_C);
}

std::optional<double> CorrectionsInForce::cable_s21_dB(Cable which, double frequency_Hz) const {
    const TouchstoneFile* file = cable(which);
    if (!file) return std::nullopt;
    return file->s21_dB(frequency_Hz);
}

bool CorrectionsInForce::load_cable(Cable which, const std::string& filename) {
    auto file = std::make_unique<TouchstoneFile>();
    // The new file takes the slot only after it has loaded, so a failed load keeps the cable in
    // force; a success clears any earlier error message.
    if (file->load_from_file(filename)) {
        cables_[index(which)] = std::move(file);
        last_correction_error_.reset();
        return true;
    }
    last_correction_error_ = file->last_error().value_or(filename + ": cannot be loaded");
    return false;
}

bool CorrectionsInForce::load_output_correction(const std::string& filename) {
    try {
        // OutputCorrection::load throws before the assignment, so on failure the correction in
        // force is kept.
        output_correction_ = std::make_unique<OutputCorrection>(OutputCorrection::load(filename));
        last_correction_error_.reset();
        return true;
    } catch (const OutputCorrectionError& e) {
        last_correction_error_ = e.what();
        return false;
    }
}

double CorrectionsInForce::if_offset_in_force_dB(double if_generator_power_dBm,
                                                 double frequency_Hz) const {
    // A recorded offset counts only within 0.005 dB of its generator level and 1 Hz of its
    // frequency: sent at -10.000 dBm, a query at -10.004 dBm takes the offset, while one at
    // -10.010 dBm gets 0.0 (not the output correction).
    if (if_offset_) {
        const bool held =
            std::abs(if_offset_->if_generator_power_dBm - if_generator_power_dBm) <= 0.005 &&
            std::abs(if_offset_->frequency_Hz - frequency_Hz) <= 1.0;
        return held ? if_offset_->if_offset_dB : 0.0;
    }
    if (output_correction_ && !output_correction_->frequencies_Hz().empty())
        return output_correction_->correction_dB(frequency_Hz);
    return 0.0;
}
