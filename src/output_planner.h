#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "bands/number.h"

class Bands;
class CorrectionsInForce;
class Model;

// The rules of a request to the bench, written once for every front end (the window and the
// command line). A request is checked against the band table in force, the cable corrections and
// the converter's gain; the answer is a verdict: either a plan to send or a refusal that says
// which value is wrong, why, and what it could be instead.
//
// A plan holds every value its send will write, each checked (a finite number, frequencies
// above zero, the converter's inputs within their limits) before the first message goes out.
// The checks read nothing from the instruments except the converter's ambient temperature, and
// that only when gain corrections are loaded and every range check has passed. The sends write
// the plan's values; where a value read during the send (the converter's temperature, a
// generator's frequency for its cable) differs from what the plan assumed, the levels are
// planned and checked again before they go out.

// The value a refusal is about.
enum class RequestField {
    OUTPUT_FREQUENCY,
    OUTPUT_POWER,
    BAND,
    IF_POWER,
    LO_POWER,
};

// "output_frequency", "output_power", "band", "if_power", "lo_power".
const char* to_text(RequestField field);

struct Refusal {
    RequestField field;
    std::string message;              // as shown to the operator, "*Output power level must ..."
    std::optional<double> suggested;  // hertz or dBm; no value when nothing sensible fits
};

// A refusal's suggested value with its unit, as the window's field of the value shows it:
// "20 GHz", "31.0729 dBm"; "" when there is none.
std::string suggested_text(const Refusal& refusal);

inline constexpr const char* kAutoBand = "Auto";

// "Output Control": the converter's output at `frequency_Hz` and `power_dBm` (at the far end of
// the output cable). `band` is a band name or "Auto"; `gain_state` a gain-state name ("High",
// "Low"); `iq_swap` is "Auto" (follow the sign of the band's IF coefficient), "On" or "Off".
struct OutputRequest {
    double frequency_Hz = 0.0;
    double power_dBm = 0.0;
    std::string band = kAutoBand;
    std::string gain_state = "Low";
    std::string iq_swap = kAutoBand;
    bool mod = false;
    // Whether the model's output correction, when it holds one, moves the IF level. Off for
    // the open-loop plan a new correction is measured against.
    bool use_output_correction = true;
};

struct OutputPlan {
    std::string band;        // the band chosen (never "Auto")
    std::string gain_state;  // gain-state name
    double frequency_Hz = 0.0;
    double power_dBm = 0.0;
    bool mod = false;
    bool iq_swap = false;
    // The level the IF generator must bring to the converter's input: the requested level less
    // the output cable's S21 and the converter's gain (each 0 dB when not known).
    double if_input_estimate_dBm = 0.0;
    // What the IF level is moved by on top of the estimate, dB: found by levelling the output
    // with a power sensor, or taken from an output correction. 0 for the open-loop estimate.
    double if_offset_dB = 0.0;

    // What the send writes, in its order.
    std::string band_scpi;
    std::string gain_state_scpi;
    double lo_frequency_Hz = 0.0;
    double if_frequency_Hz = 0.0;
    Number lo_power_dBm;                  // at the converter's LO input, as the band table gives it
    Number lo_generator_power_dBm;        // less the LO cable's S21 at the LO frequency
    double if_generator_power_dBm = 0.0;  // the IF input level less the IF cable's S21

    // What the levels were planned with: the converter's ambient temperature (when its gain
    // is known), its gain and the cables' S21 (no value without their corrections).
    std::optional<double> ambient_temp_C;
    std::optional<double> xmu_gain_dB;
    std::optional<double> output_cable_dB;
    std::optional<double> if_cable_dB;
    std::optional<double> lo_cable_dB;

    // What the operator must be told of a plan that goes ahead: a cable correction used outside
    // its file's frequency range ("IF cable file 'if.s2p' covers 18–46 GHz; used at 4.5 GHz
    // (its 18 GHz value)"), output cable first, then IF and LO; then what the output
    // correction says (outside its range, made on another bench).
    std::vector<std::string> warnings;
    // Those of the output correction alone (the levels are planned again without asking it).
    std::vector<std::string> correction_warnings;
};

using OutputVerdict = std::variant<OutputPlan, Refusal>;

// Checks an output request in the order the operator reads the messages: the overall range
// (for "Auto"), a band that covers the frequency, the band's own range, frequencies above zero,
// gain records for the band and gain state, levels that are finite numbers (a cable that passes
// nothing at its frequency is refused), then the IF input limit in "Low" (18 dBm) or the output
// limit in "High" (30 dBm). Needs a band table (MissingKeyError without one); an unknown
// gain-state name is a MissingKeyError too.
//
// The planner works on values: the corrections in force (band table, gain, cables, output
// correction) and the two readings of the converter a plan may need, each taken only when it
// does. The Model overloads give it the model's.
struct PlanningBench {
    const CorrectionsInForce& corrections;
    // The converter's identity as its link gave it (for an output correction made elsewhere).
    std::optional<std::string> xmu_identity;
    // Asked only with gain corrections, once every range check has passed.
    std::function<double()> ambient_temp_C;
};
PlanningBench planning_bench(Model& model);
OutputVerdict plan_output(const PlanningBench& bench, const OutputRequest& request);
OutputVerdict plan_output(Model& model, const OutputRequest& request);

// A message of the window ("*Output power level must ...") as text outside it: without the
// leading '*' that marks the window's messages.
inline std::string without_mark(const std::string& message) {
    return !message.empty() && message.front() == '*' ? message.substr(1) : message;
}

// A plan's levels checked again during its send found a limit or a finite number broken (the
// converter's temperature moved since the plan was made): the send stops before the IF level.
class PlanRefusedDuringSend : public std::runtime_error {
  public:
    explicit PlanRefusedDuringSend(Refusal refusal)
        : std::runtime_error(without_mark(refusal.message)), refusal_(std::move(refusal)) {}
    const Refusal& refusal() const { return refusal_; }

  private:
    Refusal refusal_;
};

// The plan's levels again with the IF level moved by `if_offset_dB` from the open-loop estimate,
// through every check of the levels (the IF input limit in "Low", the output limit in "High").
// Asks no instrument: the plan's own frequencies and temperature hold.
OutputVerdict plan_with_if_offset(const CorrectionsInForce& corrections, OutputPlan plan,
                                  double if_offset_dB);
OutputVerdict plan_with_if_offset(const Model& model, OutputPlan plan, double if_offset_dB);

// Sends a plan: IF modulation, IQ swap, LO frequency, IF frequency, LO level, (the converter's
// temperature), IF level, the converter's gain state and band, LO on, IF on. Gives the plan as
// it was sent (planned again where a value read during the send differed).
OutputPlan apply_output(Model& model, const OutputPlan& plan);

// The output level the bench makes, for every front end (the window's panels, status, sweep
// rows, JSON): the IF generator's level plus the IF cable's S21, the converter's gain and the
// output cable's S21 (each 0 dB where it has no value), less the IF level's move the output was
// sent with (an output correction's or a levelling's, `if_offset_dB`): the inverse of the plan.
double output_estimate_dBm(double if_generator_power_dBm, std::optional<double> if_cable_dB,
                           std::optional<double> xmu_gain_dB, std::optional<double> output_cable_dB,
                           double if_offset_dB);

// "Output Control" with the output off: IF RF off, then LO RF off; nothing else is sent.
void switch_output_off(Model& model);

// A band name the band table does not know, as Bands::find() reads names (needs a band table,
// MissingKeyError without one). The message lists every band with its range.
std::optional<Refusal> check_band(const Bands& bands, const std::string& band);
std::optional<Refusal> check_band(const Model& model, const std::string& band);

// "IF, LO Control": the converter's band and gain state as they are, band first. Throws
// MissingKeyError for a band or gain state the table does not know.
void apply_band(Model& model, const std::string& band, const std::string& gain_state);

// "IF, LO Control": the IF generator directly. The level at the converter's input is at most
// 18 dBm.
struct IfRequest {
    double frequency_Hz = 0.0;
    double power_dBm = 0.0;
    bool mod = false;
    bool iq_swap = false;
};
// The IF level limit, a frequency above zero and, with an IF cable, a finite generator level.
std::optional<Refusal> check_if_request(const CorrectionsInForce& corrections,
                                        const IfRequest& request);
std::optional<Refusal> check_if_request(const Model& model, const IfRequest& request);
// Modulation, IQ swap, frequency, level, RF on; the IF cable's correction is taken at the
// frequency the generator reports. Gives the warnings of the send: the IF cable used outside
// its file's frequency range.
std::vector<std::string> apply_if(Model& model, const IfRequest& request);
// RF off only.
void switch_if_off(Model& model);

// "IF, LO Control": the LO generator directly. The level at the converter's input is at most
// 12 dBm.
struct LoRequest {
    double frequency_Hz = 0.0;
    double power_dBm = 0.0;
};
// The LO level limit, a frequency above zero and, with an LO cable, a finite generator level.
std::optional<Refusal> check_lo_request(const CorrectionsInForce& corrections,
                                        const LoRequest& request);
std::optional<Refusal> check_lo_request(const Model& model, const LoRequest& request);
// Frequency, level, RF on, as apply_if() for the LO cable.
std::vector<std::string> apply_lo(Model& model, const LoRequest& request);
// RF off only.
void switch_lo_off(Model& model);
