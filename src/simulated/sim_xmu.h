#pragma once

#include <QByteArray>
#include <string>

#include "simulated/sim_instrument.h"

namespace simulated {

// A simulated XMU converter. Identity and calibration data come from xmu_parameters() when it
// is created, temperatures at every reading. The auxiliary outputs are numbered switches
// ("ROUT:CLOS i" / "ROUT:OPEN i", 1 to aux_out_bits); they read "0" before the first switch
// and one digit per output afterwards. Calibration data stay readable while closed.
class XMU : public Instrument {
  public:
    XMU();

    const std::string& band() const { return band_; }
    const std::string& gain_state() const { return gain_state_; }
    // "0b" and one digit per output, output 1 first.
    std::string aux_out() const { return "0b" + aux_out_; }
    const QByteArray& factory_cal() const { return factory_cal_; }
    const QByteArray& user_cal() const { return user_cal_; }

  protected:
    bool handle_own(const ScpiMessage& message, QByteArray& answer) override;

  private:
    void switch_output(const std::string& argument, char state);

    std::string band_ = "BAND1";
    std::string gain_state_ = "LO";
    std::string aux_out_ = "0";
    QByteArray factory_cal_;
    QByteArray user_cal_;
};

}  // namespace simulated
