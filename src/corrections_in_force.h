#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bands/bands.h"
#include "factory_cal_file/gain_corrections.h"
#include "output_correction.h"
#include "touchstone_file.h"

class FactoryCalFile;

// The corrections in force on the bench, on values alone (no link): the band table and the
// converter's gain from its factory data, the three cable files, the output correction and the
// IF level's move that the output last sent carries. A file that does not load leaves the one
// in force as it was, and last_correction_error() says why.
class CorrectionsInForce {
  public:
    CorrectionsInForce();

    // --- the converter's factory data
    const Bands* bands() const { return bands_.get(); }
    // MissingKeyError while there is none (no converter connected).
    const Bands& band_table() const;
    const GainCorrections* xmu_corrections() const { return xmu_corrections_.get(); }
    const std::optional<std::string>& xmu_factory_data_problem() const {
        return xmu_factory_data_problem_;
    }
    void clear_factory_data();
    // The converter's tables from its factory data; true when they hold gain corrections.
    bool use_factory_data(const FactoryCalFile& factory);
    // Data that could not be read: the shipped band table of the serial number (ParseError
    // for one that is no whole number), no gain corrections, and why.
    void use_shipped_band_table(const std::string& serial_no, const std::string& problem);
    // The converter's gain at the output frequency, band, gain state and ambient temperature;
    // no value without gain corrections, or without records for the band and gain state.
    std::optional<double> gain_dB(double frequency_Hz, const std::string& band_scpi,
                                  const std::string& gain_state_scpi, double ambient_C) const;

    // --- cable files and the output correction
    enum class Cable { IF_IN, LO_IN, XMU_OUT };
    const TouchstoneFile* cable(Cable which) const { return cables_[index(which)].get(); }
    // The cable's S21 at `frequency_Hz`; no value without its file.
    std::optional<double> cable_s21_dB(Cable which, double frequency_Hz) const;
    bool load_cable(Cable which, const std::string& filename);
    void clear_cable(Cable which) { cables_[index(which)].reset(); }
    const OutputCorrection* output_correction() const { return output_correction_.get(); }
    bool load_output_correction(const std::string& filename);
    void set_output_correction(OutputCorrection correction) {
        output_correction_ = std::make_unique<OutputCorrection>(std::move(correction));
    }
    void clear_output_correction() { output_correction_.reset(); }
    const std::optional<std::string>& last_correction_error() const {
        return last_correction_error_;
    }

    // --- the IF level's move the output last sent carries
    struct IfOffset {
        double if_offset_dB = 0.0;
        double if_generator_power_dBm = 0.0;
        double frequency_Hz = 0.0;
    };
    void set_if_offset(const std::optional<IfOffset>& offset) { if_offset_ = offset; }
    const std::optional<IfOffset>& if_offset() const { return if_offset_; }
    // The move the output estimate takes off while the bench holds the output it was sent
    // with (the IF generator at that level, the output at that frequency). Where nothing was
    // sent with a known move (a bench set by an earlier run of xmu-ctl), the output correction
    // in force is taken to have moved it, as it moves every output planned with it.
    double if_offset_in_force_dB(double if_generator_power_dBm, double frequency_Hz) const;

  private:
    static std::size_t index(Cable which) { return static_cast<std::size_t>(which); }

    std::unique_ptr<Bands> bands_;
    std::unique_ptr<GainCorrections> xmu_corrections_;
    std::optional<std::string> xmu_factory_data_problem_;
    std::unique_ptr<TouchstoneFile> cables_[3];
    std::unique_ptr<OutputCorrection> output_correction_;
    std::optional<std::string> last_correction_error_;
    std::optional<IfOffset> if_offset_;
};
