/*
 * Builds sweep point lists (by step, by count or from a "frequency,level" file), writes sweep
 * records as CSV, and drives a Sweep through its points. A Sweep alternates send_next(), which
 * plans one point against the model and either files it as refused or applies it, optionally with
 * levelling, leaving a pending record; and read_back(), which reads the bench in one update cycle,
 * compares it with what was sent, optionally takes a sensor reading and files the record as
 * applied. Any std::exception inside either goes through guarded(), which files the pending record
 * as failed and stops the sweep. stop() reads back a sent point before ending safely; finish()
 * turns RF off only when the request asks for it.
 */
#include "sweep.h"

#include <cmath>
#include <fstream>
#include <istream>
#include <sstream>

#include "errors.h"
#include "model.h"
#include "names.h"
#include "number_text.h"
#include "unit_text.h"

namespace {

void check_frequency(double frequency_Hz, const char* what) {
    // NaN, infinities, zero and negative values are refused.
    if (!std::isfinite(frequency_Hz) || frequency_Hz <= 0.0)
        throw SweepListError(std::string("the ") + what + " frequency must be above 0 Hz");
}

void check_level(double power_dBm) {
    if (!std::isfinite(power_dBm)) throw SweepListError("the level must be a number");
}

std::string too_many_points() {
    return "a sweep takes at most " + std::to_string(kMaxSweepPoints) + " points";
}

void check_count(double count) {
    // Compared as a double so a huge count from a tiny step is refused before any cast to an
    // integer type could overflow.
    if (count > static_cast<double>(kMaxSweepPoints)) throw SweepListError(too_many_points());
}

// A step the window could not show apart from the next point's frequency.
void check_step(double step_Hz, const std::string& what) {
    if (step_Hz >= kMinSweepStep_Hz) return;
    throw SweepListError(what + " is below the smallest step of a sweep, " +
                         format_frequency_Hz(kMinSweepStep_Hz));
}

// A number cell, rounded as the window shows a number of the unit its column's name ends in
// (readable_number(): "24000000000", "-10", "-23.9011", "25.00"); the JSON rows keep it whole.
std::string cell(const std::optional<double>& value, std::string_view column) {
    // An absent value gives an empty cell.
    return value ? readable_number(*value, column) : std::string();
}

// The time since the sweep began, to the millisecond (the unit of the dwell).
std::string seconds_cell(double seconds) {
    constexpr int kMillisecondDecimals = 3;
    // Infinities and NaN are written as number_text gives them.
    return std::isfinite(seconds) ? format_decimals(seconds, kMillisecondDecimals, true)
                                  : number_text(seconds);
}

std::string cell(bool value) {
    return value ? "1" : "0";
}

// A text cell: quoted when it holds a separator, a quote or a line end.
std::string cell(const std::string& text) {
    // Quotes inside are doubled: a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

double steady_seconds() {
    // A monotonic clock, unaffected by changes to the wall clock; only differences from started_s_
    // are used, so its epoch does not matter.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::optional<long long> sweep_point_count(double start_Hz, double stop_Hz, double step_Hz) {
    try {
        // Builds the whole list only to count it; any refusal gives none. The level 0.0 always
        // passes its check.
        return static_cast<long long>(sweep_points_by_step(start_Hz, stop_Hz, step_Hz, 0.0).size());
    } catch (const SweepListError&) {
        return std::nullopt;
    }
}

std::optional<double> sweep_step_of_count(double start_Hz, double stop_Hz, long long count) {
    // Fewer than two points have no step.
    if (count < 2) return std::nullopt;
    try {
        const auto points = sweep_points_by_count(start_Hz, stop_Hz, count, 0.0);
        // fabs because a descending sweep has a negative step.
        return std::fabs(points[1].frequency_Hz - points[0].frequency_Hz);
    } catch (const SweepListError&) {
        return std::nullopt;
    }
}

std::vector<SweepPoint> sweep_points_by_step(double start_Hz, double stop_Hz, double step_Hz,
                                             double power_dBm) {
    check_frequency(start_Hz, "start");
    check_frequency(stop_Hz, "stop");
    check_level(power_dBm);
    if (!std::isfinite(step_Hz) || step_Hz <= 0.0)
        throw SweepListError("the step must be above 0 Hz");
    check_step(step_Hz, number_text(step_Hz) + " Hz");
    const double span_Hz = std::fabs(stop_Hz - start_Hz);
    // The tolerance keeps a division that lands just below a whole number from losing the stop:
    // 9.9999999999 counts as 10 steps. A step that does not divide the span stops short: 1 to 2
    // GHz by 0.3 GHz gives 1, 1.3, 1.6 and 1.9 GHz.
    const double steps = std::floor(span_Hz / step_Hz + 1e-6);
    check_count(steps + 1.0);
    // A stop below the start sweeps downward.
    const double direction = stop_Hz >= start_Hz ? 1.0 : -1.0;
    std::vector<SweepPoint> points;
    const auto count = static_cast<std::size_t>(steps) + 1;
    points.reserve(count);
    // Each point from the start, so that no rounding adds up along the list.
    for (std::size_t i = 0; i < count; ++i)
        points.push_back({start_Hz + direction * static_cast<double>(i) * step_Hz, power_dBm});
    return points;
}

std::vector<SweepPoint> sweep_points_by_count(double start_Hz, double stop_Hz, long long count,
                                              double power_dBm) {
    check_frequency(start_Hz, "start");
    check_frequency(stop_Hz, "stop");
    check_level(power_dBm);
    if (count < 1) throw SweepListError("a sweep needs at least 1 point");
    check_count(static_cast<double>(count));
    // One point is the start alone; the stop is not used.
    if (count == 1) return {{start_Hz, power_dBm}};
    // From 1 GHz to 2 GHz with 5 points the step is 250 MHz: 1, 1.25, 1.5, 1.75 and 2 GHz.
    const double step_Hz = (stop_Hz - start_Hz) / static_cast<double>(count - 1);
    // Equal start and stop give a zero step, allowed: every point has the same frequency.
    if (step_Hz != 0.0)
        check_step(std::fabs(step_Hz), "a step of " + format_decimals(std::fabs(step_Hz), 3, true) +
                                           " Hz between " + std::to_string(count) + " points");
    std::vector<SweepPoint> points;
    points.reserve(static_cast<std::size_t>(count));
    // Stops one short of the count; the last point is added below.
    for (long long i = 0; i + 1 < count; ++i)
        points.push_back({start_Hz + static_cast<double>(i) * step_Hz, power_dBm});
    points.push_back({stop_Hz, power_dBm});  // exactly the stop, whatever the rounding
    return points;
}

std::vector<SweepPoint> read_sweep_points(std::istream& in, const std::string& file_name) {
    std::vector<SweepPoint> points;
    std::string line;
    // Counts every line, blank and comment lines too, so a message names the line as the file
    // numbers it.
    int number = 0;
    auto fail = [&](const std::string& reason) {
        throw SweepListError(file_name + ": line " + std::to_string(number) + ": " + reason);
    };
    while (std::getline(in, line)) {
        ++number;
        // A byte order mark is only looked for on the first line.
        const std::string text(trim(number == 1 ? without_byte_order_mark(line) : line));
        if (text.empty() || text.front() == '#') continue;
        const auto comma = text.find(',');
        if (comma == std::string::npos) fail("'" + text + "' is not \"frequency,level\"");
        const std::string frequency_text(trim(std::string_view(text).substr(0, comma)));
        const std::string level_text(trim(std::string_view(text).substr(comma + 1)));
        // A "frequency,level" header is skipped only on the first line.
        if (number == 1 && same_name(frequency_text, "frequency") && same_name(level_text, "level"))
            continue;
        // A second comma in the level part means a third value.
        if (level_text.find(',') != std::string::npos)
            fail("'" + text + "' has more than two values");
        const auto frequency_Hz = parse_quantity(frequency_text, Unit::Hz);
        if (!frequency_Hz) fail("'" + frequency_text + "' is no frequency");
        if (*frequency_Hz <= 0.0) fail("the frequency must be above 0 Hz");
        const auto power_dBm = parse_quantity(level_text, Unit::dBm);
        if (!power_dBm) fail("'" + level_text + "' is no level");
        points.push_back({*frequency_Hz, *power_dBm});
        // Checked after adding, so the failure names the line of the first point past the limit.
        if (points.size() > kMaxSweepPoints) fail(too_many_points());
    }
    // bad() marks a read failure; reaching the end of the file ends the loop normally.
    if (in.bad()) throw SweepListError(file_name + ": cannot be read");
    if (points.empty()) throw SweepListError(file_name + ": no points in the file");
    return points;
}

std::vector<SweepPoint> read_sweep_points_file(const std::string& path) {
    // Binary mode: no text-mode translation of line ends.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw SweepListError(path + ": cannot be opened");
    return read_sweep_points(file, path);
}

const char* to_text(SweepVerdict verdict) {
    switch (verdict) {
        case SweepVerdict::APPLIED:
            return "applied";
        case SweepVerdict::REFUSED:
            return "refused";
        case SweepVerdict::FAILED:
            break;
    }
    // Also reached for any value the switch does not name.
    return "failed";
}

// The column order must match sweep_csv_row(); the measured column comes last and only when asked
// for.
std::string sweep_csv_header(bool measured) {
    return "index,time_s,frequency_Hz,level_dBm,verdict,band,lo_frequency_Hz,if_frequency_Hz,"
           "if_level_sent_dBm,xmu_gain_dB,ambient_temp_C,output_estimate_dBm,read_if_rf_on,"
           "read_if_frequency_Hz,read_if_level_dBm,read_lo_rf_on,read_lo_frequency_Hz,"
           "read_lo_level_dBm,read_band,read_gain_state,message,warnings" +
           std::string(measured ? ",measured_dBm" : "");
}

std::string sweep_csv_row(const SweepRecord& r, bool measured) {
    std::string row = std::to_string(r.index) + ',' + seconds_cell(r.time_s) + ',' +
                      cell(r.frequency_Hz, "frequency_Hz") + ',' + cell(r.power_dBm, "level_dBm") +
                      ',' + to_text(r.verdict) + ',' + cell(r.band.value_or("")) + ',' +
                      cell(r.lo_frequency_Hz, "lo_frequency_Hz") + ',' +
                      cell(r.if_frequency_Hz, "if_frequency_Hz") + ',' +
                      cell(r.if_generator_power_dBm, "if_level_sent_dBm") + ',' +
                      cell(r.xmu_gain_dB, "xmu_gain_dB") + ',' +
                      cell(r.ambient_temp_C, "ambient_temp_C") + ',' +
                      cell(r.output_estimate_dBm, "output_estimate_dBm") + ',';
    // Without a read-back the eight read-back columns stay empty, one comma each.
    if (const auto& b = r.read_back)
        row += cell(b->if_rf_on) + ',' + cell(b->if_frequency_Hz, "read_if_frequency_Hz") + ',' +
               cell(b->if_generator_power_dBm, "read_if_level_dBm") + ',' + cell(b->lo_rf_on) +
               ',' + cell(b->lo_frequency_Hz, "read_lo_frequency_Hz") + ',' +
               cell(b->lo_generator_power_dBm, "read_lo_level_dBm") + ',' + cell(b->band_scpi) +
               ',' + cell(b->gain_state_scpi) + ',';
    else
        row += ",,,,,,,,";
    row += cell(sweep_record_message(r)) + ',' + cell(sweep_record_warnings(r));
    if (measured) row += ',' + cell(r.measured_dBm, "measured_dBm");
    return row;
}

std::string sweep_record_message(const SweepRecord& record) {
    std::string message = record.message;
    // The message first, then every value not taken, joined with "; ".
    for (const auto& not_taken : record.not_taken)
        message += (message.empty() ? "" : "; ") + not_taken;
    return message;
}

std::string sweep_record_warnings(const SweepRecord& record) {
    std::string text;
    for (const auto& warning : record.warnings) text += (text.empty() ? "" : "; ") + warning;
    return text;
}

void SweepCounts::add(const SweepRecord& r) {
    // Each comparison adds 1 or 0.
    applied += r.verdict == SweepVerdict::APPLIED;
    refused += r.verdict == SweepVerdict::REFUSED;
    failed += r.verdict == SweepVerdict::FAILED;
    not_taken += !r.not_taken.empty();
    warned += !r.warnings.empty();
}

SweepCounts count_sweep(const std::vector<SweepRecord>& records) {
    SweepCounts counts;
    for (const auto& r : records) counts.add(r);
    return counts;
}

// Record times are seconds since started_s_; without a clock the steady clock is used.
Sweep::Sweep(Model& model, SweepRequest request, Clock clock)
    : model_(model),
      request_(std::move(request)),
      clock_(clock ? std::move(clock) : Clock(steady_seconds)),
      started_s_(clock_()),
      run_(model, "Sweep") {}

bool Sweep::finished() const {
    // Done when stopped, or when every point is filed and none is waiting for its read-back.
    return stopped_ || (!pending_ && done_ >= request_.points.size());
}

template <class Work>
auto Sweep::guarded(Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::exception& e) {
        record_failed(e);
        run_.fail();
    }
}

void Sweep::record_failed(const std::exception& e) {
    {
        // A failure with nothing pending still gets a row, a blank one at the next index.
        SweepRecord failed = pending_ ? *pending_ : SweepRecord{};
        if (!pending_) failed.index = done_;
        pending_.reset();
        failed.verdict = SweepVerdict::FAILED;
        // Values not taken are listed in the row, not in its message: those of the read-back
        // after the dwell are there already, those a levelling step read back are added.
        if (const auto* not_taken = dynamic_cast<const NotTakenError*>(&e)) {
            if (failed.not_taken.empty()) failed.not_taken = not_taken->mismatches();
        } else {
            failed.message = without_mark(failure_text(e));
        }
        // Records before a failure keep their own times; this one gets the moment of failure.
        failed.time_s = clock_() - started_s_;
        add_record(std::move(failed));
        // After a failure no further point is sent.
        stopped_ = true;
    }
}

// Must be called from inside a catch handler: the bare throw re-raises the exception being
// handled.
void Sweep::fail() {
    try {
        throw;
    } catch (const std::exception& e) {
        // A row is filed only for a pending point and only for a std::exception; anything else
        // just stops the sweep.
        if (pending_) record_failed(e);
    } catch (...) {
    }
    stopped_ = true;
    run_.fail();
}

void Sweep::break_off(const std::string& why) {
    // The pending point is filed as failed with the reason as an interruption.
    if (pending_) record_failed(ActionInterrupted(why, 0));
    stopped_ = true;
}

Sweep::Step Sweep::send_next() {
    // send_next() and read_back() must alternate, one point at a time.
    if (finished() || pending_) throw PreconditionError("no sweep point is due");
    const std::size_t index = done_;
    const SweepPoint& point = request_.points[index];
    SweepRecord record;
    record.index = index;
    record.frequency_Hz = point.frequency_Hz;
    record.power_dBm = point.power_dBm;
    // Pending before any work, so a throw while planning or applying files a failed row with this
    // point's index, frequency and level.
    pending_ = record;
    return guarded([&] {
        OutputRequest output = request_.common;
        output.frequency_Hz = point.frequency_Hz;
        output.power_dBm = point.power_dBm;
        PlanningBench bench = planning_bench(model_);
        // From the second point on, the ambient temperature read back after the previous point is
        // used instead of a fresh reading.
        if (const auto ambient_C = ambient_temp_C_)
            bench.ambient_temp_C = [ambient_C] { return *ambient_C; };
        const OutputVerdict verdict = plan_output(bench, output);
        if (const auto* refusal = std::get_if<Refusal>(&verdict)) {
            pending_->verdict = SweepVerdict::REFUSED;
            pending_->message = without_mark(refusal->message);
            pending_->time_s = clock_() - started_s_;
            // A refused point counts as done and the sweep goes on to the next one.
            add_record(std::move(*pending_));
            pending_.reset();
            return Step::REFUSED;
        }
        OutputPlan sent;
        if (request_.level) {
            const LevellingResult levelled =
                level_output(model_, std::get<OutputPlan>(verdict), *request_.level);
            sent = levelled.plan;
            pending_->levelling_steps = static_cast<int>(levelled.steps.size());
        } else {
            sent = apply_output(model_, std::get<OutputPlan>(verdict));
        }
        pending_->band = sent.band;
        pending_->lo_frequency_Hz = sent.lo_frequency_Hz;
        pending_->if_frequency_Hz = sent.if_frequency_Hz;
        pending_->if_generator_power_dBm = sent.if_generator_power_dBm;
        pending_->xmu_gain_dB = sent.xmu_gain_dB;
        pending_->ambient_temp_C = sent.ambient_temp_C;
        pending_->warnings = sent.warnings;
        // Kept for the output estimate made in read_back().
        if_cable_dB_ = sent.if_cable_dB;
        if_offset_dB_ = sent.if_offset_dB;
        output_cable_dB_ = sent.output_cable_dB;
        return Step::SENT;
    });
}

const SweepRecord& Sweep::read_back() {
    if (!pending_) throw PreconditionError("no sweep point waits for its read-back");
    return guarded([&]() -> const SweepRecord& {
        SweepRecord& record = *pending_;
        {
            // One cycle: each value asked once, and what was sent compared with it.
            Model::UpdateCycle cycle(model_);
            // With a thread per instrument, the three are asked at the same time.
            model_.read_bench_at_once();
            SweepReadBack read;
            read.if_rf_on = model_.if_on();
            read.if_frequency_Hz = model_.if_frequency_Hz();
            read.if_generator_power_dBm = model_.if_generator_power_dBm();
            read.lo_rf_on = model_.lo_on();
            read.lo_frequency_Hz = model_.lo_frequency_Hz();
            read.lo_generator_power_dBm = model_.lo_generator_power_dBm();
            read.band_scpi = model_.xmu_band();
            read.gain_state_scpi = model_.xmu_gain_state();
            // For the next point's plan; asked with the rest from the second point on.
            if (model_.xmu_corrections()) ambient_temp_C_ = model_.ambient_temp_C();
            record.not_taken = model_.read_back_mismatches();
            // Estimated from the IF level read back, not the one sent.
            record.output_estimate_dBm =
                output_estimate_dBm(read.if_generator_power_dBm, if_cable_dB_, record.xmu_gain_dB,
                                    output_cable_dB_, if_offset_dB_);
            record.read_back = std::move(read);
        }
        // A point that is not what was sent must not stay on: the sweep ends in the safe state.
        if (!record.not_taken.empty()) throw NotTakenError(record.not_taken);
        // Cancel or a closed window that came while the point was read back ends the sweep
        // here, as it ends any action, even where the answers it broke off had come.
        if (changed_bench())
            if (const auto& check = model_.interruption_check()) check();
        // Measured at the point's own frequency.
        if (request_.measure || request_.level)
            record.measured_dBm = model_.sensor_reading_dBm(record.frequency_Hz);
        record.verdict = SweepVerdict::APPLIED;
        record.time_s = clock_() - started_s_;
        // The reference points into records_ and stays valid until records_ grows or
        // take_records() empties it.
        const SweepRecord& done = add_record(std::move(record));
        // Reset only after the record was moved out, since record refers to the pending value.
        pending_.reset();
        return done;
    });
}

const SweepRecord& Sweep::add_record(SweepRecord&& done) {
    counts_.add(done);
    ++done_;
    records_.push_back(std::move(done));
    return records_.back();
}

std::vector<SweepRecord> Sweep::take_records() {
    std::vector<SweepRecord> taken;
    // Leaves records_ empty; the counts and the index of the next point go on as before.
    taken.swap(records_);
    return taken;
}

std::optional<SafeState> Sweep::finish() {
    // Without rf_off_at_end the bench is left as the last point set it.
    if (!request_.rf_off_at_end) return std::nullopt;
    return make_bench_safe(model_);
}

SafeState Sweep::stop() {
    // A point already sent is read back first, so that its row tells what the bench held.
    if (pending_) read_back();
    stopped_ = true;
    // Ends the run through its own safe ending, whose state is returned.
    return run_.end_safely();
}
