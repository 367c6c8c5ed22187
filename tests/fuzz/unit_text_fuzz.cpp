// libFuzzer target: any bytes as the text of each unit field. The parser must neither overflow
// nor convert out of range (the build adds the sanitizers), and what it reads must hold:
// finite, no negative frequency, and the texts shown for it read back as the number they show.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "number_text.h"
#include "unit_text.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const Unit unit : {Unit::Hz, Unit::dBm, Unit::dB, Unit::Celsius}) {
        const auto value = parse_quantity(text, unit);
        if (!value) continue;
        require(std::isfinite(*value));
        if (unit == Unit::Hz) {
            require(!std::signbit(*value));
            const std::string shown = format_frequency_Hz(*value);
            if (*value < 9e18) {
                // Shown to the hertz: reads back as the value rounded to the hertz.
                const auto back = parse_quantity(shown, Unit::Hz);
                require(back && *back == std::round(*value));
            }
        } else {
            const std::string shown = format_decimals(*value, 4, true);
            const auto back = parse_quantity(shown, unit);
            require(back.has_value());
            require(format_decimals(*back, 4, true) == shown);
        }
    }
    return 0;
}
