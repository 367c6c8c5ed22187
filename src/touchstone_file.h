#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// S-parameter data read from a Touchstone text: frequencies in hertz in file order (strictly
// ascending), and for each the complex parameter matrix.
struct Network {
    int ports = 0;
    double reference_ohm = 50.0;
    std::vector<double> frequencies_Hz;
    // ports x ports values per frequency, row by row: S(row, column) of frequency k is
    // parameters[k * ports * ports + (row - 1) * ports + (column - 1)].
    std::vector<std::complex<double>> parameters;

    std::size_t size() const { return frequencies_Hz.size(); }
    // 1-based row and column, as in S21.
    std::complex<double> s(std::size_t index, int row, int column) const {
        return parameters[index * static_cast<std::size_t>(ports * ports) +
                          static_cast<std::size_t>((row - 1) * ports + (column - 1))];
    }
};

// 20 * log10(|z|); minus infinity for 0.
double to_dB(std::complex<double> z);

// Port count from a file name's ".s1p" ... ".s4p" extension, any letter case. Throws
// TouchstoneError for any other name.
int touchstone_ports_from_filename(const std::string& filename);

// Reads Touchstone 1.x text (and the simple keyword form of 2.0) for the given port count.
// Throws TouchstoneError with the reason (and the line) when the text cannot be read: among
// others a parameter or a frequency in hertz that is not a finite number, a negative frequency,
// and anything but noise parameters (five values a line) after the noise parameters that may
// end 1.x two-port data. An offending text is quoted by its first 40 bytes at most.
Network parse_touchstone(std::string_view text, int ports);

// One loaded Touchstone data set; S21 in dB at any frequency, linear in dB between data
// frequencies and held at the end values outside them.
class TouchstoneFile {
  public:
    // Keeps the name first, even when the load then fails; last_error() then reads
    // "<file>: <reason>", the reason naming the line where there is one
    // ("cable.s2p: line 7: 'x' is not a number").
    bool load_from_file(const std::string& filename);
    // Reads the text as two-port data; the file name is left as it was.
    bool load_from_str(std::string_view contents);

    const std::optional<std::string>& filename() const { return filename_; }
    const std::optional<Network>& network() const { return network_; }
    // The SHA-256 of the bytes loaded, in hex: which file exactly a measurement was made with.
    // Empty until a load succeeds.
    const std::string& sha256() const { return sha256_; }
    // Why the last load failed; no value after a successful one or before any.
    const std::optional<std::string>& last_error() const { return last_error_; }

    // These need loaded data (PreconditionError otherwise); s21_dB also needs two ports or
    // more (TouchstoneError otherwise).
    double min_frequency_Hz() const;
    double max_frequency_Hz() const;
    bool contains_frequency(double frequency_Hz) const;
    // The data's range as the operator reads it: "18–46 GHz", "500 MHz–6 GHz".
    std::string range_text() const;
    // What the operator must be told when the correction is used at a frequency outside the
    // data's range, where s21_dB() holds the nearer end's value: "IF cable file 'if.s2p' covers
    // 18–46 GHz; used at 4.5 GHz (its 18 GHz value)", `cable` naming the correction ("IF
    // cable") and the file by its last path component. No value within the range (ends
    // included) and at a frequency that is no finite number.
    std::optional<std::string> range_warning(const std::string& cable, double frequency_Hz) const;
    // S21 in dB at the frequency. At a data frequency where S21 is exactly 0 (the cable passes
    // nothing) it is minus infinity, and so it is on both segments that touch such a point:
    // no straight line is drawn towards it, so no finite loss is made up next to it.
    double s21_dB(double frequency_Hz) const;

    // The data frequencies at which S21 is exactly 0, ascending; none without S21 data.
    std::vector<double> dead_frequencies_Hz() const;
    // What the operator must be told about data that load but pass nothing somewhere:
    // "the cable passes nothing (S21 = 0) at 2.5 GHz", "... at 3 data frequencies, the first
    // 2.5 GHz", "... at any of its 4 data frequencies, 1 GHz to 4 GHz". No value when the
    // data pass something at every data frequency (or have no S21).
    std::optional<std::string> s21_warning() const;

  private:
    const Network& loaded() const;

    std::optional<std::string> filename_;
    std::optional<Network> network_;
    std::optional<std::string> last_error_;
    std::string sha256_;
};

// Piecewise-linear interpolation of ys over the ascending xs at x, held at the end values;
// a point's own value exactly at its x.
double interpolate(const std::vector<double>& xs, const std::vector<double>& ys, double x);
