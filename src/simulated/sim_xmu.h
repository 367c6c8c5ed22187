#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include "simulated/sim_instrument.h"

namespace simulated {

// A simulated XMU converter. Identity and calibration data come from xmu_parameters() when it
// is created, temperatures at every reading. The auxiliary outputs are numbered switches
// ("ROUT:CLOS i" / "ROUT:OPEN i", 1 to aux_out_bits, or a channel list "(@1,3:5)"); they read
// one digit per output, all open at the start ("ROUT:CLOS:STAT?" answers "0,0,...,0").
// Calibration data stay readable while closed.
//
// Without choices the band and gain state are stored as the text given, unchanged; with them a
// band or gain state that is none of them is refused with "Data out of range", and one that is
// is stored as the choice is written.
class XMU : public Instrument {
  public:
    XMU();

    const std::string& band() const { return band_; }
    const std::string& gain_state() const { return gain_state_; }

    // The band and gain state the signal goes through, taken at one moment: safe from any
    // thread.
    struct Path {
        std::string band;
        std::string gain_state;
    };
    Path path() const;
    // "0b" and one digit per output, output 1 first.
    std::string aux_out() const { return "0b" + aux_out_; }
    const QByteArray& factory_cal() const { return factory_cal_; }
    const QByteArray& user_cal() const { return user_cal_; }

    const std::optional<std::vector<std::string>>& bands() const { return bands_; }
    void set_bands(const std::optional<std::vector<std::string>>& v) { bands_ = v; }
    const std::optional<std::vector<std::string>>& gain_states() const { return gain_states_; }
    void set_gain_states(const std::optional<std::vector<std::string>>& v) { gain_states_ = v; }

  protected:
    void reset_settings() override;

  private:
    void switch_outputs(const ProgramUnit& unit, char state);

    std::string band_ = "BAND1";
    std::string gain_state_ = "LO";
    std::string aux_out_;  // one digit per output, output 1 first
    QByteArray factory_cal_;
    QByteArray user_cal_;
    std::optional<std::vector<std::string>> bands_;
    std::optional<std::vector<std::string>> gain_states_;
};

}  // namespace simulated
