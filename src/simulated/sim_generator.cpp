/*
 * Builds the simulated generator's command table on top of Instrument: flags and quantities bound
 * by reference to fields of settings_, fixed-value settings from only(), and two read-only
 * queries. The entries reach the range members through references, so ranges set after
 * construction apply to later messages. reset_settings() reassigns settings_ in place, which keeps
 * those references valid. signal() copies the output state under the lock that handle() holds for
 * a whole message.
 */
#include "simulated/sim_generator.h"

#include "number_text.h"

namespace simulated {

// A setting this generator has one value of: it takes that value (in any of `spellings`),
// refuses any other with -224, and reads `value`.
Instrument::Command Generator::only(const char* header, const char* value,
                                    std::vector<std::string> spellings) {
    Command command(header);
    command.set = [spellings = std::move(spellings)](const ProgramUnit& unit) {
        // The parameter is trimmed and upper-cased before the comparison, so `spellings` must be
        // written in upper case: "fixed" becomes "FIXED" and matches.
        const std::string given = upper(trim(single_parameter(unit)));
        for (const std::string& spelling : spellings)
            if (given == spelling) return;
        throw ScpiError(-224, "Illegal parameter value");
    };
    command.query = [value](const ProgramUnit& unit) {
        no_parameters(unit);
        return text(value);
    };
    return command;
}

Generator::Generator() {
    identity_ = "Koravel,TGX200,123,456";
    options_ = "TGX-Q705";
    Settings& s = settings_;
    // DEFault stands for these start values, which are also what reset_settings() restores, so
    // "FREQ DEF" and *RST agree.
    const Settings start;  // what DEFault stands for
    add_commands({
        flag("OUTPut1[:STATe]", s.on),
        flag("[SOURce1]:IQ[:STATe]", s.modulation),
        flag("[SOURce1]:IQ:SWAP[:STATe]", s.iq_swap),
        flag("[SOURce1]:POWer:ALC[:STATe]", s.alc),
        quantity("[SOURce1]:FREQuency[:CW]", s.frequency_Hz, ScpiUnit::hertz, frequency_range_Hz_,
                 start.frequency_Hz),
        quantity("[SOURce1]:FREQuency:FIXed", s.frequency_Hz, ScpiUnit::hertz, frequency_range_Hz_,
                 start.frequency_Hz),
        quantity("[SOURce1]:POWer[:LEVel][:IMMediate][:AMPLitude]", s.power_dBm, ScpiUnit::dBm,
                 level_range_dBm_, start.power_dBm),
        only("[SOURce1]:FREQuency:MODE", "CW", {"CW", "FIX", "FIXED"}),
        only("UNIT:POWer", "DBM", {"DBM"}),
        only("[SOURce1]:POWer:UNIT", "DBM", {"DBM"}),
        reading("[SOURce1]:POWer:PEP",
                [this] { return text(number_text(settings_.power_dBm + 3.0)); }),
        reading("CALibration1:IQModulator:LOCal", [] { return text("1"); }),
    });
}

Generator::Signal Generator::signal() const {
    // The three values come from one moment because handle() holds this same lock across a whole
    // message.
    const auto lock = lock_state();
    return Signal{settings_.on, settings_.frequency_Hz, settings_.power_dBm};
}

}  // namespace simulated
