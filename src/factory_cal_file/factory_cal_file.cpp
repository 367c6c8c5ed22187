/*
 * Reads a converter's factory calibration file. The bytes are checked as UTF-8 and split at marker
 * lines into a bands section followed by measurement sections. The three header lines of each
 * measurement give its temperatures, band and gain state. process() then moves the records, stage
 * by stage in a fixed order, into group delay, IF power, LO power and detector sets, and what
 * remains becomes the gain set. A failure at any step records a message in error_ and leaves the
 * later sets unset. factory_tables turns the result into a band table and gain corrections,
 * falling back to shipped tables. save_failure writes the pieces out as a folder tree.
 */
#include "factory_cal_file/factory_cal_file.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "errors.h"
#include "factory_cal_file/orvel_bands_yaml.h"
#include "number_text.h"

namespace {

// ---- UTF-8 text walking (the text has been checked to be valid UTF-8) ----

bool is_continuation(unsigned char c) {
    // UTF-8 continuation bytes have the bit pattern 10xxxxxx.
    return (c & 0xC0) == 0x80;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

char32_t code_point_at(std::string_view s, std::size_t i, std::size_t* length) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The length is capped at the bytes left, so a sequence cut off at the end is never read past
    // the view.
    std::size_t n = std::min(sequence_length(lead), s.size() - i);
    *length = n;
    if (n == 1) return lead;
    // 0x7F >> n keeps the lead byte's payload bits (0x1F, 0x0F, 0x07 for n = 2, 3, 4); for C3 A9
    // this gives (0x03 << 6) | 0x29 = U+00E9.
    char32_t cp = lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

std::size_t last_code_point_start(std::string_view s) {
    // The view must not be empty, since size() - 1 would wrap; every caller checks for emptiness
    // first.
    std::size_t i = s.size() - 1;
    while (i > 0 && is_continuation(static_cast<unsigned char>(s[i]))) --i;
    return i;
}

// White space as a text reader knows it: ASCII blanks and line ends, the information
// separators and the Unicode spaces.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view strip(std::string_view s) {
    std::size_t length = 0;
    while (!s.empty() && is_white_space(code_point_at(s, 0, &length))) s.remove_prefix(length);
    while (!s.empty()) {
        const std::size_t start = last_code_point_start(s);
        if (!is_white_space(code_point_at(s, start, &length))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

std::string_view drop_first_characters(std::string_view s, std::size_t count) {
    std::size_t length = 0;
    while (count-- > 0 && !s.empty()) {
        code_point_at(s, 0, &length);
        s.remove_prefix(length);
    }
    return s;
}

std::string_view drop_last_characters(std::string_view s, std::size_t count) {
    while (count-- > 0 && !s.empty()) s.remove_suffix(s.size() - last_code_point_start(s));
    return s;
}

// ---- Header lines ----

// The next line, up to and including its line feed; the rest stays in `text`.
std::string_view take_line(std::string_view& text) {
    // A last line without a line feed is taken whole; on empty text an empty line is returned and
    // the text stays empty.
    const auto lf = text.find('\n');
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end);
    return line;
}

std::string_view header_text(std::string_view line) {
    // After stripping, the first character is dropped whatever it is, while any space after it
    // stays; temperature() strips again.
    return drop_first_characters(strip(line), 1);
}

double temperature(std::string_view text) {
    const auto value = parse_double(strip(text));
    // Infinite and NaN values are rejected as well as text that does not parse.
    if (!value || !std::isfinite(*value))
        throw ParseError("temperature " + quoted_excerpt(text) + " is not a number");
    return *value;
}

std::string_view after_last_equals(std::string_view field) {
    // Only the last '=' counts, so "a=b=3" yields "3"; a field without '=' is returned whole.
    const auto eq = field.rfind('=');
    return eq == std::string_view::npos ? field : field.substr(eq + 1);
}

// ---- Saving ----

// A name made from the instrument's texts must stay one plain file name in its folder.
bool is_safe_file_name(std::string_view name) {
    // Rejects any name that could leave the folder or carry control characters: separators, ".",
    // "..", C0 controls and DEL.
    if (name.empty() || name == "." || name == "..") return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
        // C1 control characters, U+0080 to U+009F.
        if (c == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

// "<path>: <the system's reason>" ("/data/x: Permission denied").
std::string failed_at(const QString& path, const std::string& reason) {
    return path.toStdString() + ": " + reason;
}

// Writes one file; the reason when it cannot be written whole.
std::optional<std::string> write_file(const QDir& folder, const std::string& name,
                                      const QByteArray& bytes, bool as_text) {
    if (!is_safe_file_name(name)) return "'" + name + "' is no file name";
    QFile file(folder.filePath(QString::fromStdString(name)));
    // The lambda reads the file's name and error at the moment it is called, so it reports the
    // step that failed.
    const auto failed = [&] {
        return failed_at(file.fileName(), file.errorString().toStdString());
    };
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    if (as_text) mode |= QIODevice::Text;
    if (!file.open(mode)) return failed();
    // A short write or a failed flush counts as failure; close() is checked afterwards as well.
    if (file.write(bytes) != bytes.size() || !file.flush()) return failed();
    file.close();
    if (file.error() != QFileDevice::NoError) return failed();
    return std::nullopt;
}

// The folder `path`, made when it is not there (its parent must be); the reason when it cannot
// be.
std::optional<std::string> make_folder(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) {
        if (!info.isDir()) return failed_at(path, std::strerror(ENOTDIR));
        return std::nullopt;
    }
    // mkdir makes one level only, so a missing parent fails with the system's reason; the mode is
    // reduced by the process umask.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
        return failed_at(path, std::strerror(errno));
    return std::nullopt;
}

std::string band_part(const std::string& band_scpi) {
    return std::string(drop_first_characters(band_scpi, 4));
}

using SavedFile = FactoryCalFile::SavedFile;

template <class Name>
void add_records(std::vector<SavedFile>& files, const char* folder_name,
                 const std::optional<SharedMeasurementRecords>& records, Name name_of) {
    if (!records) return;
    // Absent sets add nothing; each record becomes one text-mode file in folder_name.
    for (const MeasurementRecord& record : **records)
        files.push_back(SavedFile{folder_name, name_of(record),
                                  QByteArray::fromStdString(record.contents), true});
}

SharedMeasurementRecords take_out(MeasurementRecords& rest,
                                  bool (*belongs)(const MeasurementRecord&)) {
    MeasurementRecords taken;
    MeasurementRecords left;
    // Partitions in order; every record is moved into exactly one of the two lists, and `rest`
    // keeps only those not taken.
    for (auto& record : rest) (belongs(record) ? taken : left).push_back(std::move(record));
    rest = std::move(left);
    return std::make_shared<const MeasurementRecords>(std::move(taken));
}

}  // namespace

// A marker is '!', '*', one or more digits, an optional CR, then LF. The text before each marker's
// '!' becomes a section, and the marker itself is dropped. Any other '!' is passed over. There is
// always at least one section, the possibly empty tail: "A!*1\nB" gives "A" and "B".
std::vector<std::string> split_sections(std::string_view text) {
    std::vector<std::string> sections;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* section_start = begin;
    const char* p = begin;
    while (p < end) {
        const void* found = std::memchr(p, '!', static_cast<std::size_t>(end - p));
        if (!found) break;
        const char* bang = static_cast<const char*>(found);
        const char* q = bang + 1;
        // The scan resumes just after this '!', so a '!' that does not start a marker is never
        // looked at twice.
        p = q;
        if (q >= end || *q != '*') continue;
        ++q;
        const char* digits = q;
        while (q < end && *q >= '0' && *q <= '9') ++q;
        if (q == digits) continue;
        if (q < end && *q == '\r') ++q;
        if (q >= end || *q != '\n') continue;
        sections.emplace_back(section_start, static_cast<std::size_t>(bang - section_start));
        section_start = q + 1;
        p = section_start;
    }
    sections.emplace_back(section_start, static_cast<std::size_t>(end - section_start));
    return sections;
}

MeasurementRecord process_measurement_headers(std::string_view section) {
    std::string_view rest = section;
    const std::string_view line1 = header_text(take_line(rest));
    const std::string_view line2 = header_text(take_line(rest));
    const std::string_view line3 = header_text(take_line(rest));

    MeasurementRecord record;
    // A semicolon line loses its last three characters before it is split. Fields 1 to 3 keep only
    // what follows their last '=', fields past the fourth are ignored, and fewer than four throws
    // ParseError.
    if (line1.find(';') != std::string_view::npos) {
        std::string_view fields_text = drop_last_characters(line1, 3);
        std::vector<std::string_view> fields;
        for (;;) {
            const auto semicolon = fields_text.find(';');
            // substr with npos takes the rest, so the final field is pushed before the loop
            // breaks.
            fields.push_back(fields_text.substr(0, semicolon));
            if (semicolon == std::string_view::npos) break;
            fields_text.remove_prefix(semicolon + 1);
        }
        if (fields.size() < 4)
            throw ParseError("temperature line " + quoted_excerpt(line1) +
                             " has fewer than four fields");
        record.chamber_temp_C = temperature(fields[0]);
        record.xmu_ambient_temp_C = temperature(after_last_equals(fields[1]));
        record.xmu_output_temp_C = temperature(after_last_equals(fields[2]));
        record.xmu_input_temp_C = temperature(after_last_equals(fields[3]));
    } else {
        // Without semicolons, the whole line is the chamber temperature and the converter
        // temperatures keep their defaults.
        record.chamber_temp_C = temperature(line1);
    }
    record.band_scpi = std::string(line2);
    record.gain_state_scpi = std::string(line3);
    record.contents = std::string(rest);
    return record;
}

MeasurementRecord process_detector_measurement(const MeasurementRecord& record) {
    MeasurementRecord copy = record;
    // A detector record's band name loses its last eight characters; the source record is left as
    // it was.
    copy.band_scpi = std::string(drop_last_characters(record.band_scpi, 8));
    return copy;
}

bool is_group_delay_measurement(const MeasurementRecord& record) {
    // Group delay is recognised by its contents, the other kinds by their band name.
    return record.contents.find("!Measurements:  GroupDelay") != std::string::npos;
}
bool is_if_power_measurement(const MeasurementRecord& record) {
    return record.band_scpi == "IFPOWER";
}
bool is_lo_power_measurement(const MeasurementRecord& record) {
    return record.band_scpi == "LOPOWER";
}
bool is_detector_measurement(const MeasurementRecord& record) {
    return record.band_scpi.find("RFCPLR") != std::string::npos;
}

FactoryCalFile::FactoryCalFile(long long serial_no, QByteArray contents)
    : serial_no_(serial_no), contents_(std::move(contents)) {
    // All parsing happens at construction; problems go to error_ rather than being thrown, except
    // the string constructor's serial-number ParseError.
    process();
}

namespace {

long long serial_from_text(const std::string& text) {
    const auto value = parse_integer(text);
    if (!value)
        throw ParseError("serial number " + quoted_excerpt(text) + " is not a whole number");
    return *value;
}

}  // namespace

FactoryCalFile::FactoryCalFile(const std::string& serial_no, QByteArray contents)
    : FactoryCalFile(serial_from_text(serial_no), std::move(contents)) {}

void FactoryCalFile::process() {
    // The band text defaults by serial number first, so it remains when the contents are not UTF-8
    // or do not split.
    bands_file_contents_ =
        serial_no_ > kLastOldSerialNo ? default_bands_file_contents() : old_bands_file_contents();

    if (!is_utf8(
            std::string_view(contents_.constData(), static_cast<std::size_t>(contents_.size())))) {
        error_ = "Contents cannot be decoded into UTF-8 text";
        return;
    }
    const std::string_view text(contents_.constData(), static_cast<std::size_t>(contents_.size()));

    try {
        parts_ = split_sections(text);
    } catch (const std::exception&) {
        error_ = "An exception occurred while splitting the file";
        return;
    }
    // parts_ stays set even here; factory_tables reads its size to choose the band table's source.
    if (parts_->size() < 2) {
        error_ = "File did not split into 2+ sections";
        return;
    }
    bands_file_contents_ = (*parts_)[0];

    MeasurementRecords rest;
    try {
        // A single section that fails fails the whole file, leaving every measurement set unset.
        rest.reserve(parts_->size() - 1);
        for (std::size_t i = 1; i < parts_->size(); ++i)
            rest.push_back(process_measurement_headers((*parts_)[i]));
    } catch (const std::exception&) {
        error_ = "Could not process measurement headers";
        return;
    }

    struct Stage {
        std::optional<SharedMeasurementRecords>* member;
        bool (*test)(const MeasurementRecord&);
        const char* error;
    };
    // Order matters: each record goes to the first stage whose test matches, so a group-delay
    // record with band "IFPOWER" counts as group delay.
    const Stage stages[] = {
        {&group_delay_, is_group_delay_measurement, "Error searching for group delay measurements"},
        {&if_power_, is_if_power_measurement, "Error searching for IF power measurements"},
        {&lo_power_, is_lo_power_measurement, "Error searching for LO power measurements"},
        {&detector_, is_detector_measurement, "Error searching for detector measurements"},
    };
    for (const Stage& stage : stages) {
        try {
            SharedMeasurementRecords taken = take_out(rest, stage.test);
            if (stage.member == &detector_) {
                MeasurementRecords shortened;
                shortened.reserve(taken->size());
                for (const auto& record : *taken)
                    shortened.push_back(process_detector_measurement(record));
                taken = std::make_shared<const MeasurementRecords>(std::move(shortened));
            }
            *stage.member = std::move(taken);
        } catch (const std::exception&) {
            error_ = stage.error;
            return;
        }
    }
    // gain_ is set only when every stage has passed, so any error leaves the file with no gain
    // measurements.
    gain_ = std::make_shared<const MeasurementRecords>(std::move(rest));
}

BandDefinitions FactoryCalFile::band_definitions() const {
    return process_bands(bands_file_contents_);
}

std::unique_ptr<Bands> FactoryCalFile::bands() const {
    return std::make_unique<Bands>(std::make_shared<const BandDefinitions>(band_definitions()));
}

std::unique_ptr<GainCorrections> FactoryCalFile::gain_corrections() const {
    if (!gain_) throw PreconditionError("the factory data hold no gain measurements");
    return std::make_unique<GainCorrections>(*gain_);
}

std::vector<FactoryCalFile::SavedFile> FactoryCalFile::saved_files() const {
    std::vector<SavedFile> files;
    // error.txt is written first whenever processing failed, next to the raw contents, so a failed
    // file can still be saved and examined.
    if (error_)
        files.push_back(
            SavedFile{"", "error.txt", QByteArray::fromStdString(*error_ + "\n"), true});
    // The raw contents are written without text mode, byte for byte; all the other files are text.
    files.push_back(SavedFile{"", "factory_cal.txt", contents_, false});
    if (!bands_file_contents_.empty())
        files.push_back(
            SavedFile{"", "bands.yaml", QByteArray::fromStdString(bands_file_contents_), true});

    // Names join the chamber temperature and gain state straight from the file; write_file rejects
    // a name that is not one plain file name, which stops the save.
    auto temp = [](const MeasurementRecord& r) { return number_text(r.chamber_temp_C); };
    add_records(files, "Detector", if_power_, [&](const MeasurementRecord& r) {
        return "IF_Power_" + temp(r) + "_" + r.gain_state_scpi + ".s2p";
    });
    add_records(files, "Detector", lo_power_, [&](const MeasurementRecord& r) {
        return "LO_Power_" + temp(r) + "_" + r.gain_state_scpi + ".s2p";
    });
    add_records(files, "Detector", detector_, [&](const MeasurementRecord& r) {
        return "Band_" + band_part(r.band_scpi) + "_" + temp(r) + "_" + r.gain_state_scpi +
               "_RF_CPLR.s2p";
    });
    add_records(files, "Gain", gain_, [&](const MeasurementRecord& r) {
        return "Band_" + band_part(r.band_scpi) + "_" + temp(r) + "_" + r.gain_state_scpi + ".s2p";
    });
    add_records(files, "GroupDelay", group_delay_, [&](const MeasurementRecord& r) {
        return "Band_" + band_part(r.band_scpi) + "_" + temp(r) + "_" + r.gain_state_scpi + ".txt";
    });
    return files;
}

bool FactoryCalFile::save(const QString& path) const {
    return !save_failure(path);
}

std::optional<std::string> FactoryCalFile::save_failure(const QString& path) const {
    // Saving stops at the first failure; files already written stay on disk.
    if (auto failed = make_folder(path)) return failed;
    const QDir root(path);
    for (const SavedFile& file : saved_files()) {
        QDir folder = root;
        if (!file.sub_folder.empty()) {
            const QString sub = root.filePath(QString::fromStdString(file.sub_folder));
            if (auto failed = make_folder(sub)) return failed;
            folder = QDir(sub);
        }
        if (auto failed = write_file(folder, file.name, file.bytes, file.text)) return failed;
    }
    return std::nullopt;
}

const char* to_text(BandTableSource source) {
    switch (source) {
        case BandTableSource::FACTORY_DATA:
            return "factory data";
        case BandTableSource::SHIPPED_BANDS_FILE:
            return "shipped bands file";
        case BandTableSource::SHIPPED_DEFINITIONS:
            return "shipped band definitions";
    }
    // Reached only for a value outside the enum, which gives an empty text.
    return "";
}

std::unique_ptr<Bands> shipped_bands(long long serial_no) {
    // Serial numbers up to kLastOldSerialNo get the old definitions; later ones get a
    // default-built Bands.
    return serial_no <= kLastOldSerialNo ? std::make_unique<Bands>(old_definitions())
                                         : std::make_unique<Bands>();
}

FactoryTables factory_tables(const FactoryCalFile& file) {
    FactoryTables tables;
    // The source is FACTORY_DATA when the file split and SHIPPED_BANDS_FILE when it did not,
    // because the band text is then the serial number's default; it becomes SHIPPED_DEFINITIONS
    // when no table could be built from that text.
    const bool split = file.parts() && file.parts()->size() >= 2;
    tables.source = split ? BandTableSource::FACTORY_DATA : BandTableSource::SHIPPED_BANDS_FILE;
    if (!file.bands_file_contents().empty()) {
        try {
            tables.bands = file.bands();
        } catch (const std::exception&) {
            tables.bands.reset();
        }
    }
    if (!tables.bands) {
        tables.bands = shipped_bands(file.serial_no());
        tables.source = BandTableSource::SHIPPED_DEFINITIONS;
    }
    const auto& gain = file.gain_measurements();
    // Gain corrections are built only when the set is present, non-null and non-empty; a failure
    // while building leaves none, so use_factory_data then returns false.
    if (gain && *gain && !(*gain)->empty()) {
        try {
            tables.gain_corrections = file.gain_corrections();
        } catch (const std::exception&) {
            tables.gain_corrections.reset();
        }
    }
    return tables;
}
