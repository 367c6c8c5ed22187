/*
 * Reads, writes and checks an output correction file. The file holds '#' key: value header lines
 * on where the correction was made, one fixed column line, then rising frequency,correction rows.
 * load validates a file into an OutputCorrection. text and save write it back through header_text
 * and row_text, and OutputCorrectionWriter writes the same text point by point.
 * correction_warnings compares a correction's recorded origin with the frequency, instrument,
 * band, gain state and cables (from cables_in_use) of its present use.
 */
#include "output_correction.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include "errors.h"
#include "model.h"
#include "names.h"
#include "number_text.h"
#include "regular_file.h"
#include "touchstone_file.h"
#include "unit_text.h"

namespace {

constexpr const char* kTitle = "XMU Control output correction";
constexpr const char* kColumns = "frequency_Hz,correction_dB";

std::string base_name(const std::string& path) {
    // Only the last path component is kept, which shortens the messages.
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

}  // namespace

// The identity is split at commas and each field trimmed; the third field is the serial. Example:
// "Maker, Model, SN42, 1.0" gives "SN42". No identity, or fewer than three fields, gives no value.
std::optional<std::string> serial_from_identity(const std::optional<std::string>& identity) {
    if (!identity) return std::nullopt;
    std::vector<std::string> fields;
    std::stringstream in(*identity);
    for (std::string field; std::getline(in, field, ',');) fields.emplace_back(trim(field));
    if (fields.size() < 3) return std::nullopt;
    return fields[2];
}

namespace {

// A number as the file shows it (to the hertz, to four decimals, ...) when that reads back as
// the same double, otherwise its shortest exact text: a correction loads as it was saved.
std::string exact_number(double value, Unit unit) {
    std::string shown = shown_number(value, unit);
    const auto back = parse_double(shown);
    // When the shown text reads back as a different double, the shortest exact text is written
    // instead, so save followed by load gives back the same values.
    return back && *back == value ? shown : number_text(value);
}

const char* cable_name(const std::string& role) {
    // Any role other than "if" and "lo" is named the output cable.
    return role == "if" ? "IF cable" : role == "lo" ? "LO cable" : "output cable";
}

}  // namespace

OutputCorrection OutputCorrection::load(const std::string& filename) {
    const QString path = QString::fromStdString(filename);
    auto fail = [&](const std::string& why) -> OutputCorrectionError {
        return OutputCorrectionError(filename + ": " + why);
    };
    QFile file(path);
    std::string reason;
    // Checked before opening, so a missing file gets its own message rather than an open error.
    if (!QFileInfo::exists(path)) throw fail("does not exist");
    if (!open_regular_file(file, QIODevice::ReadOnly, &reason))
        throw fail("cannot open: " + reason);
    const QByteArray bytes = file.readAll();
    // The error check tells a failed read apart from a short file.
    if (file.error() != QFileDevice::NoError)
        throw fail("cannot read: " + file.errorString().toStdString());

    OutputCorrection correction;
    correction.filename_ = filename;
    CorrectionOrigin& origin = correction.origin_;
    bool columns_seen = false;
    int line_number = 0;
    // The whole file is read at once, its byte-order mark dropped, and it is then split at '\n'.
    // Trimming each line also removes the '\r' of CRLF files.
    std::stringstream in(std::string(without_byte_order_mark(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))));
    for (std::string raw; std::getline(in, raw);) {
        ++line_number;
        auto at_line = [&](const std::string& why) {
            return fail("line " + std::to_string(line_number) + ": " + why);
        };
        const std::string line(trim(raw));
        if (line.empty()) continue;
        if (line.front() == '#') {
            // Header lines are allowed only before the column line.
            if (columns_seen) throw at_line("a header line after the data begin");
            const std::string text(trim(std::string_view(line).substr(1)));
            const auto colon = text.find(':');
            // A header line without a colon, such as the title header_text writes, is skipped.
            // Unknown keys are skipped too, and a repeated key keeps its last value.
            if (colon == std::string::npos) continue;  // the title, or a remark
            const std::string key(trim(std::string_view(text).substr(0, colon)));
            const std::string value(trim(std::string_view(text).substr(colon + 1)));
            if (key == "xmu_serial_no") {
                origin.xmu_serial_no = value;
            } else if (key == "band") {
                origin.band = value;
            } else if (key == "gain_state") {
                origin.gain_state = value;
            } else if (key == "ambient_temp_C") {
                const auto t = parse_double(value);
                if (!t || !std::isfinite(*t))
                    throw at_line(quoted_excerpt(value) + " is not a temperature");
                origin.ambient_temp_C = *t;
            } else if (key == "if_cable" || key == "lo_cable" || key == "out_cable") {
                // rfind takes the last " sha256:", whose 8 bytes are skipped. Example: "if_cable:
                // a.s2p sha256:ab12" gives role "if", file "a.s2p" and checksum "ab12".
                const auto mark = value.rfind(" sha256:");
                if (mark == std::string::npos)
                    throw at_line("the " + key + " line needs the file and its sha256 checksum");
                origin.cables.push_back(
                    {key.substr(0, key.find('_')), value.substr(0, mark), value.substr(mark + 8)});
            } else if (key == "sensor") {
                origin.sensor = value;
            } else if (key == "date") {
                origin.date = value;
            }
            continue;
        }
        if (!columns_seen) {
            // The first line that is not a header must be exactly the column line; any other line
            // is refused rather than read as data.
            if (line != kColumns)
                throw at_line(std::string("the columns must be \"") + kColumns + "\", not " +
                              quoted_excerpt(line));
            columns_seen = true;
            continue;
        }
        const auto comma = line.find(',');
        // Exactly one comma is allowed: a row with none or with two is refused.
        if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos)
            throw at_line("a row needs two values, frequency_Hz and correction_dB: " +
                          quoted_excerpt(line));
        const auto frequency = parse_double(std::string_view(line).substr(0, comma));
        const auto value = parse_double(std::string_view(line).substr(comma + 1));
        if (!frequency || !std::isfinite(*frequency) || *frequency <= 0.0)
            throw at_line(quoted_excerpt(line.substr(0, comma)) +
                          " is not a frequency in hertz above 0");
        if (!value || !std::isfinite(*value) || std::abs(*value) > kMaxCorrection_dB)
            throw at_line(quoted_excerpt(line.substr(comma + 1)) + " is not a correction within ±" +
                          format_decimals(kMaxCorrection_dB, 0, true) + " dB");
        // The frequencies must rise strictly, so a repeated frequency is refused as well, the same
        // rule add_point applies.
        if (!correction.frequencies_Hz_.empty() && *frequency <= correction.frequencies_Hz_.back())
            throw at_line("frequencies must rise: " + number_text(*frequency) + " Hz follows " +
                          number_text(correction.frequencies_Hz_.back()) + " Hz");
        correction.frequencies_Hz_.push_back(*frequency);
        correction.corrections_dB_.push_back(*value);
    }
    if (!columns_seen) throw fail(std::string("no \"") + kColumns + "\" line");
    // A file with a column line but no rows is refused, so a loaded correction has at least one
    // point.
    if (correction.frequencies_Hz_.empty()) throw fail("no points");
    return correction;
}

std::string OutputCorrection::header_text() const {
    std::string out = std::string("# ") + kTitle + "\n";
    // A header value on one line whatever it holds: an instrument's identity or a file's name
    // with a line break or another control character would end its line early and turn the
    // rest into a damaged line of data.
    const auto one_line = [](std::string value) {
        for (char& c : value)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
        return value;
    };
    auto header = [&](const char* key, const std::optional<std::string>& value) {
        // An absent value writes no line, and load then leaves that field empty.
        if (value) out += std::string("# ") + key + ": " + one_line(*value) + "\n";
    };
    header("xmu_serial_no", origin_.xmu_serial_no);
    header("band", origin_.band);
    header("gain_state", origin_.gain_state);
    if (origin_.ambient_temp_C)
        header("ambient_temp_C", exact_number(*origin_.ambient_temp_C, Unit::Celsius));
    for (const auto& cable : origin_.cables)
        out += "# " + cable.role + "_cable: " + one_line(cable.file) + " sha256:" + cable.sha256 +
               "\n";
    header("sensor", origin_.sensor);
    header("date", origin_.date);
    // The column line ends the header, as load expects before the rows.
    out += std::string(kColumns) + "\n";
    return out;
}

// Shared by text and the writer, so a saved file and one written point by point have the same
// rows.
std::string OutputCorrection::row_text(double frequency_Hz, double correction_dB) {
    return exact_number(frequency_Hz, Unit::Hz) + "," + exact_number(correction_dB, Unit::dB) +
           "\n";
}

std::string OutputCorrection::text() const {
    std::string out = header_text();
    for (std::size_t i = 0; i < frequencies_Hz_.size(); ++i)
        out += row_text(frequencies_Hz_[i], corrections_dB_[i]);
    return out;
}

OutputCorrectionWriter::OutputCorrectionWriter(std::string path) : path_(std::move(path)) {
    // errno is cleared so that a value left by an earlier call is not reported; when it stays
    // zero, a plain reason is used.
    errno = 0;
    // trunc empties an existing file, and binary writes the '\n' line ends unchanged.
    file_.open(path_, std::ios::binary | std::ios::trunc);
    if (!file_)
        throw OutputCorrectionError(
            path_ + ": cannot be written: " + (errno ? std::strerror(errno) : "cannot be opened"));
}

void OutputCorrectionWriter::write(const std::string& text) {
    errno = 0;
    file_ << text;
    // Flushing after each text makes a failure show at the point that caused it, and a run cut
    // short keeps the points written before it.
    file_.flush();
    // A failed stream stays failed, so every later write throws as well.
    if (!file_)
        throw OutputNotWritten("cannot write the output correction to '" + path_ + "'" +
                               (errno ? std::string(": ") + std::strerror(errno) : ""));
}

// Writes the header and any points the correction already holds; later points come through
// add_point.
void OutputCorrectionWriter::begin(const OutputCorrection& correction) {
    write(correction.header_text());
    for (std::size_t i = 0; i < correction.frequencies_Hz().size(); ++i)
        add_point(correction.frequencies_Hz()[i], correction.corrections_dB()[i]);
}

void OutputCorrectionWriter::add_point(double frequency_Hz, double correction_dB) {
    write(OutputCorrection::row_text(frequency_Hz, correction_dB));
    // points_ counts every row written through add_point, including those that begin writes.
    ++points_;
}

void OutputCorrection::save(const std::string& filename) const {
    const QString path = QString::fromStdString(filename);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an existing file as it was.
    QSaveFile file(path);
    const std::string contents = text();
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(contents.data(), static_cast<qint64>(contents.size())) !=
            static_cast<qint64>(contents.size()) ||
        !file.commit())
        throw OutputCorrectionError(filename +
                                    ": cannot be written: " + file.errorString().toStdString());
}

void OutputCorrection::add_point(double frequency_Hz, double correction_dB) {
    // These are the same rules load applies to rows, so a correction built point by point can be
    // saved and loaded again.
    if (!std::isfinite(frequency_Hz) || frequency_Hz <= 0.0 ||
        (!frequencies_Hz_.empty() && frequency_Hz <= frequencies_Hz_.back()))
        throw PreconditionError("an output correction's frequencies must rise");
    if (!std::isfinite(correction_dB) || std::abs(correction_dB) > kMaxCorrection_dB)
        throw PreconditionError("an output correction must be finite and within bounds");
    frequencies_Hz_.push_back(frequency_Hz);
    corrections_dB_.push_back(correction_dB);
}

double OutputCorrection::correction_dB(double frequency_Hz) const {
    if (frequencies_Hz_.empty()) throw PreconditionError("an output correction without points");
    // interpolate is reached only with vectors that have points.
    return interpolate(frequencies_Hz_, corrections_dB_, frequency_Hz);
}

bool OutputCorrection::covers(double frequency_Hz) const {
    // Both ends are inclusive; a NaN frequency compares false and so is not covered.
    return !frequencies_Hz_.empty() && frequency_Hz >= frequencies_Hz_.front() &&
           frequency_Hz <= frequencies_Hz_.back();
}

std::string OutputCorrection::range_text() const {
    if (frequencies_Hz_.empty()) return {};
    // A single point gives one frequency rather than a range.
    if (frequencies_Hz_.size() == 1) return format_frequency_Hz(frequencies_Hz_.front());
    return format_frequency_Hz(frequencies_Hz_.front()) + "–" +
           format_frequency_Hz(frequencies_Hz_.back());
}

std::vector<CorrectionOrigin::Cable> cables_in_use(const Model& model) {
    return cables_in_use(model.corrections());
}

std::vector<CorrectionOrigin::Cable> cables_in_use(const CorrectionsInForce& corrections) {
    using Cable = CorrectionsInForce::Cable;
    std::vector<CorrectionOrigin::Cable> cables;
    const std::pair<const char*, const TouchstoneFile*> all[] = {
        {"if", corrections.cable(Cable::IF_IN)},
        {"lo", corrections.cable(Cable::LO_IN)},
        {"out", corrections.cable(Cable::XMU_OUT)}};
    for (const auto& [role, file] : all)
        if (file && file->network())
            cables.push_back({role, file->filename().value_or(std::string()), file->sha256()});
    return cables;
}

std::vector<std::string> correction_warnings(const CorrectionsInForce& corrections,
                                             const std::optional<std::string>& xmu_identity,
                                             const OutputCorrection& correction,
                                             double frequency_Hz, const std::string& band,
                                             const std::string& gain_state) {
    std::vector<std::string> warnings;
    const std::string name = "Output correction '" + base_name(correction.filename()) + "'";
    const CorrectionOrigin& origin = correction.origin();
    // A NaN or infinite frequency is not covered, but it raises no range warning.
    if (!correction.covers(frequency_Hz) && std::isfinite(frequency_Hz)) {
        // The message names the end nearer the frequency: the first point below the range, the
        // last point above it.
        const double end = frequency_Hz < correction.frequencies_Hz().front()
                               ? correction.frequencies_Hz().front()
                               : correction.frequencies_Hz().back();
        warnings.push_back(name + " covers " + correction.range_text() + "; used at " +
                           format_frequency_Hz(frequency_Hz) + " (its " + format_frequency_Hz(end) +
                           " value)");
    }
    if (origin.xmu_serial_no) {
        const auto serial = serial_from_identity(xmu_identity);
        // Serials are compared only when both the file and the instrument give one, and the
        // comparison is exact, letter case included.
        if (serial && *serial != *origin.xmu_serial_no)
            warnings.push_back(name + " was made on XMU serial number " + *origin.xmu_serial_no +
                               "; this one is " + *serial);
    }
    // A correction made in band "Auto" fits any band; other band names match regardless of letter
    // case.
    if (origin.band && !same_name(*origin.band, "Auto") && !same_name(*origin.band, band))
        warnings.push_back(name + " was made in band " + *origin.band + "; used in band " + band);
    if (origin.gain_state && !same_name(*origin.gain_state, gain_state))
        warnings.push_back(name + " was made in gain state " + *origin.gain_state + "; used in " +
                           gain_state);
    const auto now = cables_in_use(corrections);
    for (const char* role : {"if", "lo", "out"}) {
        const CorrectionOrigin::Cable* then = nullptr;
        const CorrectionOrigin::Cable* current = nullptr;
        for (const auto& c : origin.cables)
            if (c.role == role) then = &c;
        for (const auto& c : now)
            if (c.role == role) current = &c;
        const std::string cable = cable_name(role);
        // Cables are compared by checksum alone: the same contents under another file name raise
        // no warning, and a role absent on both sides raises none.
        if (then && !current)
            warnings.push_back(name + " was made with the " + cable + " '" + base_name(then->file) +
                               "'; none is loaded now");
        else if (!then && current)
            warnings.push_back(name + " was made without an " + cable + "; '" +
                               base_name(current->file) + "' is loaded now");
        else if (then && current && then->sha256 != current->sha256)
            warnings.push_back(name + " was made with another " + cable + " file ('" +
                               base_name(then->file) + "'); '" + base_name(current->file) +
                               "' differs from it");
    }
    return warnings;
}
