#include "level_chain.h"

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
    chain.xmu_gain_dB = model.xmu_gain_dB();
    chain.output_cable_loss_dB = cable_loss_dB(model.xmu_out_corrections(), output_frequency);
    // The output level has one source; within an update cycle it asks nothing again.
    if (chain.xmu_gain_dB || !model.xmu_corrections()) chain.output_dBm = model.output_power_dBm();
    return chain;
}
