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

    // One file of a save: its path inside the folder ("Gain/Band_1_25.0_HI.s2p") and bytes.
    struct SavedFile {
        std::string sub_folder;  // "" for the folder itself
        std::string name;
        QByteArray bytes;
        bool text = false;  // written in text mode
        std::string path() const { return sub_folder.empty() ? name : sub_folder + "/" + name; }
    };
    // The files save() writes, in the order it writes them.
    std::vector<SavedFile> saved_files() const;

    // Writes the folder `path` (only its last level is created) with "error.txt",
    // "factory_cal.txt", "bands.yaml" and the "Detector", "Gain" and "GroupDelay" files.
    // False at the first failure, files written until then stay. A band or gain-state text
    // holding "/", "\" or a control character fails the save before its file is written, so
    // nothing lands outside the folder.
    bool save(const QString& path) const;
    // The same, giving why it failed: the path and the system's reason ("/data/cal/Gain:
    // Permission denied", "...: No space left on device"); no value when every file was written.
    std::optional<std::string> save_failure(const QString& path) const;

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

// Where the band table the program works with comes from.
enum class BandTableSource {
    FACTORY_DATA,         // the first section of the factory data
    SHIPPED_BANDS_FILE,   // the shipped table of the serial number's generation (no split data)
    SHIPPED_DEFINITIONS,  // the shipped definitions of the generation (no table converted)
};
// "factory data", "shipped bands file", "shipped band definitions".
const char* to_text(BandTableSource source);

// The shipped band definitions of the serial number's converter generation.
std::unique_ptr<Bands> shipped_bands(long long serial_no);

// What the program works with from a converter's factory data.
struct FactoryTables {
    std::unique_ptr<Bands> bands;  // never null
    BandTableSource source = BandTableSource::FACTORY_DATA;
    std::unique_ptr<GainCorrections> gain_corrections;  // null without usable gain measurements
};
// The data's band table when it converts, otherwise the shipped definitions of the serial
// number's generation; gain corrections when there are gain measurements that read.
FactoryTables factory_tables(const FactoryCalFile& file);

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
