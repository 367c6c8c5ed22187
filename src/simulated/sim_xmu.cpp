#include "simulated/sim_xmu.h"

#include "number_text.h"
#include "simulated/parameters.h"

namespace simulated {

XMU::XMU() {
    const XmuParameters& p = xmu_parameters();
    identity_ = "Koravel," + p.model + "," + std::to_string(p.serial_no) + "," + p.firmware;
    factory_cal_ = p.factory_cal;
    user_cal_ = p.user_cal;
}

void XMU::switch_output(const std::string& argument, char state) {
    const int outputs = xmu_parameters().aux_out_bits;
    const auto number = parse_integer(argument);
    if (!number || *number < 1 || *number > outputs) {
        push_error(-222, "Data out of range");
        return;
    }
    if (aux_out_.size() < static_cast<std::size_t>(outputs))
        aux_out_.resize(static_cast<std::size_t>(outputs), '0');
    aux_out_[static_cast<std::size_t>(*number - 1)] = state;
}

bool XMU::handle_own(const ScpiMessage& message, QByteArray& answer) {
    const std::string& h = message.header;
    // Calibration data need no open link.
    auto cal = [&](const char* name, QByteArray& data) {
        const std::string command(name);
        if (h == command + "?") {
            answer = block(data);
            return true;
        }
        if (h == command) {
            if (message.block)
                data = *message.block;
            else
                push_error(-104, "Data type error");
            return true;
        }
        return false;
    };
    if (cal("CAL:DATA:FACT", factory_cal_) || cal("CAL:DATA:USER", user_cal_)) return true;

    auto text = [&](const char* name, std::string& state) {
        const std::string command(name);
        if (h == command + "?") {
            assert_connected();
            answer = line(state);
            return true;
        }
        if (h == command) {
            assert_connected();
            state = message.argument;
            return true;
        }
        return false;
    };
    if (text("SOUR:FREQ:CHAN", band_) || text("INPUT:GAIN:STAT", gain_state_)) return true;

    const XmuParameters& p = xmu_parameters();
    auto temperature = [&](const char* name, double value) {
        if (h != name) return false;
        assert_connected();
        answer = line(number_text(value));
        return true;
    };
    if (temperature("MEAS:TEMP1?", p.output_temp_C) || temperature("MEAS:TEMP2?", p.input_temp_C) ||
        temperature("MEAS:TEMP3?", p.ambient_temp_C))
        return true;

    if (h == "ROUT:CLOS:STAT?") {
        assert_connected();
        std::string fields;
        for (const char c : aux_out_) {
            if (!fields.empty()) fields += ',';
            fields += c;
        }
        answer = line(fields);
        return true;
    }
    if (h == "ROUT:CLOS" || h == "ROUT:OPEN") {
        assert_connected();
        switch_output(message.argument, h == "ROUT:CLOS" ? '1' : '0');
        return true;
    }
    return false;
}

}  // namespace simulated
