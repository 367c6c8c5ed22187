/*
 * Closes the loop on the converter's output with the power sensor and builds output corrections
 * from repeated levellings. level_output sends an open-loop plan set low, reads each step back and
 * then the sensor, and moves the IF offset by the error until the reading is within tolerance.
 * measure_output_correction plans every frequency first, then levels each point inside one
 * BenchRun and records the offset it found.
 */
#include "levelling.h"

#include <cmath>

#include <QDateTime>

#include "bands/bands.h"
#include "bench_action.h"
#include "model.h"
#include "names.h"
#include "unit_text.h"

namespace {

std::string dB_text(double value) {
    return format_decimals(value, 3, true) + " dB";
}

std::string signed_dB_text(double value) {
    return (value >= 0.0 ? "+" : "") + dB_text(value);
}

std::string dBm_text(double value) {
    return format_decimals(value, 2, true) + " dBm";
}

// A step that moved the reading by less than half of what the IF level moved (or twice as
// much, or the other way) says the sensor is not measuring this output.
bool follows(double commanded_dB, double measured_dB) {
    // A commanded step of 2 dB accepts a move of 0.95 to 3.05 dB; a move of 0 fails. The 0.05 dB
    // slack keeps a near-zero step from needing an exact match.
    return std::abs(measured_dB - commanded_dB) <= 0.5 * std::abs(commanded_dB) + 0.05;
}

}  // namespace

// NaN is refused here explicitly: it would pass both range comparisons below.
std::optional<std::string> check_levelling_settings(const LevellingSettings& settings) {
    if (!std::isfinite(settings.tolerance_dB) || settings.tolerance_dB < 0.001 ||
        settings.tolerance_dB > 3.0)
        return "the tolerance must be between 0.001 dB and 3 dB";
    if (settings.max_steps < 2 || settings.max_steps > 50)
        return "the number of steps must be between 2 and 50";
    return std::nullopt;
}

std::string levelling_summary(const LevellingResult& result) {
    const std::size_t steps = result.steps.size();
    return "Output levelled: " + format_decimals(result.measured_dBm, 3, true) +
           " dBm measured after " + std::to_string(steps) + (steps == 1 ? " step" : " steps") +
           " (residual " + signed_dB_text(result.residual_dB) + "); IF generator " +
           format_decimals(result.plan.if_generator_power_dBm, 3, true) + " dBm, " +
           signed_dB_text(result.plan.if_offset_dB) + " from the estimate";
}

LevellingResult level_output(Model& model, const OutputPlan& open_loop,
                             const LevellingSettings& settings) {
    if (!model.sensor_instr()) throw InstrumentError("no power sensor is connected");
    LevellingResult result;
    const double target_dBm = open_loop.power_dBm;
    // The plan as sent: its temperature and frequencies hold for every later step.
    OutputPlan base = open_loop;
    // Replans from `base` with the IF moved by `offset_dB`. A refusal becomes
    // PlanRefusedDuringSend, with the step number and the offset in its text, and nothing is sent
    // for that step.
    auto planned = [&](double offset_dB, int step) {
        OutputVerdict verdict = plan_with_if_offset(model, base, offset_dB);
        if (auto* refusal = std::get_if<Refusal>(&verdict)) {
            refusal->message = "*Levelling stopped at step " + std::to_string(step) + ": " +
                               without_mark(refusal->message) +
                               " (levelling moved the IF level by " + signed_dB_text(offset_dB) +
                               " from the estimate)";
            throw PlanRefusedDuringSend(std::move(*refusal));
        }
        return std::get<OutputPlan>(std::move(verdict));
    };
    auto measure = [&](const OutputPlan& plan, double offset_dB) {
        // The sensor reads what the instruments hold, and each acts on its messages in its own
        // time: what this step sent is read back first, so the reading is of the output as
        // sent, never of one half set (a band not yet switched, the last level still in force).
        // Only what was sent: the action's own read-back brings the update's reads at the end.
        auto mismatches = model.confirm_writes(false);
        if (!mismatches.empty()) throw NotTakenError(std::move(mismatches));
        const double reading = model.sensor_reading_dBm(plan.frequency_Hz);
        // A reading within 0.5 dB of the floor, so at or below -69.5 dBm, counts as no signal. It
        // is thrown before the step is recorded.
        if (reading <= kSensorFloor_dBm + 0.5)
            throw LevellingError("the sensor reads " + dBm_text(reading) +
                                 ": is it connected to the XMU output?");
        result.steps.push_back({offset_dB, plan.if_generator_power_dBm, reading});
        return reading;
    };

    // The first offset lies start_below_dB under the estimate: with an estimate of +1 dB and 2 dB
    // below, the first step is sent at -1 dB.
    double offset_dB = open_loop.if_offset_dB - settings.start_below_dB;
    // Only the first step sends the whole plan through apply_output. Later steps change just the
    // IF generator's level and the offset in force.
    result.plan = apply_output(model, planned(offset_dB, 1));
    base = result.plan;
    double reading = measure(result.plan, offset_dB);
    for (int step = 2;; ++step) {
        // The tolerance check comes before the step limit. With max_steps 8, at most 8 readings
        // are taken, and a reading within tolerance on the eighth still succeeds.
        if (std::abs(reading - target_dBm) <= settings.tolerance_dB) break;
        if (step > settings.max_steps)
            throw LevellingError("the output is not within " + dB_text(settings.tolerance_dB) +
                                 " of " + dBm_text(target_dBm) + " after " +
                                 std::to_string(settings.max_steps) + " steps: the sensor reads " +
                                 dBm_text(reading));
        const double previous_offset = offset_dB;
        const double previous_reading = reading;
        // The offset moves by the whole error, which treats the output as following the IF level
        // dB for dB: with a target of -10 and a reading of -12.1, an offset of -1 becomes +1.1.
        offset_dB += target_dBm - reading;
        OutputPlan next = planned(offset_dB, step);
        model.set_if_generator_power_dBm(next.if_generator_power_dBm);
        model.set_if_offset_in_force(
            {next.if_offset_dB, next.if_generator_power_dBm, next.frequency_Hz});
        result.plan = std::move(next);
        reading = measure(result.plan, offset_dB);
        const double commanded = offset_dB - previous_offset;
        const double moved = reading - previous_reading;
        // Each later step's move is compared with its commanded move. The first reading has
        // nothing to compare with and is never tested.
        if (!follows(commanded, moved))
            throw LevellingError("the sensor's reading does not follow the IF level: it moved " +
                                 dB_text(moved) + " for an IF step of " + dB_text(commanded) +
                                 ". Is the sensor on the XMU output?");
    }
    result.measured_dBm = reading;
    // Signed, measured less requested: a reading of -9.998 for a request of -10 gives +0.002 dB.
    result.residual_dB = reading - target_dBm;
    return result;
}

CorrectionOrigin correction_origin(const Model& model, const OutputRequest& common,
                                   std::optional<double> ambient_temp_C) {
    CorrectionOrigin origin;
    origin.xmu_serial_no = serial_from_identity(model.xmu_identity());
    origin.band = common.band;
    origin.gain_state = common.gain_state;
    origin.ambient_temp_C = ambient_temp_C;
    origin.cables = cables_in_use(model);
    origin.sensor = model.sensor_identity();
    // The current UTC time in ISO 8601 form.
    origin.date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    return origin;
}

std::optional<std::string> skipped_points_warning(const MeasuredCorrection& measured) {
    if (measured.skipped_Hz.empty()) return std::nullopt;
    std::string skipped;
    for (const double f : measured.skipped_Hz)
        skipped += (skipped.empty() ? "" : ", ") + shown_quantity(f, Unit::Hz);
    return "no band covers " + skipped + ": not measured";
}

std::optional<Refusal> measure_output_correction(Model& model, const OutputRequest& common,
                                                 const std::vector<double>& frequencies_Hz,
                                                 double power_dBm,
                                                 const LevellingSettings& settings,
                                                 MeasuredCorrection& measured,
                                                 const CorrectionProgress& progress) {
    if (!model.sensor_instr()) throw InstrumentError("no power sensor is connected");
    measured = MeasuredCorrection{};
    // Any pair that is not strictly rising is refused before anything is planned, equal values
    // included. A NaN next to another point also fails the test.
    for (std::size_t i = 1; i < frequencies_Hz.size(); ++i)
        if (!(frequencies_Hz[i] > frequencies_Hz[i - 1]))
            return Refusal{RequestField::OUTPUT_FREQUENCY,
                           "*An output correction's frequencies must rise: " +
                               shown_quantity(frequencies_Hz[i], Unit::Hz) + " follows " +
                               shown_quantity(frequencies_Hz[i - 1], Unit::Hz),
                           std::nullopt};
    std::vector<OutputPlan> plans;
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < frequencies_Hz.size(); ++i) {
        OutputRequest request = common;
        request.frequency_Hz = frequencies_Hz[i];
        request.power_dBm = power_dBm;
        request.use_output_correction = false;
        OutputVerdict verdict = plan_output(model, request);
        if (auto* refusal = std::get_if<Refusal>(&verdict)) {
            const Bands& bands = model.band_table();
            // A point is skipped only under Auto, strictly between the table's lowest and highest
            // output frequency, and with no band holding it. A point beyond either end is refused,
            // not skipped.
            const bool in_a_gap = same_name(common.band, kAutoBand) &&
                                  frequencies_Hz[i] > bands.minimum_output_frequency_Hz() &&
                                  frequencies_Hz[i] < bands.maximum_output_frequency_Hz() &&
                                  !bands.find_band_by_output_frequency(frequencies_Hz[i]);
            if (!in_a_gap) return std::move(*refusal);
            measured.skipped_Hz.push_back(frequencies_Hz[i]);
            continue;
        }
        plans.push_back(std::get<OutputPlan>(std::move(verdict)));
        indices.push_back(i);
    }
    // Reached when every point fell in a gap, and also for an empty frequency list.
    if (plans.empty())
        return Refusal{RequestField::OUTPUT_FREQUENCY, "*No point of the range lies in a band",
                       std::nullopt};
    OutputCorrection& correction = measured.correction;
    correction.set_origin(correction_origin(model, common, plans.front().ambient_temp_C));
    if (progress.planned) progress.planned(measured);

    // Built only after planning has passed, so a refusal above returns before any run begins.
    const BenchRun run(model, "Output correction");
    try {
        for (std::size_t i = 0; i < plans.size(); ++i) {
            LevellingResult levelled;
            run_action(model, "Output correction",
                       [&] { levelled = level_output(model, plans[i], settings); });
            // Recorded at the plan's frequency with the offset of the last plan sent. It is
            // reported under its index in the caller's list, which still counts the skipped
            // points.
            correction.add_point(plans[i].frequency_Hz, levelled.plan.if_offset_dB);
            if (progress.point_done) progress.point_done(indices[i], levelled);
        }
        // RF goes off only after every point has been measured.
        run_action(model, "Output correction", [&] { switch_output_off(model); });
    } catch (...) {
        run.fail();
    }
    return std::nullopt;
}
