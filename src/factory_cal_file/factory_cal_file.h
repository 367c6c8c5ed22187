#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bands/bands.h"
#include "factory_cal_file/gain_corrections.h"
#include "factory_cal_file/measurement_record.h"

// Serial numbers up to this one belong to the first converter generation.
inline constexpr long long kLastOldSerialNo = 101021;

// The converter's factory calibration data: the factory band table followed by one section per
// measurement, sections separated by "!*<digits>\n" (a CR before the LF allowed). Splits the
// data, sorts the measurements into five classes and saves everything as a folder of files.
// Problems with the data never throw: the first one is kept in error().
class FactoryCalFile {
  public:
    FactoryCalFile(long long serial_no, QByteArray contents);
    // The serial number as a text of decimal digits; ParseError when it is not one.
    FactoryCalFile(const std::string& serial_no, QByteArray contents);

    long long serial_no() const { return serial_no_; }
    const QByteArray& contents() const { return contents_; }
    const std::optional<std::string>& error() const { return error_; }
    // Section 0 once the data split; before that the shipped table of the serial number's
    // generation.
    const std::string& bands_file_contents() const { return bands_file_contents_; }
    const std::optional<std::vector<std::string>>& parts() const { return parts_; }

    // No value while construction did not reach the class's stage.
    const std::optional<SharedMeasurementRecords>& group_delay_measurements() const {
        return group_delay_;
    }
    const std::optional<SharedMeasurementRecords>& if_power_measurements() const {
        return if_power_;
    }
    const std::optional<SharedMeasurementRecords>& lo_power_measurements() const {
        return lo_power_;
    }
    const std::optional<SharedMeasurementRecords>& detector_measurements() const {
        return detector_;
    }
    const std::optional<SharedMeasurementRecords>& gain_measurements() const { return gain_; }

    // Converted afresh at each call; throws (ParseError, MissingKeyError) when
    // bands_file_contents() is not a readable factory band table.
    BandDefinitions band_definitions() const;
    std::unique_ptr<Bands> bands() const;
    // PreconditionError while there are no gain measurements.
    std::unique_ptr<GainCorrections> gain_corrections() const;

    // Writes the folder `path` (only its last level is created) with "error.txt",
    // "factory_cal.txt", "bands.yaml" and the "Detector", "Gain" and "GroupDelay" files.
    // False at the first failure, files written until then stay. A band or gain-state text
    // holding "/", "\" or a control character fails the save before its file is written, so
    // nothing lands outside the folder.
    bool save(const QString& path) const;

  private:
    void process();

    long long serial_no_;
    QByteArray contents_;
    std::optional<std::string> error_;
    std::string bands_file_contents_;
    std::optional<std::vector<std::string>> parts_;
    std::optional<SharedMeasurementRecords> group_delay_;
    std::optional<SharedMeasurementRecords> if_power_;
    std::optional<SharedMeasurementRecords> lo_power_;
    std::optional<SharedMeasurementRecords> detector_;
    std::optional<SharedMeasurementRecords> gain_;
};

// The text split at every separator; never fails on any input.
std::vector<std::string> split_sections(std::string_view text);

// One section into one record; ParseError when its temperature line cannot be read (an empty
// section included).
MeasurementRecord process_measurement_headers(std::string_view section);
// A copy of an RF coupler record whose band text has lost its last 8 characters.
MeasurementRecord process_detector_measurement(const MeasurementRecord& record);

bool is_group_delay_measurement(const MeasurementRecord& record);
bool is_if_power_measurement(const MeasurementRecord& record);
bool is_lo_power_measurement(const MeasurementRecord& record);
bool is_detector_measurement(const MeasurementRecord& record);
inline bool not_group_delay_measurement(const MeasurementRecord& r) {
    return !is_group_delay_measurement(r);
}
inline bool not_if_power_measurement(const MeasurementRecord& r) {
    return !is_if_power_measurement(r);
}
inline bool not_lo_power_measurement(const MeasurementRecord& r) {
    return !is_lo_power_measurement(r);
}
inline bool not_detector_measurement(const MeasurementRecord& r) {
    return !is_detector_measurement(r);
}
