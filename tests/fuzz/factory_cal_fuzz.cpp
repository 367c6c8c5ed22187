// libFuzzer target: any bytes as a converter's factory data (the band table and the measurement
// sections after it), and as one section alone. The data either keep a reason in error(), or
// split into sections whose records carry finite temperatures; the tables made of them hold
// (see bands_check.h), and the gain they give at any frequency is a number or a named refusal.
#include <QByteArray>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bands_check.h"
#include "errors.h"
#include "factory_cal_file/factory_cal_file.h"
#include "fuzz_support.h"

using fuzz::require;

namespace {

void check_record(const MeasurementRecord& record) {
    require(std::isfinite(record.chamber_temp_C));
    for (const auto& t :
         {record.xmu_ambient_temp_C, record.xmu_output_temp_C, record.xmu_input_temp_C})
        require(!t || std::isfinite(*t));
}

void check_records(const std::optional<SharedMeasurementRecords>& records) {
    if (!records || !*records) return;
    for (const MeasurementRecord& record : **records) check_record(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::size_t joined = 0;
    for (const std::string& part : split_sections(text)) joined += part.size();
    require(joined <= size);
    try {
        check_record(process_measurement_headers(text));
    } catch (const ParseError& e) {
        fuzz::require_refusal(e.what());
    }

    // Serial numbers of both converter generations.
    for (const long long serial : {101000LL, 101026LL}) {
        const FactoryCalFile file(serial, QByteArray(text.data(), static_cast<int>(size)));
        if (file.error()) require(!file.error()->empty());
        for (const auto* records : {&file.group_delay_measurements(), &file.if_power_measurements(),
                                    &file.lo_power_measurements(), &file.detector_measurements(),
                                    &file.gain_measurements()})
            check_records(*records);
        const FactoryTables tables = factory_tables(file);
        require(tables.bands != nullptr);
        fuzz::check_bands(*tables.bands);
        if (!tables.gain_corrections) continue;
        for (const MeasurementRecord& record : tables.gain_corrections->gain_measurements()) {
            for (const double f : {0.0, 2e10, 2.4e10, 1e12}) {
                try {
                    const double gain = tables.gain_corrections->s21_dB(
                        f, record.band_scpi, record.gain_state_scpi, record.chamber_temp_C);
                    require(!std::isnan(gain));
                } catch (const TouchstoneError& e) {
                    fuzz::require_refusal(e.what());
                } catch (const MissingKeyError& e) {
                    fuzz::require_refusal(e.what());
                }
            }
        }
    }
    return 0;
}
