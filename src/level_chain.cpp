#include "level_chain.h"

#include <string>

#include "model.h"

namespace {

// The loss of a cable: the negative of its S21, or no value without a correction.
std::optional<double> cable_loss_dB(const TouchstoneFile* correction, double frequency_Hz) {
    if (!correction) return std::nullopt;
    return -1.0 * correction->s21_dB(frequency_Hz);
}

}  // namespace

LevelChain read_level_chain(Model& model) {
    LevelChain chain;
    const double lo_frequency = model.lo_frequency_Hz();
    chain.lo_cable_loss_dB = cable_loss_dB(model.lo_in_corrections(), lo_frequency);
    chain.lo_generator_dBm = model.lo_generator_power_dBm();
    chain.lo_in_dBm = chain.lo_generator_dBm - chain.lo_cable_loss_dB.value_or(0.0);

    const double if_frequency = model.if_frequency_Hz();
    chain.if_cable_loss_dB = cable_loss_dB(model.if_in_corrections(), if_frequency);
    chain.if_generator_dBm = model.if_generator_power_dBm();
    chain.if_in_dBm = chain.if_generator_dBm - chain.if_cable_loss_dB.value_or(0.0);

    const double output_frequency = model.output_frequency_Hz();
    const std::string band = model.xmu_band();
    const std::string gain_state = model.xmu_gain_state();
    const double ambient = model.ambient_temp_C();
    if (const auto* corrections = model.xmu_corrections())
        chain.xmu_gain_dB = corrections->s21_dB(output_frequency, band, gain_state, ambient);
    chain.output_cable_loss_dB = cable_loss_dB(model.xmu_out_corrections(), output_frequency);
    chain.output_dBm = chain.if_in_dBm + chain.xmu_gain_dB.value_or(0.0) -
                       chain.output_cable_loss_dB.value_or(0.0);
    return chain;
}
