/*
 * Reads Touchstone S-parameter data (files without keywords, or [Version] 2.x; one to four ports)
 * into a Network and answers a cable's S21 in dB at any frequency. A Parser walks the text line by
 * line and hands option lines ('#'), keyword lines ('[') and data lines to handlers that share its
 * option and keyword state. Data values gather into a record of one frequency and 2·ports² values;
 * each completed pair becomes a complex parameter, and a full record is stored in row order.
 * TouchstoneFile loads from a named file (the extension gives the port count, and the bytes are
 * hashed with SHA-256) or from text read as two-port data, keeps the last error, and interpolates
 * S21 linearly in dB, holding the end values outside the data.
 */
#include "touchstone_file.h"

#include <QCryptographicHash>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

#include "errors.h"
#include "number_text.h"
#include "unit_text.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Real-imaginary, magnitude-angle and dB-angle pairs; the angle is in degrees for the last two.
enum class Format { ri, ma, db };

// Lowers ASCII letters only, so that options and keywords compare without regard to case whatever
// the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits a line at blanks (and commas, which some writers use between values).
template <class F>
void for_each_token(std::string_view line, F&& f) {
    // Runs of blanks and commas count as one separator and empty tokens are never passed on: "1,
    // 2,,3" gives "1", "2", "3".
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (is_blank(line[i]) || line[i] == ',')) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i]) && line[i] != ',') ++i;
        if (i > start) f(line.substr(start, i - start));
    }
}

// Every parse error names the line, counted from 1, before its reason.
[[noreturn]] void fail(std::size_t line, const std::string& reason) {
    throw TouchstoneError("line " + std::to_string(line) + ": " + reason);
}

// Interpolation at x over ascending xs, reading y only at the points it needs.
template <class YAt>
double interpolate_with(const std::vector<double>& xs, double x, YAt y_at) {
    // xs must be non-empty and ascending. Outside the data the end values are held rather than
    // extrapolated, and a NaN x comes back as NaN.
    const std::size_t n = xs.size();
    if (std::isnan(x)) return x;
    if (x <= xs.front()) return y_at(0);
    if (x >= xs.back()) return y_at(n - 1);
    // upper_bound finds the first point above x, so j is the last point at or below it; since
    // front < x < back here, j and j + 1 are both in range. For xs {1, 2, 3} and x = 2.5, j = 1.
    const std::size_t j =
        static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin()) - 1;
    const double y0 = y_at(j);
    // An exact hit reads only one y, so a non-finite neighbour cannot affect the value.
    if (xs[j] == x) return y0;
    const double y1 = y_at(j + 1);
    // No straight line runs to a value that is not finite (an S21 of exactly 0 is minus
    // infinity dB): the whole segment takes that value, so that nothing between a point that
    // passes nothing and its neighbour looks like a usable, made-up loss. Two different such
    // ends give NaN.
    if (!std::isfinite(y0) || !std::isfinite(y1)) {
        // A finite y0 with an infinite y1 gives y1; a finite y1, or two equal infinities, give y0;
        // minus and plus infinity at the two ends give NaN.
        if (std::isfinite(y0)) return y1;
        if (std::isfinite(y1) || y0 == y1) return y0;
        return std::numeric_limits<double>::quiet_NaN();
    }
    // For xs {1, 2}, ys {-1, -3} and x = 1.5: (-3 - -1) / 1 × 0.5 + -1 = -2.
    return (y1 - y0) / (xs[j + 1] - xs[j]) * (x - xs[j]) + y0;
}

// A one-use parser for a given port count: run() moves the network out of it.
struct Parser {
    int ports;
    // The frequency and 2·ports² values make a record: 3 values for one port, 9 for two, 33 for
    // four.
    std::size_t per_record;
    Network network;

    // Options.
    bool option_seen = false;
    // Until an option line says otherwise, frequencies are in GHz and pairs are magnitude-angle;
    // `unit` names the unit in error messages.
    double multiplier = 1e9;
    const char* unit = "GHz";
    Format format = Format::ma;

    // Keyword (2.0) state.
    bool version2 = false;
    bool in_network_data = false;
    bool in_information = false;
    // False means the file order S11 S21 S12 S22, which is also the order without keywords.
    bool order_12_21 = false;
    bool order_given = false;
    // How many more [Reference] values may still come; the values may continue on the lines after
    // the keyword.
    int reference_values_wanted = 0;
    // Compared with the records read once the text ends; the line is kept for that error.
    std::optional<long long> frequencies_declared;
    std::size_t frequencies_declared_line = 0;

    // Set by [Noise Data] or [End]: run() reads no further line.
    bool finished = false;
    // Line on which the noise parameters after 1.x two-port data begin; 0 before them.
    std::size_t noise_line = 0;
    // The record being read: its frequency, its values as read, the parameters they make.
    double record_frequency_Hz = 0.0;
    // The frequency first, then the values as read; cleared once the record is stored.
    std::vector<double> record;
    std::vector<std::complex<double>> record_parameters;
    // Reused for each line, so that every token is checked before any value enters the record.
    std::vector<double> line_values;

    explicit Parser(int p)
        : ports(p), per_record(1 + 2 * static_cast<std::size_t>(p) * static_cast<std::size_t>(p)) {
        network.ports = p;
    }

    // Later option lines are ignored, but the first must come before any data value, because the
    // multiplier and format are applied as values are read.
    void option_line(std::size_t line_no, std::string_view rest) {
        if (option_seen) return;  // only the first option line counts
        if (!network.frequencies_Hz.empty() || !record.empty())
            fail(line_no, "option line after the data");
        option_seen = true;
        // 'R' takes the next token as the reference resistance ("# MHz S RI R 50"); an 'R' as the
        // last token fails below.
        bool expect_resistance = false;
        for_each_token(rest, [&](std::string_view token) {
            if (expect_resistance) {
                const auto r = parse_double(token);
                if (!r || !std::isfinite(*r))
                    fail(line_no,
                         "reference resistance " + quoted_excerpt(token) + " is not a number");
                network.reference_ohm = *r;
                expect_resistance = false;
                return;
            }
            // 'S' is accepted with no effect; Y, Z, H and G parameters are refused.
            const std::string t = lower(token);
            if (t == "hz")
                multiplier = 1.0, unit = "Hz";
            else if (t == "khz")
                multiplier = 1e3, unit = "kHz";
            else if (t == "mhz")
                multiplier = 1e6, unit = "MHz";
            else if (t == "ghz")
                multiplier = 1e9, unit = "GHz";
            else if (t == "s") {
            } else if (t == "y" || t == "z" || t == "h" || t == "g")
                fail(line_no, "only S-parameters are supported, not " + std::string(token));
            else if (t == "ri")
                format = Format::ri;
            else if (t == "ma")
                format = Format::ma;
            else if (t == "db")
                format = Format::db;
            else if (t == "r")
                expect_resistance = true;
            else
                fail(line_no, "unknown option " + quoted_excerpt(token));
        });
        if (expect_resistance) fail(line_no, "option R without a resistance");
    }

    // run() passes the whole line starting with '['. The keyword between the brackets is lowered
    // and the text after ']' trimmed. Inside [Begin Information] every keyword but [End
    // Information] is skipped.
    void keyword_line(std::size_t line_no, std::string_view text) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) fail(line_no, "keyword without ']'");
        const std::string keyword = lower(text.substr(1, close - 1));
        const std::string_view argument = trim(text.substr(close + 1));
        if (in_information) {
            if (keyword == "end information") in_information = false;
            return;
        }
        // Any 2.x version is accepted; every other keyword needs it first, and afterwards data
        // lines need [Network Data].
        if (keyword == "version") {
            const auto v = parse_double(argument);
            if (!v || *v < 2.0 || *v >= 3.0)
                fail(line_no, "unsupported version " + quoted_excerpt(argument));
            version2 = true;
            return;
        }
        if (!version2)
            fail(line_no,
                 "keyword " + quoted_excerpt(text.substr(0, close + 1)) + " without [Version]");
        // The port count is fixed by the caller (for a file, its extension), so the keyword can
        // only confirm it.
        if (keyword == "number of ports") {
            const auto n = parse_integer(argument);
            if (!n)
                fail(line_no,
                     "number of ports " + quoted_excerpt(argument) + " is not a whole number");
            if (*n != ports)
                fail(line_no, "the data have " + std::to_string(*n) + " ports, " +
                                  std::to_string(ports) + " expected");
        } else if (keyword == "two-port data order") {
            const std::string order = lower(argument);
            if (order == "12_21")
                order_12_21 = true;
            else if (order == "21_12")
                order_12_21 = false;
            else
                fail(line_no, "unknown two-port data order " + quoted_excerpt(argument));
            order_given = true;
        } else if (keyword == "number of frequencies") {
            const auto n = parse_integer(argument);
            if (!n || *n < 1)
                fail(line_no, "number of frequencies " + quoted_excerpt(argument) +
                                  " is not a positive whole number");
            frequencies_declared = *n;
            frequencies_declared_line = line_no;
        } else if (keyword == "number of noise frequencies") {
        } else if (keyword == "reference") {
            reference_values_wanted = ports;
            reference_values(line_no, argument);
        } else if (keyword == "matrix format") {
            if (lower(argument) != "full")
                fail(line_no, "only the full matrix format is supported");
        } else if (keyword == "begin information") {
            in_information = true;
        } else if (keyword == "network data") {
            if (!option_seen) fail(line_no, "[Network Data] before the option line");
            if (ports == 2 && !order_given) fail(line_no, "[Two-Port Data Order] missing");
            in_network_data = true;
        } else if (keyword == "noise data" || keyword == "end") {
            finished = true;
        } else {
            fail(line_no, "unsupported keyword " + quoted_excerpt(text.substr(0, close + 1)));
        }
    }

    // Counts reference_values_wanted down by one per value; a value beyond `ports` in all fails.
    void reference_values(std::size_t line_no, std::string_view text) {
        for_each_token(text, [&](std::string_view token) {
            const auto r = parse_double(token);
            if (!r || !std::isfinite(*r))
                fail(line_no, "reference " + quoted_excerpt(token) + " is not a number");
            if (reference_values_wanted-- <= 0) fail(line_no, "too many reference values");
            network.reference_ohm = *r;
        });
    }

    // In a 2.x file, a data line before [Network Data] is accepted only while [Reference] values
    // are still wanted.
    void data_line(std::size_t line_no, std::string_view text) {
        if (version2 && !in_network_data) {
            if (reference_values_wanted > 0) {
                reference_values(line_no, text);
                return;
            }
            fail(line_no, "data before [Network Data]");
        }
        line_values.clear();
        for_each_token(text, [&](std::string_view token) {
            const auto v = parse_double(token);
            if (!v) fail(line_no, quoted_excerpt(token) + " is not a number");
            if (!std::isfinite(*v))
                fail(line_no, quoted_excerpt(token) + " is not a finite number");
            line_values.push_back(*v);
        });
        // Once noise parameters have begun, the values are checked for their count only and never
        // stored.
        if (noise_line != 0) {
            // Nothing but noise parameters may follow them, five values a line.
            if (line_values.size() != 5)
                fail(line_no, std::to_string(line_values.size()) +
                                  " values after the noise parameters that begin on line " +
                                  std::to_string(noise_line) + ", 5 expected");
            return;
        }
        // Values flow into the record regardless of line breaks: a record may span lines, and a
        // line may hold several. For one port, "1 0.5 0 2 0.4 0" makes two records.
        for (std::size_t i = 0; i < line_values.size(); ++i) {
            if (record.empty()) {
                // The first value of a record is its frequency, scaled by the option unit: 28 with
                // GHz gives 2.8e10 Hz.
                const double f = line_values[i] * multiplier;
                if (!std::isfinite(f))
                    fail(line_no, "frequency " + number_text(line_values[i]) + " " + unit +
                                      " is too large to hold in hertz");
                if (f < 0.0)
                    fail(line_no,
                         "frequency " + number_text(line_values[i]) + " " + unit + " is negative");
                // Frequencies must increase strictly from record to record; an equal or lower one
                // either starts the noise parameters or fails.
                if (!network.frequencies_Hz.empty() && f <= network.frequencies_Hz.back()) {
                    // Noise parameters follow the two-port data: a lower frequency starting a
                    // line of five values.
                    if (!version2 && ports == 2 && i == 0 && line_values.size() == 5) {
                        noise_line = line_no;
                        return;
                    }
                    fail(line_no,
                         "frequency " + number_text(line_values[i]) + " does not increase");
                }
                record_frequency_Hz = f == 0.0 ? 0.0 : f;  // no -0 Hz
            }
            record.push_back(line_values[i]);
            // The values after the frequency come in pairs, so record sizes 3, 5, 7 and so on each
            // close a parameter.
            if (record.size() >= 3 && record.size() % 2 == 1) parameter_complete(line_no);
            if (record.size() == per_record) store_record();
        }
    }

    // Name of the k-th parameter of a record in file order, as "S21".
    std::string parameter_name(std::size_t k) const {
        // In file order k runs along rows: for two ports, k = 1 is row 1, column 2, named S21
        // unless the order is 12_21.
        const auto n = static_cast<std::size_t>(ports);
        std::size_t row = k / n + 1;
        std::size_t column = k % n + 1;
        // Two-port data come as S11 S21 S12 S22 unless the 2.0 order says otherwise.
        if (ports == 2 && !order_12_21 && row != column) std::swap(row, column);
        return "S" + std::to_string(row) + std::to_string(column);
    }

    // The record's last two values make a parameter; it must be a finite number.
    void parameter_complete(std::size_t line_no) {
        // The index of the next parameter, record_parameters.size(), names the one just completed
        // in the message.
        const std::size_t n = record.size();
        const std::complex<double> z = value(record[n - 2], record[n - 1]);
        if (!std::isfinite(z.real()) || !std::isfinite(z.imag()))
            fail(line_no, parameter_name(record_parameters.size()) + " is not a finite number");
        // Parts each within a double can still make a magnitude beyond one.
        if (!std::isfinite(std::abs(z)))
            fail(line_no, parameter_name(record_parameters.size()) +
                              " has a magnitude beyond the largest number");
        record_parameters.push_back(z);
    }

    // In dB-angle form a is 20·log10 of the magnitude: -6 dB gives about 0.501. An RI pair is
    // taken as it stands.
    std::complex<double> value(double a, double b) const {
        if (format == Format::ri) return {a, b};
        // Whole turns first, exactly: any finite angle then stays finite in radians.
        const double radians = std::fmod(b, 360.0) * kPi / 180.0;
        const double m = format == Format::ma ? a : std::pow(10.0, a / 20.0);
        return {m * std::cos(radians), m * std::sin(radians)};
    }

    // Each frequency adds ports² parameters, row by row. For two ports in 21_12 order, file
    // positions S11 S21 S12 S22 become S11 S12 S21 S22 by the swap.
    void store_record() {
        network.frequencies_Hz.push_back(record_frequency_Hz);
        const std::size_t first = network.parameters.size();
        network.parameters.insert(network.parameters.end(), record_parameters.begin(),
                                  record_parameters.end());
        // Two-port data come as S11 S21 S12 S22 (2.0 may say S11 S12 S21 S22): store by rows.
        if (ports == 2 && !order_12_21)
            std::swap(network.parameters[first + 1], network.parameters[first + 2]);
        record.clear();
        record_parameters.clear();
    }

    // A byte order mark is dropped first. Lines split at '\n'; "<=" also reads a last line with no
    // newline (after a final newline, an empty line that is skipped). '!' starts a comment
    // anywhere on a line.
    Network run(std::string_view text) {
        text = without_byte_order_mark(text);
        std::size_t line_no = 0;
        std::size_t pos = 0;
        while (pos <= text.size() && !finished) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            ++line_no;
            const auto bang = line.find('!');
            if (bang != std::string_view::npos) line = line.substr(0, bang);
            line = trim(line);
            if (line.empty()) continue;
            // Information text may hold anything; only keyword lines are looked at, to find its
            // end.
            if (in_information && line.front() != '[') continue;
            if (line.front() == '#')
                option_line(line_no, line.substr(1));
            else if (line.front() == '[')
                keyword_line(line_no, line);
            else
                data_line(line_no, line);
        }
        // Values left over mean a cut-off record; the message names the last line read.
        if (!record.empty())
            fail(line_no, "the last record has " + std::to_string(record.size()) + " values, " +
                              std::to_string(per_record) + " expected");
        if (network.frequencies_Hz.empty()) throw TouchstoneError("no data");
        // A declared count is checked only once all the data have been read, so any mismatch is
        // reported on the keyword's line.
        if (frequencies_declared &&
            static_cast<std::size_t>(*frequencies_declared) != network.size())
            fail(frequencies_declared_line,
                 "[Number of Frequencies] says " + std::to_string(*frequencies_declared) +
                     ", the data hold " + std::to_string(network.size()));
        return std::move(network);
    }
};

}  // namespace

// A magnitude of exactly 0 gives minus infinity; 0.5 gives about -6.02 dB.
double to_dB(std::complex<double> z) {
    return 20.0 * std::log10(std::abs(z));
}

namespace {

// The extension must be exactly three characters, 's', a digit 1 to 4, 'p', in any case:
// "cable.S2P" gives 2, ".s5p" or ".s10p" none.
std::optional<int> ports_of(const std::string& filename) {
    const auto dot = filename.rfind('.');
    if (dot != std::string::npos && filename.size() - dot == 4) {
        const std::string ext = lower(std::string_view(filename).substr(dot + 1));
        if (ext[0] == 's' && ext[2] == 'p' && ext[1] >= '1' && ext[1] <= '4') return ext[1] - '0';
    }
    return std::nullopt;
}

const char* const kNotTouchstoneName = "not named as Touchstone data (.s1p to .s4p)";

// The network in the file; TouchstoneError with the reason (not naming the file) otherwise.
Network read_touchstone_file(const std::string& filename, std::string& sha256) {
    // The name is checked before the file is touched. The hash covers the bytes as read, before
    // any parsing.
    const auto ports = ports_of(filename);
    if (!ports) throw TouchstoneError(kNotTouchstoneName);
    const QString path = QString::fromStdString(filename);
    const QFileInfo info(path);
    if (!info.exists()) throw TouchstoneError("does not exist");
    if (!info.isFile()) throw TouchstoneError("not a file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TouchstoneError("cannot open: " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TouchstoneError("cannot read: " + file.errorString().toStdString());
    sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    return parse_touchstone(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), *ports);
}

}  // namespace

// The same naming rule as a file load, with the file named in the message.
int touchstone_ports_from_filename(const std::string& filename) {
    if (const auto ports = ports_of(filename)) return *ports;
    throw TouchstoneError("'" + filename + "' is " + kNotTouchstoneName);
}

// Ports outside 1 to 4 are refused before any text is read.
Network parse_touchstone(std::string_view text, int ports) {
    if (ports < 1 || ports > 4)
        throw TouchstoneError("unsupported number of ports " + std::to_string(ports));
    return Parser(ports).run(text);
}

// The earlier network and hash are cleared first, so a failed load leaves none behind; filename_
// is kept either way and names the file in range warnings. The hash is stored only on success, and
// an error names the file.
bool TouchstoneFile::load_from_file(const std::string& filename) {
    filename_ = filename;
    network_.reset();
    sha256_.clear();
    try {
        std::string sha256;
        network_ = read_touchstone_file(filename, sha256);
        sha256_ = std::move(sha256);
        last_error_.reset();
        return true;
    } catch (const std::exception& e) {
        network_.reset();
        last_error_ = filename + ": " + e.what();
        return false;
    }
}

// Always read as two-port data. The hash is taken of the text before parsing; the error carries no
// file name.
bool TouchstoneFile::load_from_str(std::string_view contents) {
    network_.reset();
    sha256_ = QCryptographicHash::hash(QByteArray(contents.data(), int(contents.size())),
                                       QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString();
    try {
        network_ = parse_touchstone(contents, 2);
        last_error_.reset();
        return true;
    } catch (const std::exception& e) {
        network_.reset();
        last_error_ = e.what();
        return false;
    }
}

// Every query below that reads the data goes through here, so it throws PreconditionError when
// nothing is loaded.
const Network& TouchstoneFile::loaded() const {
    if (!network_) throw PreconditionError("no Touchstone data loaded");
    return *network_;
}

// A parsed network holds at least one frequency, in strictly increasing order, so front and back
// are its lowest and highest.
double TouchstoneFile::min_frequency_Hz() const {
    return loaded().frequencies_Hz.front();
}
double TouchstoneFile::max_frequency_Hz() const {
    return loaded().frequencies_Hz.back();
}

bool TouchstoneFile::contains_frequency(double frequency_Hz) const {
    return min_frequency_Hz() <= frequency_Hz && frequency_Hz <= max_frequency_Hz();
}

// Splits each end at its last space, the unit's start: "18 GHz" and "46 GHz" give "18–46 GHz",
// while "500 MHz" and "2 GHz" give "500 MHz–2 GHz".
std::string TouchstoneFile::range_text() const {
    const std::string low = format_frequency_Hz(min_frequency_Hz());
    const std::string high = format_frequency_Hz(max_frequency_Hz());
    // One unit for both ends where they share it: "18–46 GHz".
    const auto unit_at = [](const std::string& text) { return text.rfind(' '); };
    const std::string low_unit = low.substr(unit_at(low));
    const bool same_unit = low_unit == high.substr(unit_at(high));
    return (same_unit ? low.substr(0, unit_at(low)) : low) + "–" + high;
}

// Nothing for a frequency inside the data or not finite. Otherwise the message names the end whose
// value interpolation holds, and the file by its last path part: "IF cable file 'c.s2p' covers
// 18–46 GHz; used at 50 GHz (its 46 GHz value)".
std::optional<std::string> TouchstoneFile::range_warning(const std::string& cable,
                                                         double frequency_Hz) const {
    if (!std::isfinite(frequency_Hz) || contains_frequency(frequency_Hz)) return std::nullopt;
    const double held_Hz =
        frequency_Hz < min_frequency_Hz() ? min_frequency_Hz() : max_frequency_Hz();
    std::string file = cable + " file";
    if (filename_) {
        const auto slash = filename_->find_last_of('/');
        file +=
            " '" + (slash == std::string::npos ? *filename_ : filename_->substr(slash + 1)) + "'";
    }
    return file + " covers " + range_text() + "; used at " + format_frequency_Hz(frequency_Hz) +
           " (its " + format_frequency_Hz(held_Hz) + " value)";
}

// Since every stored parameter has a finite magnitude, only an S21 of exactly 0 gives a non-finite
// dB. One-port data and an empty file give no frequencies.
std::vector<double> TouchstoneFile::dead_frequencies_Hz() const {
    std::vector<double> dead;
    if (!network_ || network_->ports < 2) return dead;
    const Network& n = *network_;
    for (std::size_t k = 0; k < n.size(); ++k)
        if (!std::isfinite(to_dB(n.s(k, 2, 1)))) dead.push_back(n.frequencies_Hz[k]);
    return dead;
}

// Three wordings: one frequency named, all of them with their range, or a count with the first.
std::optional<std::string> TouchstoneFile::s21_warning() const {
    const std::vector<double> dead = dead_frequencies_Hz();
    if (dead.empty()) return std::nullopt;
    const std::string head = "the cable passes nothing (S21 = 0) at ";
    if (dead.size() == 1) return head + format_frequency_Hz(dead.front());
    const std::string count = std::to_string(dead.size());
    if (dead.size() == network_->size())
        return head + "any of its " + count + " data frequencies, " +
               format_frequency_Hz(dead.front()) + " to " + format_frequency_Hz(dead.back());
    return head + count + " data frequencies, the first " + format_frequency_Hz(dead.front());
}

// Each neighbour is converted to dB only when read, and the line between points runs in dB, not in
// linear magnitude.
double TouchstoneFile::s21_dB(double frequency_Hz) const {
    const Network& n = loaded();
    if (n.ports < 2) throw TouchstoneError("the data have no S21: one port only");
    return interpolate_with(n.frequencies_Hz, frequency_Hz,
                            [&](std::size_t k) { return to_dB(n.s(k, 2, 1)); });
}

// Only emptiness and matching sizes are checked; xs must also be ascending.
double interpolate(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
    if (xs.empty() || xs.size() != ys.size())
        throw PreconditionError("interpolation needs matching, non-empty points");
    return interpolate_with(xs, x, [&](std::size_t k) { return ys[k]; });
}
