#include "simulated/sim_generator.h"

#include "number_text.h"

namespace simulated {

Generator::Generator() {
    identity_ = "Koravel,TGX200,123,456";
    options_ = "TGX-Q705";
    Settings& s = settings_;
    add_commands({
        flag("OUTPut1[:STATe]", s.on),
        flag("[SOURce1]:IQ[:STATe]", s.modulation),
        flag("[SOURce1]:IQ:SWAP[:STATe]", s.iq_swap),
        quantity("[SOURce1]:FREQuency[:CW]", s.frequency_Hz, ScpiUnit::hertz, frequency_range_Hz_),
        quantity("[SOURce1]:FREQuency:FIXed", s.frequency_Hz, ScpiUnit::hertz, frequency_range_Hz_),
        quantity("[SOURce1]:POWer[:LEVel][:IMMediate][:AMPLitude]", s.power_dBm, ScpiUnit::dBm,
                 level_range_dBm_),
        reading("[SOURce1]:POWer:PEP",
                [this] { return text(number_text(settings_.power_dBm + 3.0)); }),
        reading("CALibration1:IQModulator:LOCal", [] { return text("1"); }),
    });
}

}  // namespace simulated
