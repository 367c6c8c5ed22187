#include "simulated/sim_generator.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "number_text.h"

namespace simulated {

namespace {

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "<number>[ ]<unit>" where the unit, when given, is one of `units` (scaled by its factor).
struct Unit {
    const char* name;
    double factor;
};
template <std::size_t N>
std::optional<double> read_quantity(std::string_view text, const Unit (&units)[N]) {
    text = trim(text);
    std::size_t end = text.size();
    while (end > 0 && std::isalpha(static_cast<unsigned char>(text[end - 1]))) --end;
    const std::string_view unit = text.substr(end);
    const auto number = parse_double(text.substr(0, end));
    if (!number) return std::nullopt;
    if (unit.empty()) return number;
    for (const Unit& u : units)
        if (same_letters(unit, u.name)) return *number * u.factor;
    return std::nullopt;
}

constexpr Unit frequency_units[] = {{"Hz", 1.0}, {"kHz", 1e3}, {"MHz", 1e6}, {"GHz", 1e9}};
constexpr Unit level_units[] = {{"dBm", 1.0}};

}  // namespace

Generator::Generator() {
    identity_ = "Koravel,TGX200,123,456";
    options_ = "TGX-Q705";
}

bool Generator::handle_own(const ScpiMessage& message, QByteArray& answer) {
    const std::string& h = message.header;
    auto flag = [&](const char* name, bool& state) {
        const std::string command(name);
        if (h == command + "?") {
            assert_connected();
            answer = line(state ? "1" : "0");
            return true;
        }
        if (h == command) {
            assert_connected();
            bool value = false;
            if (read_bool(message.argument, value)) state = value;
            return true;
        }
        return false;
    };
    auto quantity = [&](const char* name, double& state, const auto& units) {
        const std::string command(name);
        if (h == command + "?") {
            assert_connected();
            answer = line(number_text(state));
            return true;
        }
        if (h == command) {
            assert_connected();
            if (const auto value = read_quantity(message.argument, units))
                state = *value;
            else
                push_error(-224, "Illegal parameter value");
            return true;
        }
        return false;
    };
    if (flag("OUTP:STAT", on_) || flag("SOUR1:IQ:STAT", modulation_) ||
        flag("SOUR1:IQ:SWAP", iq_swap_) ||
        quantity("SOUR1:FREQ:CW", frequency_Hz_, frequency_units) ||
        quantity("SOUR1:POW:LEV:IMM:AMPL", power_dBm_, level_units))
        return true;
    if (h == "SOUR1:POW:PEP?") {
        assert_connected();
        answer = line(number_text(power_dBm_ + 3.0));
        return true;
    }
    if (h == "CAL1:IQM:LOC?") {
        assert_connected();
        answer = line("1");
        return true;
    }
    return false;
}

}  // namespace simulated
