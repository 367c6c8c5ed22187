#pragma once

#include "simulated/sim_instrument.h"

namespace simulated {

// A simulated signal generator: RF state, IQ modulation, IQ swap, CW frequency and level.
// Its peak envelope power is the level plus 3 dB; the IQ modulator adjustment always succeeds.
class Generator : public Instrument {
  public:
    Generator();

    bool on() const { return on_; }
    double frequency_Hz() const { return frequency_Hz_; }
    double power_dBm() const { return power_dBm_; }

  protected:
    bool handle_own(const ScpiMessage& message, QByteArray& answer) override;

  private:
    bool on_ = false;
    bool modulation_ = false;
    bool iq_swap_ = false;
    double frequency_Hz_ = 1000000000.0;
    double power_dBm_ = -10.0;
};

}  // namespace simulated
