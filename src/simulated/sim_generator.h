#pragma once

#include <optional>
#include <string>
#include <vector>

#include "simulated/scpi_parser.h"
#include "simulated/sim_instrument.h"

namespace simulated {

// A simulated signal generator: RF state, IQ modulation, IQ swap, CW frequency and level, the
// level control loop (ALC). Its frequency mode is CW (FIXed is the same), its level unit dBm.
// Its peak envelope power is the level plus 3 dB; the IQ modulator adjustment always succeeds.
// Without ranges it takes every frequency and level as given; with them it refuses one outside
// its range with "Data out of range" and keeps the setting it had.
class Generator : public Instrument {
  public:
    Generator();

    bool on() const { return settings_.on; }
    double frequency_Hz() const { return settings_.frequency_Hz; }
    double power_dBm() const { return settings_.power_dBm; }

    // What it sends out, taken at one moment: safe from any thread.
    struct Signal {
        bool on = false;
        double frequency_Hz = 0.0;
        double power_dBm = 0.0;
    };
    Signal signal() const;

    const std::optional<Range>& frequency_range_Hz() const { return frequency_range_Hz_; }
    void set_frequency_range_Hz(const std::optional<Range>& v) { frequency_range_Hz_ = v; }
    const std::optional<Range>& level_range_dBm() const { return level_range_dBm_; }
    void set_level_range_dBm(const std::optional<Range>& v) { level_range_dBm_ = v; }

  protected:
    void reset_settings() override { settings_ = Settings(); }

  private:
    static Command only(const char* header, const char* value, std::vector<std::string> spellings);

    struct Settings {
        bool on = false;
        bool modulation = false;
        bool iq_swap = false;
        bool alc = true;  // the level control loop
        double frequency_Hz = 1000000000.0;
        double power_dBm = -10.0;
    };
    Settings settings_;
    std::optional<Range> frequency_range_Hz_;
    std::optional<Range> level_range_dBm_;
};

}  // namespace simulated
