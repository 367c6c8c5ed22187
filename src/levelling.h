#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "errors.h"
#include "output_correction.h"
#include "output_planner.h"

class Model;

// Closing the loop on the converter's output with a power sensor: the output is sent low, read
// by the sensor at the output frequency, and the IF level corrected by the difference until
// the reading is within the tolerance. Every step is planned through the planner's checks.

struct LevellingSettings {
    double tolerance_dB = 0.05;
    int max_steps = 8;
    // The first step's level below the request, so that the output never overshoots.
    double start_below_dB = 2.0;
};

// The bounds of the settings the front ends accept; a refusal text when `settings` lies
// outside them ("tolerance must be between 0.001 dB and 3 dB").
std::optional<std::string> check_levelling_settings(const LevellingSettings& settings);

// A reading at or below this is the sensor's own floor: nothing reaches it.
inline constexpr double kSensorFloor_dBm = -70.0;

struct LevellingStep {
    double if_offset_dB = 0.0;            // the IF level's move from the open-loop estimate
    double if_generator_power_dBm = 0.0;  // as sent
    double measured_dBm = 0.0;            // the sensor's reading after it
};

struct LevellingResult {
    OutputPlan plan;  // as last sent; its if_offset_dB is the correction found
    std::vector<LevellingStep> steps;
    double measured_dBm = 0.0;
    double residual_dB = 0.0;  // measured less requested
};

// What a levelling gave, in a line for the operator: "Output levelled: -10.002 dBm measured
// after 2 steps (residual +0.002 dB); IF generator -3.214 dBm, +0.986 dB from the estimate".
std::string levelling_summary(const LevellingResult& result);

// Sends `open_loop` (a plan from plan_output()) levelled with the model's sensor. Each step is
// read back (Model::confirm_writes()) before the sensor reads it. Call it as the send of an
// action (run_action()): its failures after the first write make the bench safe there.
// InstrumentError without a sensor; PlanRefusedDuringSend when a step would break a limit;
// NotTakenError when a step does not read back as sent; LevellingError when the sensor reads
// its floor, does not follow the IF level, or the steps run out.
LevellingResult level_output(Model& model, const OutputPlan& open_loop,
                             const LevellingSettings& settings);

// Where a correction measured now on the model's bench is made: the converter's serial number,
// `common`'s band and gain state, the ambient temperature, the cables in use, the sensor and
// the date.
CorrectionOrigin correction_origin(const Model& model, const OutputRequest& common,
                                   std::optional<double> ambient_temp_C);

struct MeasuredCorrection {
    OutputCorrection correction;
    std::vector<double> skipped_Hz;  // the points in gaps between bands
};
// The warning about the points a measured correction skipped ("no band covers 27.5 GHz,
// 27.75 GHz: not measured"); none when it skipped none.
std::optional<std::string> skipped_points_warning(const MeasuredCorrection& measured);

// What a front end hears of a correction being measured. Either may throw to stop the
// measurement (ActionInterrupted, OutputNotWritten): the bench is then made safe.
struct CorrectionProgress {
    // Every point planned, before the first message: the correction's origin is set.
    std::function<void(const MeasuredCorrection&)> planned;
    // A point measured (its index among the frequencies), already in the correction.
    std::function<void(std::size_t index, const LevellingResult&)> point_done;
};

// Measures an output correction with the model's sensor, into `measured` as it goes, so that a
// measurement that breaks off keeps the points it measured. Every point is planned first: the
// frequencies must rise, and a point that no band covers, with the band "Auto", is skipped; any
// other refusal sends nothing and is returned. Then each point is levelled (an action of its own,
// read back) and its correction recorded, the IF level's move from the open-loop plan (the
// model's output correction, if any, not used). RF goes off at the end, read back. `common`
// gives the band, gain state, IQ swap and modulation. The whole measurement is one run
// (BenchRun): whatever ends it after its first message ends in the safe state.
std::optional<Refusal> measure_output_correction(Model& model, const OutputRequest& common,
                                                 const std::vector<double>& frequencies_Hz,
                                                 double power_dBm,
                                                 const LevellingSettings& settings,
                                                 MeasuredCorrection& measured,
                                                 const CorrectionProgress& progress = {});
