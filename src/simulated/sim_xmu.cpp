/*
 * Simulates the converter by wiring its settings to a command table. The constructor takes
 * identity and calibration data from xmu_parameters(), sets the start settings, then registers
 * commands whose handlers hold references to this object's fields, so each command reads or
 * changes the same state the accessors show. Output switching parses a number or a channel list
 * with output_numbers(), checks every number against aux_out_bits, then writes one digit per
 * output. path() copies band and gain state under the instrument's state lock, so other threads
 * can take it while commands run.
 */
#include "simulated/sim_xmu.h"

#include <algorithm>

#include "number_text.h"
#include "simulated/parameters.h"

namespace simulated {

namespace {

// The outputs a parameter names: one number, or a channel list "(@1,3:5)".
std::vector<long long> output_numbers(std::string_view text) {
    // Built once and thrown for any malformed number, item or range.
    const ScpiError out_of_range(-222, "Data out of range");
    text = trim(text);
    std::vector<long long> numbers;
    // Anything not shaped as "(@...)" must be one whole number: "3" gives {3}.
    if (text.size() < 3 || text.substr(0, 2) != "(@" || text.back() != ')') {
        const auto number = parse_integer(text);
        if (!number) throw out_of_range;
        return {*number};
    }
    // Strips "(@" and ")": "(@1,3:5)" leaves "1,3:5".
    std::string_view list = text.substr(2, text.size() - 3);
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        const std::size_t colon = item.find(':');
        const auto first = parse_integer(item.substr(0, colon));
        // An item without a colon is a range of one number.
        const auto last =
            colon == std::string_view::npos ? first : parse_integer(item.substr(colon + 1));
        // A reversed range or one of more than 1001 numbers is refused. Duplicates stay: "(@1,1)"
        // gives {1,1}, which sets the same digit twice.
        if (!first || !last || *last < *first || *last - *first > 1000) throw out_of_range;
        for (long long n = *first; n <= *last; ++n) numbers.push_back(n);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return numbers;
}

}  // namespace

XMU::XMU() {
    const XmuParameters& p = xmu_parameters();
    identity_ = "Koravel," + p.model + "," + std::to_string(p.serial_no) + "," + p.firmware;
    factory_cal_ = p.factory_cal;
    user_cal_ = p.user_cal;
    XMU::reset_settings();  // the start settings, the outputs among them

    // Calibration data: a block each way, with or without an open link.
    auto calibration = [](const char* header, QByteArray& data) {
        Command command(header, false);
        command.set = [&data](const ProgramUnit& unit) {
            if (!unit.block) throw ScpiError(-104, "Data type error");
            data = *unit.block;
        };
        command.query = [&data](const ProgramUnit& unit) {
            no_parameters(unit);
            return block(data);
        };
        return command;
    };
    auto choice = [](const char* header, std::string& state,
                     const std::optional<std::vector<std::string>>& choices) {
        Command command(header);
        // The lambda keeps the address of the member optional, not a copy, so choices set later
        // with set_bands() or set_gain_states() apply to this command.
        const auto* allowed = &choices;
        command.set = [&state, allowed](const ProgramUnit& unit) {
            // With no choices the raw argument text is stored as given.
            state = *allowed ? choice_value(single_parameter(unit), **allowed) : unit.argument;
        };
        command.query = [&state](const ProgramUnit& unit) {
            no_parameters(unit);
            return text(state);
        };
        return command;
    };
    auto temperature = [](const char* header, double XmuParameters::*member) {
        // The value is read again from xmu_parameters() at every query, not cached.
        return reading(header, [member] { return text(number_text(xmu_parameters().*member)); });
    };
    auto output_switch = [this](const char* header, char state) {
        Command command(header);
        command.set = [this, state](const ProgramUnit& unit) { switch_outputs(unit, state); };
        return command;
    };
    add_commands({
        calibration("CALibration:DATA:FACTory", factory_cal_),
        calibration("CALibration:DATA:USER", user_cal_),
        choice("[SOURce]:FREQuency:CHANnel", band_, bands_),
        choice("INPut:GAIN[:STATe]", gain_state_, gain_states_),
        temperature("MEASure:TEMPerature1", &XmuParameters::output_temp_C),
        temperature("MEASure:TEMPerature2", &XmuParameters::input_temp_C),
        temperature("MEASure:TEMPerature3", &XmuParameters::ambient_temp_C),
        reading("ROUTe:CLOSe:STATe",
                [this] {
                    // Joins the digits with commas: "010" answers "0,1,0".
                    std::string fields;
                    for (const char c : aux_out_) {
                        if (!fields.empty()) fields += ',';
                        fields += c;
                    }
                    return text(fields);
                }),
        output_switch("ROUTe:CLOSe", '1'),
        output_switch("ROUTe:OPEN", '0'),
    });
}

void XMU::reset_settings() {
    band_ = "BAND1";
    gain_state_ = "LO";
    // Always at least one digit, even when aux_out_bits is 0 or negative.
    aux_out_.assign(static_cast<std::size_t>(std::max(xmu_parameters().aux_out_bits, 1)), '0');
}

void XMU::switch_outputs(const ProgramUnit& unit, char state) {
    const int outputs = xmu_parameters().aux_out_bits;
    const std::vector<long long> numbers = output_numbers(single_parameter(unit));
    // Every number is checked before any output changes, so a list with one bad number leaves all
    // outputs as they were.
    for (const long long number : numbers)
        if (number < 1 || number > outputs) throw ScpiError(-222, "Data out of range");
    // Grows the digits if aux_out_bits rose after the last reset; the new outputs start open.
    if (aux_out_.size() < static_cast<std::size_t>(outputs))
        aux_out_.resize(static_cast<std::size_t>(outputs), '0');
    // Output 1 is the first digit, index 0.
    for (const long long number : numbers) aux_out_[static_cast<std::size_t>(number - 1)] = state;
}

XMU::Path XMU::path() const {
    const auto lock = lock_state();
    return Path{band_, gain_state_};
}

}  // namespace simulated
