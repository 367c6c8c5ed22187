#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_action.h"
#include "levelling.h"
#include "output_planner.h"

class Model;

// A calibrated output stepped over a list of frequencies: each point is planned and sent as an
// Output Control Apply is, on the links that stay open, then read back after a dwell. The
// window and xmu-ctl drive the same steps; each front end waits the dwell its own way (a timer
// of the event loop, a sleep), so a sweep never blocks a window.

struct SweepPoint {
    double frequency_Hz = 0.0;
    double power_dBm = 0.0;
};

// A list of points that cannot be made: a bad range, a damaged line of a point file.
// what(): "points.csv: line 4: 'abc' is no frequency", "the step must be above 0 Hz".
class SweepListError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// More points than any sweep takes: a typing slip (a step of 1 Hz over 20 GHz), not a sweep.
inline constexpr std::size_t kMaxSweepPoints = 100000;

// The finest step of a sweep: the window shows and takes frequencies to 1 Hz, and points
// closer than that would read alike in every table and file.
inline constexpr double kMinSweepStep_Hz = 1.0;

// The number of points sweep_points_by_step() makes of a range, and the step between the points
// sweep_points_by_count() makes: what the window's Points and Step fields show of the other.
// No value where those would throw (no step of a single point).
std::optional<long long> sweep_point_count(double start_Hz, double stop_Hz, double step_Hz);
std::optional<double> sweep_step_of_count(double start_Hz, double stop_Hz, long long count);

// From `start_Hz` towards `stop_Hz` (either way) every `step_Hz`; the stop is the last point
// when the step lands on it (within a millionth of a step). Throws SweepListError, for a step
// below kMinSweepStep_Hz before one that makes too many points.
std::vector<SweepPoint> sweep_points_by_step(double start_Hz, double stop_Hz, double step_Hz,
                                             double power_dBm);
// `count` points spread evenly from `start_Hz` to `stop_Hz`, both included (one point: the
// start). Throws SweepListError, also for points closer than kMinSweepStep_Hz (but not for
// points all at one frequency).
std::vector<SweepPoint> sweep_points_by_count(double start_Hz, double stop_Hz, long long count,
                                              double power_dBm);
// A point list, one "frequency,level" per line, each as typed in the window's fields
// ("28 GHz,-10 dBm", "28e9,-10"). Blank lines and lines beginning with '#' are skipped, and a
// first line "frequency,level" is a header. Every other line must read whole: a damaged line
// throws SweepListError naming `file_name`, the line and what is wrong with it.
std::vector<SweepPoint> read_sweep_points(std::istream& in, const std::string& file_name);
// The same from a file; a file that cannot be read is a SweepListError too.
std::vector<SweepPoint> read_sweep_points_file(const std::string& path);

// A sweep: its points, and what every point shares of an Output Control request (band, gain
// state, IQ swap, modulation).
struct SweepRequest {
    OutputRequest common;
    std::vector<SweepPoint> points;
    std::chrono::milliseconds dwell{0};
    bool rf_off_at_end = false;
    // With the model's power sensor: each point read after its dwell (measured_dBm), and with
    // `level`, each point levelled to the request before it.
    bool measure = false;
    std::optional<LevellingSettings> level;
};

enum class SweepVerdict { APPLIED, REFUSED, FAILED };
// "applied", "refused", "failed".
const char* to_text(SweepVerdict verdict);

// What the bench read back after a point's dwell.
struct SweepReadBack {
    bool if_rf_on = false;
    double if_frequency_Hz = 0.0;
    double if_generator_power_dBm = 0.0;
    bool lo_rf_on = false;
    double lo_frequency_Hz = 0.0;
    double lo_generator_power_dBm = 0.0;
    std::string band_scpi;
    std::string gain_state_scpi;
};

// One point of a sweep as it went.
struct SweepRecord {
    std::size_t index = 0;  // from 0, in the order of the list
    double frequency_Hz = 0.0;
    double power_dBm = 0.0;
    SweepVerdict verdict = SweepVerdict::FAILED;
    std::string message;  // why it was refused or failed, as the operator reads it; "" if applied
    // The plan as sent (no value for a point refused before it had one).
    std::optional<std::string> band;
    std::optional<double> lo_frequency_Hz;
    std::optional<double> if_frequency_Hz;
    std::optional<double> if_generator_power_dBm;  // the IF level sent
    std::optional<double> xmu_gain_dB;
    std::optional<double> ambient_temp_C;
    // The output level from the IF level read back, the IF cable, the converter's gain and the
    // output cable (each 0 dB where it is not known), as the level chain computes it.
    std::optional<double> output_estimate_dBm;
    // The sensor's reading after the dwell (measuring sweeps), and the levelling's steps.
    std::optional<double> measured_dBm;
    std::optional<int> levelling_steps;
    std::optional<SweepReadBack> read_back;
    // "LO generator did not take 9.0 GHz: it reads 20.0 GHz", one per value not taken.
    std::vector<std::string> not_taken;
    // The plan's warnings as it was sent: a cable used outside its file's frequency range.
    std::vector<std::string> warnings;
    double time_s = 0.0;  // since the sweep began, when the point was done
};

// The columns of a sweep's CSV, and one row of it: numbers in base units (Hz, dBm, dB, °C, s),
// locale-free, rounded as the window shows them (readable_number() by the unit each column's
// name ends in: frequencies to 1 Hz, levels and gains to four decimals, temperatures to two;
// the time to the millisecond), empty cells where a value is unknown. The column "warnings"
// holds the point's warnings, "; " between them; it is the last one unless the sweep measures,
// when "measured_dBm" follows it. The JSON rows keep the values whole.
std::string sweep_csv_header(bool measured = false);
std::string sweep_csv_row(const SweepRecord& record, bool measured = false);
// A point's message and the values it did not take, "; " between them ("" when none).
std::string sweep_record_message(const SweepRecord& record);
// A point's warnings, "; " between them ("" when none).
std::string sweep_record_warnings(const SweepRecord& record);

// How the points done went; `not_taken` counts the points with a value not taken.
struct SweepCounts {
    std::size_t applied = 0;
    std::size_t refused = 0;
    std::size_t failed = 0;
    std::size_t not_taken = 0;
    std::size_t warned = 0;  // the points with a warning

    void add(const SweepRecord& record);
};
SweepCounts count_sweep(const std::vector<SweepRecord>& records);

// Drives a sweep on a connected bench, point by point:
//   while (!sweep.finished())
//       if (sweep.send_next() == Sweep::Step::SENT) { wait sweep.request().dwell;
//       sweep.read_back(); }
//   sweep.finish();
// A point the planner refuses (a band gap, a level out of reach) is recorded and skipped. A
// failure records the point as failed and ends the sweep by the rule of every action: once the
// sweep has changed the bench, RF goes off on the generators that can be reached and the
// failure becomes ActionBrokenOff ("Sweep stopped: ..."); before that, it passes on as it is.
class Sweep {
  public:
    // Seconds on a steady clock; the default reads std::chrono::steady_clock.
    using Clock = std::function<double()>;

    Sweep(Model& model, SweepRequest request, Clock clock = {});

    enum class Step { SENT, REFUSED };

    const SweepRequest& request() const { return request_; }
    std::size_t size() const { return request_.points.size(); }
    // The points done (applied, refused or failed) and not taken yet, in order.
    const std::vector<SweepRecord>& records() const { return records_; }
    // Hands over those records: a front end that writes each row as it comes takes them, so
    // that a long sweep holds only its counts and the rows still to be written.
    std::vector<SweepRecord> take_records();
    // How many points are done, and how they went, taken or not.
    std::size_t done() const { return done_; }
    const SweepCounts& counts() const { return counts_; }
    // Every point done, or the sweep stopped.
    bool finished() const;
    // A point was sent and waits for its dwell and read-back.
    bool awaiting_read_back() const { return pending_.has_value(); }

    // Plans the next point and sends it. REFUSED: recorded, go on with the next point.
    Step send_next();
    // Reads the bench back after the dwell and records the point.
    const SweepRecord& read_back();
    // The normal end: with rf_off_at_end, RF off on both generators (the safe state reached).
    std::optional<SafeState> finish();
    // The operator's stop between points (Stop, Ctrl-C): RF off on the generators that can be
    // reached, when the sweep has changed the bench. A point already sent is read back first.
    SafeState stop();
    // Call within a catch block: ends the sweep on the failure being handled (output that
    // cannot be written, Ctrl-C) by the rule of every run: a point under way is recorded as
    // failed, and once the sweep has changed the bench, RF goes off and the failure becomes
    // ActionBrokenOff. Never returns.
    [[noreturn]] void fail();
    // Stops at once, asking nothing: a point sent and not read back is recorded as failed with
    // `why`. For RF Off, which makes the bench safe itself whatever the sweep wrote.
    void break_off(const std::string& why);
    bool stopped() const { return stopped_; }
    // The sweep has sent a message that changes the bench (RF may be on from it).
    bool changed_bench() const { return run_.changed_bench(); }
    // The sweep's end in the safe state, when it changed the bench (the last way out).
    SafeState end_safely() const { return run_.end_safely(); }

  private:
    template <class Work>
    auto guarded(Work work) -> decltype(work());
    // Records the point under way (or the next) as failed by `e`, and stops.
    void record_failed(const std::exception& e);
    // A point done: counted, and kept until a front end takes it.
    const SweepRecord& add_record(SweepRecord&& done);

    Model& model_;
    SweepRequest request_;
    Clock clock_;
    double started_s_ = 0.0;
    BenchRun run_;
    std::vector<SweepRecord> records_;
    std::size_t done_ = 0;
    SweepCounts counts_;
    std::optional<SweepRecord> pending_;
    std::optional<double> if_cable_dB_, output_cable_dB_;
    // The converter's temperature as the last read-back read it (with the other instruments'
    // values, at once): the next point is planned with it, and its send reads it again before
    // the IF level, as every send does.
    std::optional<double> ambient_temp_C_;
    double if_offset_dB_ = 0.0;
    bool stopped_ = false;
};
