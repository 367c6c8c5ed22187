#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bands/band_value.h"
#include "bands/number.h"
#include "bands/ordered_map.h"

// Keys of a band definition.
inline constexpr const char* kScpiKey = "SCPI";
inline constexpr const char* kLoFrequencyKey = "LO Frequency GHz";
inline constexpr const char* kLoRmsPowerKey = "LO RMS Power dBm";
inline constexpr const char* kRfMinFrequencyKey = "RF Min Frequency GHz";
inline constexpr const char* kRfMaxFrequencyKey = "RF Max Frequency GHz";
inline constexpr const char* kRfFrequencyCalculationKey = "RF Frequency Calculation";
inline constexpr const char* kIfCoefficientKey = "IF Coefficient";
inline constexpr const char* kLoCoefficientKey = "LO Coefficient";
inline constexpr const char* kIfMinFrequencyKey = "IF Min Frequency GHz";
inline constexpr const char* kIfMaxFrequencyKey = "IF Max Frequency GHz";
inline constexpr const char* kRfBandwidthKey = "RF Bandwidth GHz";
inline constexpr const char* kRfBandpassFilterKey = "RF Bandpass Filter";

inline constexpr double kHzPerGHz = 1000000000.0;

// One named row of a band table: its keys in source order. The typed getters throw
// MissingKeyError naming the band and the key when the key is absent, and ParseError when the
// value is of the wrong kind or a number that is not finite.
class BandDefinition {
  public:
    BandDefinition() = default;
    BandDefinition(std::string name, BandValue::Map entries)
        : name_(std::move(name)), entries_(std::move(entries)) {}

    const std::string& name() const { return name_; }
    const BandValue::Map& entries() const { return entries_; }
    const BandValue* find(std::string_view key) const { return entries_.find(key); }
    bool contains(std::string_view key) const { return entries_.contains(key); }
    const BandValue& at(std::string_view key) const;
    const Number& number(std::string_view key) const;

    std::string scpi() const;
    const Number& lo_frequency_GHz() const { return number(kLoFrequencyKey); }
    const Number& lo_rms_power_dBm() const { return number(kLoRmsPowerKey); }
    // ParseError also for an RF range that falls (its maximum below its minimum).
    const Number& rf_min_frequency_GHz() const;
    const Number& rf_max_frequency_GHz() const;
    const BandValue::Map& rf_frequency_calculation() const;
    const Number& if_coefficient() const;
    const Number& lo_coefficient() const;

    // Hertz values of the GHz keys (value × 1000000000.0); ParseError for one beyond any double.
    double lo_frequency_Hz() const { return hertz(lo_frequency_GHz(), kLoFrequencyKey); }
    double rf_min_frequency_Hz() const { return hertz(rf_min_frequency_GHz(), kRfMinFrequencyKey); }
    double rf_max_frequency_Hz() const { return hertz(rf_max_frequency_GHz(), kRfMaxFrequencyKey); }

    friend bool operator==(const BandDefinition& a, const BandDefinition& b) {
        return a.name_ == b.name_ && a.entries_ == b.entries_;
    }
    friend bool operator!=(const BandDefinition& a, const BandDefinition& b) { return !(a == b); }

  private:
    const Number& nested_number(std::string_view key) const;
    // ParseError naming the key when the number is infinite or NaN.
    void finite(const Number& number, std::string_view key) const;
    double hertz(const Number& GHz, std::string_view key) const;
    // ParseError when both ends of the RF range are numbers and the maximum is below the minimum.
    void rf_range_rises() const;

    std::string name_;
    BandValue::Map entries_;
};

// Band name -> definition, in source order.
using BandDefinitions = OrderedMap<BandDefinition>;

// Reads a band-definition YAML text: one mapping from band name to a mapping of keys.
// Throws std::runtime_error naming `source_name` when the text is not readable YAML or not of
// that shape. Keys that operations read are checked only when read.
BandDefinitions parse_band_definitions(std::string_view yaml_text, const std::string& source_name);

// The two shipped tables, read from the program's resources once on first use and shared.
// Throw std::runtime_error naming the file when it is missing or not readable.
std::shared_ptr<const BandDefinitions> default_definitions();
std::shared_ptr<const BandDefinitions> old_definitions();

// The band table: searches and frequency equations over an ordered, never-changing map.
// Band frequencies are doubles in hertz (GHz × 1000000000.0).
class Bands {
  public:
    Bands();  // over default_definitions()
    explicit Bands(std::shared_ptr<const BandDefinitions> definitions);

    const BandDefinitions& definitions() const { return *definitions_; }
    const std::shared_ptr<const BandDefinitions>& shared_definitions() const {
        return definitions_;
    }
    // Band names and SCPI values are matched without regard to letter case (names.h).
    // The band of that name; null when the table lacks it. A band is also found as the engineer
    // writes it, with the word "band" before its name and blanks anywhere: "BAND3", "Band 3",
    // "band 3a" find "3" and "3a" (see same_band_name()). The name itself wins over that.
    const BandDefinition* find(std::string_view band_name) const;
    // MissingKeyError for a band name the table lacks.
    const BandDefinition& definition(const std::string& band_name) const;

    std::vector<std::string> names() const { return definitions_->keys(); }
    // The SCPI values, each once (values that differ only in case are one), in table order.
    std::vector<std::string> scpi_commands() const;

    // +infinity / -infinity for an empty table.
    double minimum_output_frequency_Hz() const;
    double maximum_output_frequency_Hz() const;

    // First band, in table order, whose output range holds the frequency (both ends inclusive).
    std::optional<std::string> find_band_by_output_frequency(double freq_Hz) const;
    // The bands beside a frequency that no band covers, as the operator is told of it:
    // "band 2 ends at 27 GHz, band 3a starts at 28 GHz" (the band ending nearest below and the
    // band starting nearest above; either part alone at the ends of the table, "" for an empty
    // table).
    std::string neighbours_text(double freq_Hz) const;
    // Every band with its range, in table order: "1 (20 GHz – 24 GHz), 2 (24 GHz – 28.5 GHz)".
    std::string listing() const;
    // First band whose SCPI value equals scpi_value ignoring letter case (no trimming) and,
    // when lo_freq_Hz is given and non-zero, whose LO frequency equals it exactly.
    std::optional<std::string> find_band_by_scpi(
        const std::string& scpi_value, std::optional<double> lo_freq_Hz = std::nullopt) const;
    // The band an instrument pair is set to: bands may share a SCPI value and differ in their LO
    // frequency, so the first band with both is taken, and only when none has both the first
    // with the SCPI value.
    std::optional<std::string> find_band_in_use(const std::string& scpi_value,
                                                double lo_freq_Hz) const;

    // f_IF = (f_out - c_LO * f_LO) / c_IF. PreconditionError for an IF coefficient of 0.
    double calculate_if_Hz(const std::string& band, double lo_freq_Hz, double output_freq_Hz) const;
    // f_out = c_LO * f_LO + c_IF * f_IF.
    double calculate_output_frequency_Hz(const std::string& band, double lo_freq_Hz,
                                         double if_freq_Hz) const;

  private:
    std::shared_ptr<const BandDefinitions> definitions_;
};

// The words "band" (any case) and blanks do not count in a band name as typed: "BAND3",
// "Band 3", "band3" and "3" name one band, as do "3A" and "band 3a".
bool same_band_name(std::string_view a, std::string_view b);

// A band's output range in the window's frequency form: "24 GHz – 28.5 GHz".
std::string band_range_text(const BandDefinition& definition);
// Its name and range, as the band selectors list it: "2 (24 GHz – 28.5 GHz)".
std::string band_label(const BandDefinition& definition);

// The definition's "SCPI" value.
std::string scpi_command_from(const BandDefinition& definition);

// The items without repeats, each kept at its first position.
std::vector<std::string> remove_duplicates(const std::vector<std::string>& items);
