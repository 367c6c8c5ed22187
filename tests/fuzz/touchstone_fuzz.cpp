// libFuzzer target: any bytes as Touchstone text, for each port count. The reader either refuses
// with a line and a reason, or gives data its users can trust: strictly rising frequencies in
// hertz that are finite and not negative, a full matrix of finite parameters per frequency, a
// finite reference; and S21 read from them is a number at any frequency.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors.h"
#include "fuzz_support.h"
#include "touchstone_file.h"

using fuzz::require;

namespace {

void check(const Network& network, int ports) {
    require(network.ports == ports);
    require(std::isfinite(network.reference_ohm));
    require(!network.frequencies_Hz.empty());
    for (std::size_t i = 0; i < network.size(); ++i) {
        require(std::isfinite(network.frequencies_Hz[i]) && network.frequencies_Hz[i] >= 0.0);
        if (i > 0) require(network.frequencies_Hz[i] > network.frequencies_Hz[i - 1]);
    }
    require(network.parameters.size() == network.size() * std::size_t(ports * ports));
    for (const auto& p : network.parameters)
        require(std::isfinite(p.real()) && std::isfinite(p.imag()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int ports = 1; ports <= 4; ++ports) {
        try {
            check(parse_touchstone(text, ports), ports);
        } catch (const TouchstoneError& e) {
            fuzz::require_refusal(e.what());
        }
    }
    TouchstoneFile file;
    if (!file.load_from_str(text)) {
        require(file.last_error().has_value());
        fuzz::require_refusal(*file.last_error());
        return 0;
    }
    const double low = file.min_frequency_Hz();
    const double high = file.max_frequency_Hz();
    require(low <= high);
    for (const double f : {0.0, low, (low + high) / 2, high, high * 2 + 1})
        require(!std::isnan(file.s21_dB(f)));
    require(!file.range_text().empty());
    (void)file.range_warning("IF cable", high * 2 + 1);
    (void)file.s21_warning();
    return 0;
}
