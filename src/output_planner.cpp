/*
 * Turns output requests into plans of generator and converter settings, checks direct IF and LO
 * requests, and sends plans and requests to the model. plan_output validates the frequency and
 * level, resolves the band (Auto picks it by frequency), derives the LO and IF frequencies and
 * takes the output correction's IF offset and warnings. It then hands over to plan_levels, the
 * only place where generator levels are derived from gain and cable S21 and the limits are
 * checked. plan_with_if_offset and apply_output run plan_levels again on an existing plan. Each
 * refusal names the field at fault, carries a message starting with "*" and sometimes a suggested
 * value.
 */
#include "output_planner.h"

#include <cmath>
#include <limits>

#include "bands/bands.h"
#include "errors.h"
#include "gain_states.h"
#include "model.h"
#include "names.h"
#include "number_text.h"
#include "unit_text.h"

namespace {

// Compared with the level the plan needs at the converter's IF input (not the generator's level)
// in gain state "Low", and with an IF request's level.
constexpr double kIfInputLimit_dBm = 18.0;     // the converter's IF input in "Low"
constexpr double kHighOutputLimit_dBm = 30.0;  // the converter's output in "High"
constexpr double kLoInputLimit_dBm = 12.0;     // the converter's LO input

// The gain state of a name, in any letter case.
const GainState& gain_state_of(const std::string& name) {
    const GainState* state = find_gain_state(name);
    // An unknown name is not a refusal: it throws, and plan_output and apply_band let the error
    // pass to their callers.
    if (!state) throw MissingKeyError("unknown gain state " + quoted_excerpt(name));
    return *state;
}

std::string scpi_of_gain_state(const std::string& name) {
    return gain_state_of(name).scpi;
}

std::string GHz_text(double frequency_Hz) {
    // 2.5e9 Hz gives the text number_text makes of 2.5.
    return number_text(frequency_Hz / kHzPerGHz);
}

}  // namespace

const char* to_text(RequestField field) {
    switch (field) {
        case RequestField::OUTPUT_FREQUENCY:
            return "output_frequency";
        case RequestField::OUTPUT_POWER:
            return "output_power";
        case RequestField::BAND:
            return "band";
        case RequestField::IF_POWER:
            return "if_power";
        case RequestField::LO_POWER:
            return "lo_power";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "";
}

std::string suggested_text(const Refusal& refusal) {
    // Empty when the refusal suggests nothing; the unit is Hz for the output frequency field and
    // dBm for every other field.
    if (!refusal.suggested) return {};
    return shown_quantity(*refusal.suggested,
                          refusal.field == RequestField::OUTPUT_FREQUENCY ? Unit::Hz : Unit::dBm);
}

namespace {

std::optional<double> s21_of(const TouchstoneFile* correction, double frequency_Hz) {
    // No value means no cable correction, which callers keep apart from 0 dB and then treat as 0
    // dB through value_or(0.0).
    if (!correction) return std::nullopt;
    return correction->s21_dB(frequency_Hz);
}

// How the warnings name each cable.
constexpr const char* kOutputCable = "Output cable";
constexpr const char* kIfCable = "IF cable";
constexpr const char* kLoCable = "LO cable";

// A correction used outside its file's frequency range is told, not refused: the value held at
// the range's end still goes out.
void warn_outside_range(std::vector<std::string>& warnings, const TouchstoneFile* correction,
                        const char* cable, double frequency_Hz) {
    if (!correction) return;
    if (auto warning = correction->range_warning(cable, frequency_Hz))
        warnings.push_back(std::move(*warning));
}

bool is_finite(const std::optional<double>& value) {
    // A missing value counts as finite: the term is left out of the sum, so it cannot make the
    // level fail.
    return !value || std::isfinite(*value);
}

// "*IF In cable passes nothing at 2.5 GHz": its S21 there is no finite number of dB.
Refusal dead_cable(const char* cable, double frequency_Hz) {
    return Refusal{
        RequestField::OUTPUT_FREQUENCY,
        std::string("*") + cable + " cable passes nothing at " + GHz_text(frequency_Hz) + " GHz",
        std::nullopt};
}

// The levels of a plan whose band and frequencies are set: for the converter at `ambient_C`
// (used only with gain corrections) and the generators at the frequencies they are at, then
// the checks of every level. The one place where the IF and LO generator levels of an output
// are computed.
std::optional<Refusal> plan_levels(const CorrectionsInForce& corrections, OutputPlan& plan,
                                   double lo_at_generator_Hz, double if_at_generator_Hz,
                                   std::optional<double> ambient_C) {
    using Cable = CorrectionsInForce::Cable;
    const TouchstoneFile* output_cable = corrections.cable(Cable::XMU_OUT);
    const TouchstoneFile* if_cable = corrections.cable(Cable::IF_IN);
    const TouchstoneFile* lo_cable = corrections.cable(Cable::LO_IN);
    const GainCorrections* gain = corrections.xmu_corrections();
    // The temperature is kept only with gain corrections. Callers pass one whenever
    // xmu_corrections() is set, since it is dereferenced below; plan_output tests the same
    // condition when reading it.
    plan.ambient_temp_C = gain ? ambient_C : std::nullopt;
    // Cleared so that a plan planned again after gain corrections were removed does not keep the
    // old gain.
    plan.xmu_gain_dB.reset();
    if (gain) {
        if (gain->gain_measurements_for(plan.band_scpi, plan.gain_state_scpi).empty())
            return Refusal{
                RequestField::OUTPUT_FREQUENCY,
                "*No XMU gain records for band " + plan.band + " in gain state " + plan.gain_state,
                std::nullopt};
        // With gain corrections, the gain is looked up for the plan's band and gain state at the
        // ambient temperature.
        plan.xmu_gain_dB =
            gain->s21_dB(plan.frequency_Hz, plan.band_scpi, plan.gain_state_scpi, *ambient_C);
    }
    plan.output_cable_dB = s21_of(output_cable, plan.frequency_Hz);
    plan.if_cable_dB = s21_of(if_cable, if_at_generator_Hz);
    plan.lo_cable_dB = s21_of(lo_cable, lo_at_generator_Hz);
    // Rebuilt on each call: the cable warnings are made afresh, and the output correction's
    // warnings, computed once in plan_output, are appended, so planning again never duplicates
    // them.
    plan.warnings.clear();
    warn_outside_range(plan.warnings, output_cable, kOutputCable, plan.frequency_Hz);
    warn_outside_range(plan.warnings, if_cable, kIfCable, if_at_generator_Hz);
    warn_outside_range(plan.warnings, lo_cable, kLoCable, lo_at_generator_Hz);
    plan.warnings.insert(plan.warnings.end(), plan.correction_warnings.begin(),
                         plan.correction_warnings.end());
    // Checked after the warnings are built, in the order output cable, IF cable, LO cable, gain;
    // only the first that fails is refused.
    if (!is_finite(plan.output_cable_dB)) return dead_cable("XMU Out", plan.frequency_Hz);
    if (!is_finite(plan.if_cable_dB)) return dead_cable("IF In", if_at_generator_Hz);
    if (!is_finite(plan.lo_cable_dB)) return dead_cable("LO In", lo_at_generator_Hz);
    if (!is_finite(plan.xmu_gain_dB))
        return Refusal{RequestField::OUTPUT_FREQUENCY,
                       "*XMU gain is not known at " + GHz_text(plan.frequency_Hz) + " GHz",
                       std::nullopt};

    // Example: 10 dBm wanted, offset 0.5 dB, gain 20 dB, output cable −3 dB: target 10.5 − 20 + 3
    // = −6.5 dBm at the IF input; with an IF cable of −2 dB the generator is set to −4.5 dBm.
    double target = plan.power_dBm + plan.if_offset_dB;
    if (plan.xmu_gain_dB) target -= *plan.xmu_gain_dB;
    if (plan.output_cable_dB) target -= *plan.output_cable_dB;
    plan.if_input_estimate_dBm = target;
    plan.if_generator_power_dBm = target;
    if (plan.if_cable_dB) plan.if_generator_power_dBm -= *plan.if_cable_dB;
    // The LO level is kept at the converter's input: 10 dBm through a −1.5 dB cable asks 11.5 dBm
    // of the generator.
    plan.lo_generator_power_dBm = plan.lo_cable_dB
                                      ? Number(plan.lo_power_dBm.as_double() - *plan.lo_cable_dB)
                                      : plan.lo_power_dBm;
    // Catches sums that are not finite once the cable and gain terms are applied.
    if (!std::isfinite(plan.if_generator_power_dBm) ||
        !std::isfinite(plan.lo_generator_power_dBm.as_double()))
        return Refusal{RequestField::OUTPUT_POWER, "*Output power level is not a finite number",
                       std::nullopt};

    // The suggestion lowers the output by the excess and a further 0.0005 dB: a target of 19.2 dBm
    // for 10 dBm suggests 10 − 1.2 − 0.0005 = 8.7995 dBm.
    if (plan.gain_state == "Low" && target > kIfInputLimit_dBm)
        return Refusal{RequestField::OUTPUT_POWER,
                       "*Output power level requires IF In > 18 dBm max",
                       plan.power_dBm - (target - kIfInputLimit_dBm) - 0.0005};
    // In "High" the limit is on the requested output, not on the IF target.
    if (plan.gain_state == "High" && plan.power_dBm > kHighOutputLimit_dBm)
        return Refusal{RequestField::OUTPUT_POWER, "*Output power level must be ≤ 30 dBm",
                       kHighOutputLimit_dBm};
    return std::nullopt;
}

}  // namespace

PlanningBench planning_bench(Model& model) {
    // The lambda holds the model by reference, so the bench must not outlive it; the temperature
    // is read only when the lambda is called.
    return PlanningBench{model.corrections(), model.xmu_identity(),
                         [&model] { return model.ambient_temp_C(); }};
}

OutputVerdict plan_output(Model& model, const OutputRequest& request) {
    return plan_output(planning_bench(model), request);
}

OutputVerdict plan_output(const PlanningBench& bench, const OutputRequest& request) {
    const CorrectionsInForce& corrections = bench.corrections;
    const Bands& bands = corrections.band_table();
    const double frequency_Hz = request.frequency_Hz;
    const double power_dBm = request.power_dBm;
    auto refuse_frequency = [](std::optional<double> suggested_Hz, std::string message) {
        return Refusal{RequestField::OUTPUT_FREQUENCY, std::move(message), suggested_Hz};
    };
    // Not-a-number or infinite input is refused here, before it can reach the band comparisons,
    // where NaN would pass both bounds.
    if (!std::isfinite(frequency_Hz))
        return refuse_frequency(std::nullopt, "*Output frequency is not a finite number");
    if (!std::isfinite(power_dBm))
        return Refusal{RequestField::OUTPUT_POWER, "*Output power level is not a finite number",
                       std::nullopt};

    std::string band = request.band;
    // With Auto the overall range is checked first, giving the nearest end as a suggestion, before
    // a band is looked up.
    if (same_name(band, kAutoBand)) {
        const double minimum = bands.minimum_output_frequency_Hz();
        const double maximum = bands.maximum_output_frequency_Hz();
        if (frequency_Hz < minimum)
            return refuse_frequency(minimum,
                                    "*Output frequency must be ≥ " + GHz_text(minimum) + " GHz");
        if (frequency_Hz > maximum)
            return refuse_frequency(maximum,
                                    "*Output frequency must be ≤ " + GHz_text(maximum) + " GHz");
        const auto found = bands.find_band_by_output_frequency(frequency_Hz);
        // Inside the overall range but between two bands: nothing sensible to suggest, but the
        // operator is told where the bands on either side end and start.
        if (!found)
            return refuse_frequency(std::nullopt, "*No band covers " +
                                                      format_frequency_Hz(frequency_Hz) + " (" +
                                                      bands.neighbours_text(frequency_Hz) + ")");
        band = *found;
    } else if (auto refusal = check_band(bands, band)) {
        return std::move(*refusal);
    }

    const BandDefinition& definition = bands.definition(band);
    // The band as the table spells it, whatever case the request used.
    band = definition.name();  // as the table spells it
    const double band_min_Hz = definition.rf_min_frequency_Hz();
    const double band_max_Hz = definition.rf_max_frequency_Hz();
    // Checked for a band found by Auto too; the suggestion is the band's nearest end.
    if (frequency_Hz < band_min_Hz)
        return refuse_frequency(band_min_Hz, "*Output frequency must be ≥ " +
                                                 definition.rf_min_frequency_GHz().text() +
                                                 " GHz for band " + band);
    if (frequency_Hz > band_max_Hz)
        return refuse_frequency(band_max_Hz, "*Output frequency must be ≤ " +
                                                 definition.rf_max_frequency_GHz().text() +
                                                 " GHz for band " + band);

    // Throws MissingKeyError for an unknown gain state.
    const GainState& gain_state = gain_state_of(request.gain_state);
    OutputPlan plan;
    plan.band = band;
    plan.gain_state = gain_state.name;
    plan.frequency_Hz = frequency_Hz;
    plan.power_dBm = power_dBm;
    plan.mod = request.mod;
    plan.iq_swap = same_name(request.iq_swap, kAutoBand)
                       ? definition.if_coefficient().as_double() < 0
                       : same_name(request.iq_swap, "On");
    plan.band_scpi = definition.scpi();
    plan.gain_state_scpi = gain_state.scpi;
    plan.lo_frequency_Hz = definition.lo_frequency_Hz();
    plan.lo_power_dBm = definition.lo_rms_power_dBm();
    // A band table value that is not finite or not above zero is refused rather than sent.
    if (!std::isfinite(plan.lo_frequency_Hz) || plan.lo_frequency_Hz <= 0.0)
        return refuse_frequency(std::nullopt, "*LO frequency of band " + band + " (" +
                                                  GHz_text(plan.lo_frequency_Hz) +
                                                  " GHz) is not above zero");
    try {
        // A PreconditionError from the calculation becomes NaN, so one refusal below covers both
        // it and a result not above zero.
        plan.if_frequency_Hz = bands.calculate_if_Hz(band, plan.lo_frequency_Hz, frequency_Hz);
    } catch (const PreconditionError&) {
        plan.if_frequency_Hz = std::numeric_limits<double>::quiet_NaN();
    }
    if (!std::isfinite(plan.if_frequency_Hz) || plan.if_frequency_Hz <= 0.0)
        return refuse_frequency(
            std::nullopt, "*IF frequency for " + GHz_text(frequency_Hz) + " GHz in band " + band +
                              " (" + GHz_text(plan.if_frequency_Hz) + " GHz) is not above zero");

    // Used only when the request asks for it and one is in force; correction_dB throws
    // PreconditionError for a correction without points.
    const OutputCorrection* correction =
        request.use_output_correction ? corrections.output_correction() : nullptr;
    if (correction) {
        plan.if_offset_dB = correction->correction_dB(frequency_Hz);
        plan.correction_warnings = correction_warnings(corrections, bench.xmu_identity, *correction,
                                                       frequency_Hz, plan.band, plan.gain_state);
    }
    // The bench's temperature is read only when gain corrections need it.
    const std::optional<double> ambient = corrections.xmu_corrections()
                                              ? std::optional<double>(bench.ambient_temp_C())
                                              : std::nullopt;
    if (auto refusal =
            plan_levels(corrections, plan, plan.lo_frequency_Hz, plan.if_frequency_Hz, ambient))
        return std::move(*refusal);
    return plan;
}

OutputVerdict plan_with_if_offset(const Model& model, OutputPlan plan, double if_offset_dB) {
    return plan_with_if_offset(model.corrections(), std::move(plan), if_offset_dB);
}

OutputVerdict plan_with_if_offset(const CorrectionsInForce& corrections, OutputPlan plan,
                                  double if_offset_dB) {
    // The offset replaces the plan's offset, not adds to it; the frequencies, temperature and
    // output correction warnings of the plan are kept.
    if (!std::isfinite(if_offset_dB))
        return Refusal{RequestField::IF_POWER, "*IF level adjustment is not a finite number",
                       std::nullopt};
    plan.if_offset_dB = if_offset_dB;
    if (auto refusal = plan_levels(corrections, plan, plan.lo_frequency_Hz, plan.if_frequency_Hz,
                                   plan.ambient_temp_C))
        return std::move(*refusal);
    return plan;
}

std::optional<Refusal> check_band(const Model& model, const std::string& band) {
    return check_band(model.band_table(), band);
}

std::optional<Refusal> check_band(const Bands& bands, const std::string& band) {
    // The lookup is the table's own, so the spelling it accepts is the table's rule.
    if (bands.find(band)) return std::nullopt;
    return Refusal{
        RequestField::BAND,
        "*No band " + quoted_excerpt(band) + " in the band table; the bands are " + bands.listing(),
        std::nullopt};
}

OutputPlan apply_output(Model& model, const OutputPlan& planned) {
    OutputPlan plan = planned;
    // A refusal while sending throws PlanRefusedDuringSend; the settings sent before it stay sent
    // and nothing is switched on.
    auto plan_again = [&](double lo_at_Hz, double if_at_Hz, std::optional<double> ambient_C) {
        if (auto refusal = plan_levels(model.corrections(), plan, lo_at_Hz, if_at_Hz, ambient_C))
            throw PlanRefusedDuringSend(std::move(*refusal));
    };
    // Mode, I/Q swap and both frequencies go first, so the generators can report the frequencies
    // they are actually at before any level is set.
    model.set_if_mod(plan.mod);
    model.set_if_iq_swap(plan.iq_swap);
    model.set_lo_frequency_Hz(plan.lo_frequency_Hz);
    model.set_if_frequency_Hz(plan.if_frequency_Hz);
    // A cable's correction applies at the frequency its generator reports.
    const double lo_at_Hz =
        model.lo_in_corrections() ? model.lo_frequency_Hz() : plan.lo_frequency_Hz;
    if (lo_at_Hz != plan.lo_frequency_Hz)
        plan_again(lo_at_Hz, plan.if_frequency_Hz, plan.ambient_temp_C);
    // Sent after any replanning at the reported LO frequency, so the level matches the cable's S21
    // there.
    model.set_lo_generator_power_dBm(plan.lo_generator_power_dBm);
    // The converter's temperature, read again just before the level that depends on it.
    const double ambient_C = model.ambient_temp_C();
    const double if_at_Hz =
        model.if_in_corrections() ? model.if_frequency_Hz() : plan.if_frequency_Hz;
    // Replanned when the IF generator reports another frequency, or when gain corrections made the
    // plan depend on a temperature that has since changed; without them the plan holds no
    // temperature and it is ignored.
    if (if_at_Hz != plan.if_frequency_Hz ||
        (plan.ambient_temp_C && ambient_C != *plan.ambient_temp_C))
        plan_again(lo_at_Hz, if_at_Hz, ambient_C);
    // The IF level goes out only after the last replanning.
    model.set_if_generator_power_dBm(plan.if_generator_power_dBm);
    // Recorded with the level and output frequency it was sent with.
    model.set_if_offset_in_force(
        {plan.if_offset_dB, plan.if_generator_power_dBm, plan.frequency_Hz});
    model.set_xmu_gain_state(plan.gain_state_scpi);
    model.set_xmu_band(plan.band_scpi);
    // The LO is switched on before the IF.
    model.set_lo_on(true);
    model.set_if_on(true);
    return plan;
}

double output_estimate_dBm(double if_generator_power_dBm, std::optional<double> if_cable_dB,
                           std::optional<double> xmu_gain_dB, std::optional<double> output_cable_dB,
                           double if_offset_dB) {
    // In the order the level passes them: the IF cable, then the output cable and the gain.
    return if_generator_power_dBm + if_cable_dB.value_or(0.0) + output_cable_dB.value_or(0.0) +
           xmu_gain_dB.value_or(0.0) - if_offset_dB;
}

void switch_output_off(Model& model) {
    // The IF is switched off before the LO, the reverse of apply_output.
    model.set_if_on(false);
    model.set_lo_on(false);
}

void apply_band(Model& model, const std::string& band, const std::string& gain_state) {
    const Bands& bands = model.band_table();
    const std::string band_scpi = bands.definition(band).scpi();
    // Both SCPI names are worked out before anything is sent, so an unknown gain state throws
    // without changing the converter.
    const std::string gain_scpi = scpi_of_gain_state(gain_state);
    model.set_xmu_band(band_scpi);
    model.set_xmu_gain_state(gain_scpi);
}

namespace {

// A generator's own frequency and level: a frequency above zero, a level that stays a finite
// number once its cable is taken out.
std::optional<Refusal> check_generator(const char* generator, const char* cable,
                                       RequestField level_field, const TouchstoneFile* correction,
                                       double frequency_Hz, double power_dBm) {
    // A frequency that is NaN, infinite or not above zero is refused against the level field, the
    // field the refusal names.
    if (!std::isfinite(frequency_Hz) || frequency_Hz <= 0.0)
        return Refusal{level_field, std::string("*") + generator + " frequency must be above 0 Hz",
                       std::nullopt};
    const auto s21 = s21_of(correction, frequency_Hz);
    if (!is_finite(s21)) {
        Refusal refusal = dead_cable(cable, frequency_Hz);
        // A dead cable is refused against the generator's level field, not the output frequency.
        refusal.field = level_field;
        return refusal;
    }
    // The generator's own level is the request less the cable's S21, with no cable counting as 0
    // dB.
    if (!std::isfinite(power_dBm - s21.value_or(0.0)))
        return Refusal{level_field,
                       std::string("*") + generator + " power level is not a finite number",
                       std::nullopt};
    return std::nullopt;
}

}  // namespace

std::optional<Refusal> check_if_request(const Model& model, const IfRequest& request) {
    return check_if_request(model.corrections(), request);
}

std::optional<Refusal> check_if_request(const CorrectionsInForce& corrections,
                                        const IfRequest& request) {
    // A NaN level passes this comparison and is refused by check_generator's finiteness check.
    if (request.power_dBm > kIfInputLimit_dBm)
        return Refusal{RequestField::IF_POWER, "*IF In power level must be ≤ 18 dBm",
                       kIfInputLimit_dBm};
    return check_generator("IF", "IF In", RequestField::IF_POWER,
                           corrections.cable(CorrectionsInForce::Cable::IF_IN),
                           request.frequency_Hz, request.power_dBm);
}

std::vector<std::string> apply_if(Model& model, const IfRequest& request) {
    model.set_if_mod(request.mod);
    model.set_if_iq_swap(request.iq_swap);
    model.set_if_frequency_Hz(request.frequency_Hz);
    // The returned frequency, when there is one, is where the IF cable correction was applied;
    // only then is its range checked.
    const auto cable_at_Hz = model.set_if_power_dBm(request.power_dBm);
    model.set_if_on(true);
    std::vector<std::string> warnings;
    if (cable_at_Hz)
        warn_outside_range(warnings, model.if_in_corrections(), kIfCable, *cable_at_Hz);
    return warnings;
}

void switch_if_off(Model& model) {
    model.set_if_on(false);
}

std::optional<Refusal> check_lo_request(const Model& model, const LoRequest& request) {
    return check_lo_request(model.corrections(), request);
}

std::optional<Refusal> check_lo_request(const CorrectionsInForce& corrections,
                                        const LoRequest& request) {
    // As with IF, a NaN level slips past this test and is caught in check_generator.
    if (request.power_dBm > kLoInputLimit_dBm)
        return Refusal{RequestField::LO_POWER, "*LO In power level must be ≤ 12 dBm",
                       kLoInputLimit_dBm};
    return check_generator("LO", "LO In", RequestField::LO_POWER,
                           corrections.cable(CorrectionsInForce::Cable::LO_IN),
                           request.frequency_Hz, request.power_dBm);
}

std::vector<std::string> apply_lo(Model& model, const LoRequest& request) {
    model.set_lo_frequency_Hz(request.frequency_Hz);
    // The LO cable's range is checked at the frequency set_lo_power_dBm returns, when it returns
    // one.
    const auto cable_at_Hz = model.set_lo_power_dBm(request.power_dBm);
    model.set_lo_on(true);
    std::vector<std::string> warnings;
    if (cable_at_Hz)
        warn_outside_range(warnings, model.lo_in_corrections(), kLoCable, *cable_at_Hz);
    return warnings;
}

void switch_lo_off(Model& model) {
    model.set_lo_on(false);
}
