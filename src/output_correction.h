#pragma once

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class CorrectionsInForce;
class Model;
class TouchstoneFile;

// An output correction: what the IF level must move by, over output frequency, for the
// converter's output to read as requested, measured with a power sensor (levelled at each
// point, against the open-loop plan). Between its points it is interpolated linearly, outside
// them held at the end values (with a warning).
//
// Its file is CSV with a header of where it was made, each header line "# key: value":
//   # XMU Control output correction
//   # xmu_serial_no: 101026
//   # band: Auto
//   # gain_state: Low
//   # ambient_temp_C: 25.00
//   # out_cable: /path/out.s2p sha256:<hex>       (one line per cable in use: if_, lo_, out_)
//   # sensor: Maker,Model,Serial,Firmware
//   # date: 2026-12-17T16:50:00Z
//   frequency_Hz,correction_dB
//   20000000000,0.4123
// Frequencies strictly ascending, above zero; corrections finite and within ±kMaxCorrection_dB.

// Where an output correction was made. A key the file lacks has no value.
struct CorrectionOrigin {
    std::optional<std::string> xmu_serial_no;
    std::optional<std::string> band;
    std::optional<std::string> gain_state;
    std::optional<double> ambient_temp_C;
    struct Cable {
        std::string role;  // "if", "lo", "out"
        std::string file;
        std::string sha256;
    };
    std::vector<Cable> cables;  // the cables in use then; none: no cable corrections
    std::optional<std::string> sensor;
    std::optional<std::string> date;
};

// An output correction file that cannot be read: "<file>: line 7: 'x' is not a frequency".
class OutputCorrectionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class OutputCorrection {
  public:
    static constexpr double kMaxCorrection_dB = 30.0;

    OutputCorrection() = default;
    // OutputCorrectionError with the file, the line and the reason.
    static OutputCorrection load(const std::string& filename);
    // The file's text as save() writes it: the header (where it was made, the columns' line),
    // then a row per point.
    std::string text() const;
    std::string header_text() const;
    static std::string row_text(double frequency_Hz, double correction_dB);
    // Writes the file whole or not at all (a temporary file renamed); OutputCorrectionError
    // with the system's reason ("No such file or directory", "No space left on device").
    void save(const std::string& filename) const;

    // The correction at `frequency_Hz`; PreconditionError without points.
    double correction_dB(double frequency_Hz) const;
    bool covers(double frequency_Hz) const;
    // "20–27 GHz".
    std::string range_text() const;

    const std::vector<double>& frequencies_Hz() const { return frequencies_Hz_; }
    const std::vector<double>& corrections_dB() const { return corrections_dB_; }
    // PreconditionError for a frequency not above the last one, or a value that is no finite
    // number within the bounds.
    void add_point(double frequency_Hz, double correction_dB);
    const CorrectionOrigin& origin() const { return origin_; }
    void set_origin(CorrectionOrigin origin) { origin_ = std::move(origin); }
    // The file it was loaded from or saved to; empty before.
    const std::string& filename() const { return filename_; }

  private:
    std::vector<double> frequencies_Hz_;
    std::vector<double> corrections_dB_;
    CorrectionOrigin origin_;
    std::string filename_;
};

// An output correction written as it is measured, as a sweep's rows are: the file is made
// (emptied) when the writer is, before anything is measured; then the header and a row per
// point, each flushed, so that whatever ends the measurement the points measured are kept.
class OutputCorrectionWriter {
  public:
    // OutputCorrectionError with the system's reason ("No such file or directory").
    explicit OutputCorrectionWriter(std::string path);
    // The header of `correction` (and any points it holds already).
    void begin(const OutputCorrection& correction);
    // OutputNotWritten with the system's reason.
    void add_point(double frequency_Hz, double correction_dB);
    const std::string& path() const { return path_; }
    std::size_t points() const { return points_; }

  private:
    void write(const std::string& text);

    std::string path_;
    std::ofstream file_;
    std::size_t points_ = 0;
};

// The serial number an identity ("maker,model,serial,firmware") gives; no value without one.
std::optional<std::string> serial_from_identity(const std::optional<std::string>& identity);

// The cables in force now, as an origin records them.
std::vector<CorrectionOrigin::Cable> cables_in_use(const CorrectionsInForce& corrections);
std::vector<CorrectionOrigin::Cable> cables_in_use(const Model& model);

// What the operator must be told when `correction` is used at `frequency_Hz` for band `band` in
// gain state `gain_state` on the model's bench (amber warnings): outside its range; another
// converter; another band or gain state; a cable added, missing or changed since it was made.
// The converter's serial number is asked of the model only when the origin names one.
// `xmu_identity` is the converter's identity as its link gave it.
std::vector<std::string> correction_warnings(const CorrectionsInForce& corrections,
                                             const std::optional<std::string>& xmu_identity,
                                             const OutputCorrection& correction,
                                             double frequency_Hz, const std::string& band,
                                             const std::string& gain_state);
