#include "simulated/sim_instrument.h"

#include "errors.h"
#include "instrument/block.h"
#include "number_text.h"

namespace simulated {

namespace {
constexpr std::size_t max_queued_errors = 10;
}

Instrument::Instrument()
    : identity_("Koravel,Model,FirmwareVersion,SerialNo"), options_("option1,option2,option3") {}

void Instrument::assert_connected() const {
    if (!connected_) throw InstrumentTimeout("timed out");
}

QByteArray Instrument::line(std::string_view text) {
    QByteArray bytes(text.data(), static_cast<int>(text.size()));
    bytes.append('\n');
    return bytes;
}

QByteArray Instrument::block(const QByteArray& data) {
    QByteArray bytes = block_header(static_cast<std::size_t>(data.size()));
    bytes.reserve(bytes.size() + data.size() + 1);
    bytes.append(data);
    bytes.append('\n');
    return bytes;
}

void Instrument::push_error(int code, const std::string& text) {
    if (errors_.size() >= max_queued_errors) {
        errors_.back() = "-350,\"Queue overflow\"";
        return;
    }
    errors_.push_back(std::to_string(code) + ",\"" + text + "\"");
}

bool Instrument::read_bool(const std::string& argument, bool& value) {
    const std::string_view text = trim(argument);
    if (text == "1" || text == "ON" || text == "on")
        value = true;
    else if (text == "0" || text == "OFF" || text == "off")
        value = false;
    else {
        push_error(-224, "Illegal parameter value");
        return false;
    }
    return true;
}

QByteArray Instrument::handle(const ScpiMessage& message) {
    if (message.malformed) {
        push_error(-160, "Block data error");
        return {};
    }
    const std::string& h = message.header;
    if (h.empty()) return {};
    // Commands that work whether or not the link counts as connected.
    if (h == "*OPT?") return line(options_);
    if (h == "*OPC?") return line("1");
    if (h == "*CLS") {
        errors_.clear();
        return {};
    }
    if (h == "SYST:ERR?") {
        if (errors_.empty()) return line("0,\"No error\"");
        const std::string entry = errors_.front();
        errors_.pop_front();
        return line(entry);
    }
    QByteArray answer;
    if (handle_own(message, answer)) return answer;
    assert_connected();
    if (h == "*IDN?") return line(identity_);
    if (h == "*RST") return {};  // the state is kept, as the bench expects
    push_error(-113, "Undefined header");
    return {};
}

bool Instrument::handle_own(const ScpiMessage&, QByteArray&) {
    return false;
}

}  // namespace simulated
