#include "output_planner.h"

#include "bands/bands.h"
#include "errors.h"
#include "gain_states.h"
#include "model.h"
#include "names.h"
#include "number_text.h"

namespace {

constexpr double kIfInputLimit_dBm = 18.0;     // the converter's IF input in "Low"
constexpr double kHighOutputLimit_dBm = 30.0;  // the converter's output in "High"
constexpr double kLoInputLimit_dBm = 12.0;     // the converter's LO input

// The gain state of a name, in any letter case.
const GainState& gain_state_of(const std::string& name) {
    const GainState* state = find_gain_state(name);
    if (!state) throw MissingKeyError("unknown gain state " + quoted_excerpt(name));
    return *state;
}

std::string scpi_of_gain_state(const std::string& name) {
    return gain_state_of(name).scpi;
}

std::string GHz_text(double frequency_Hz) {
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
    return "";
}

OutputVerdict plan_output(Model& model, const OutputRequest& request) {
    const Bands& bands = model.band_table();
    const double frequency_Hz = request.frequency_Hz;
    const double power_dBm = request.power_dBm;
    auto refuse_frequency = [](std::optional<double> suggested_Hz, std::string message) {
        return Refusal{RequestField::OUTPUT_FREQUENCY, std::move(message), suggested_Hz};
    };

    std::string band = request.band;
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
        // Inside the overall range but between two bands: nothing sensible to suggest.
        if (!found)
            return refuse_frequency(std::nullopt,
                                    "*No band covers " + GHz_text(frequency_Hz) + " GHz");
        band = *found;
    } else if (auto refusal = check_band(model, band)) {
        return std::move(*refusal);
    }

    const BandDefinition& definition = bands.definition(band);
    band = definition.name();  // as the table spells it
    const double band_min_Hz = definition.rf_min_frequency_Hz();
    const double band_max_Hz = definition.rf_max_frequency_Hz();
    if (frequency_Hz < band_min_Hz)
        return refuse_frequency(band_min_Hz, "*Output frequency must be ≥ " +
                                                 definition.rf_min_frequency_GHz().text() +
                                                 " GHz for band " + band);
    if (frequency_Hz > band_max_Hz)
        return refuse_frequency(band_max_Hz, "*Output frequency must be ≤ " +
                                                 definition.rf_max_frequency_GHz().text() +
                                                 " GHz for band " + band);

    const GainState& gain_state = gain_state_of(request.gain_state);
    const std::string& gain_scpi = gain_state.scpi;
    double estimate = power_dBm;
    if (const auto* out = model.xmu_out_corrections()) estimate -= out->s21_dB(frequency_Hz);
    if (const auto* gain = model.xmu_corrections())
        estimate -=
            gain->s21_dB(frequency_Hz, definition.scpi(), gain_scpi, model.ambient_temp_C());

    if (gain_state.name == "Low" && estimate > kIfInputLimit_dBm)
        return Refusal{RequestField::OUTPUT_POWER,
                       "*Output power level requires IF In > 18 dBm max",
                       power_dBm - (estimate - kIfInputLimit_dBm) - 0.0005};
    if (gain_state.name == "High" && power_dBm > kHighOutputLimit_dBm)
        return Refusal{RequestField::OUTPUT_POWER, "*Output power level must be ≤ 30 dBm",
                       kHighOutputLimit_dBm};

    OutputPlan plan;
    plan.band = band;
    plan.gain_state = gain_state.name;
    plan.frequency_Hz = frequency_Hz;
    plan.power_dBm = power_dBm;
    plan.mod = request.mod;
    plan.iq_swap = same_name(request.iq_swap, kAutoBand)
                       ? definition.if_coefficient().as_double() < 0
                       : same_name(request.iq_swap, "On");
    plan.if_input_estimate_dBm = estimate;
    return plan;
}

std::optional<Refusal> check_band(const Model& model, const std::string& band) {
    if (model.band_table().find(band)) return std::nullopt;
    return Refusal{RequestField::BAND, "*No band " + quoted_excerpt(band) + " in the band table",
                   std::nullopt};
}

void apply_output(Model& model, const OutputPlan& plan) {
    model.set_if_mod(plan.mod);
    model.set_if_iq_swap(plan.iq_swap);
    model.configure_for_output(plan.band, plan.gain_state, plan.frequency_Hz, plan.power_dBm);
}

void switch_output_off(Model& model) {
    model.set_if_on(false);
    model.set_lo_on(false);
}

void apply_band(Model& model, const std::string& band, const std::string& gain_state) {
    const Bands& bands = model.band_table();
    const std::string band_scpi = bands.definition(band).scpi();
    const std::string gain_scpi = scpi_of_gain_state(gain_state);
    model.set_xmu_band(band_scpi);
    model.set_xmu_gain_state(gain_scpi);
}

std::optional<Refusal> check_if_request(const IfRequest& request) {
    if (request.power_dBm > kIfInputLimit_dBm)
        return Refusal{RequestField::IF_POWER, "*IF In power level must be ≤ 18 dBm",
                       kIfInputLimit_dBm};
    return std::nullopt;
}

void apply_if(Model& model, const IfRequest& request) {
    model.set_if_mod(request.mod);
    model.set_if_iq_swap(request.iq_swap);
    model.set_if_frequency_Hz(request.frequency_Hz);
    model.set_if_power_dBm(request.power_dBm);
    model.set_if_on(true);
}

void switch_if_off(Model& model) {
    model.set_if_on(false);
}

std::optional<Refusal> check_lo_request(const LoRequest& request) {
    if (request.power_dBm > kLoInputLimit_dBm)
        return Refusal{RequestField::LO_POWER, "*LO In power level must be ≤ 12 dBm",
                       kLoInputLimit_dBm};
    return std::nullopt;
}

void apply_lo(Model& model, const LoRequest& request) {
    model.set_lo_frequency_Hz(request.frequency_Hz);
    model.set_lo_power_dBm(request.power_dBm);
    model.set_lo_on(true);
}

void switch_lo_off(Model& model) {
    model.set_lo_on(false);
}
