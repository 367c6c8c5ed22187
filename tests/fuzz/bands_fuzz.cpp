// libFuzzer target: any bytes as a band table, in both forms the program reads: the band
// definitions (band name -> keys) and the converter's factory band table (one flat mapping of
// suffixed keys). Each either refuses with a reason or gives a table its users can rely on.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "bands/bands.h"
#include "bands_check.h"
#include "errors.h"
#include "factory_cal_file/orvel_bands_yaml.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto definitions =
            std::make_shared<const BandDefinitions>(parse_band_definitions(text, "bands.yaml"));
        fuzz::check_bands(Bands(definitions));
    } catch (const ParseError& e) {
        fuzz::require_refusal(e.what());
    } catch (const std::runtime_error& e) {
        // The band definitions' reader names the file.
        fuzz::require(std::string(e.what()).find("bands.yaml") != std::string::npos);
    }
    try {
        const OrvelBandsYaml table(text);
        (void)table.bands();
        auto definitions = std::make_shared<const BandDefinitions>(table.convert());
        fuzz::check_bands(Bands(definitions));
    } catch (const ParseError& e) {
        fuzz::require_refusal(e.what());
    } catch (const MissingKeyError& e) {
        fuzz::require_refusal(e.what());
    }
    return 0;
}
