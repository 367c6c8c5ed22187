#pragma once

#include <optional>

class Model;

// The level chain of the bench as the instruments are set now: each generator's level, its
// cable's loss and the level at the converter's input; the converter's gain, the output
// cable's loss and the level at the device under test. A loss or gain without its correction
// has no value and counts as 0 dB.
struct LevelChain {
    double lo_generator_dBm = 0.0;
    std::optional<double> lo_cable_loss_dB;
    double lo_in_dBm = 0.0;
    double if_generator_dBm = 0.0;
    std::optional<double> if_cable_loss_dB;
    double if_in_dBm = 0.0;
    std::optional<double> xmu_gain_dB;
    std::optional<double> output_cable_loss_dB;
    // No value when gain corrections are loaded but hold no record for the converter's band
    // and gain state: the output level is not known then.
    std::optional<double> output_dBm;
};

// Reads what the chain needs (frequencies, levels, the converter's band, gain state and ambient
// temperature); needs the three links and a band table that knows the converter's band
// (MissingKeyError otherwise). Outside an update cycle some values are asked twice.
LevelChain read_level_chain(Model& model);
