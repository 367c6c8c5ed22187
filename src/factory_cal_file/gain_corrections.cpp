/*
 * Gives the converter's gain from its factory gain records. The constructor takes the shared
 * record list and sets up one cache slot per record. parsed() reads a record's body into its slot
 * on first use. s21_dB() finds the matching records, chooses their temperature scale from the
 * first match and sorts them by temperature. It then reads S21 at the asked frequency from each
 * record and passes the temperature/gain pairs to interpolate(). The free functions match records
 * the same way, or parse one body afresh without any cache.
 */
#include "factory_cal_file/gain_corrections.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "errors.h"
#include "names.h"
#include "number_text.h"
#include "touchstone_file.h"

namespace {

// Records with only a chamber temperature are placed on the chamber scale, so the asked converter
// temperature is moved down by this offset before looking up; for example, 25.0 °C is looked up at
// 19.0 °C.
constexpr double kChamberOffset_C = 6.0;

}  // namespace

// A record body read once: its data, or why it could not be read.
struct GainCorrections::Parsed {
    TouchstoneFile file;
    std::string error;
};

GainCorrections::GainCorrections(SharedMeasurementRecords gain_measurements)
    : records_(std::move(gain_measurements)) {
    if (!records_) throw PreconditionError("gain corrections need a record list");
    // Slot i caches record i. The list is shared as const and cannot change size, so the indexes
    // stay valid for the object's life.
    parsed_.resize(records_->size());
}

// The index must be below the record count. A failed parse is cached too, with its error text, so
// a bad body is read only once however often it is asked for.
const GainCorrections::Parsed& GainCorrections::parsed(std::size_t index) const {
    auto& slot = parsed_[index];
    if (!slot) {
        auto p = std::make_shared<Parsed>();
        // When the loader gives no error text, the kept error is empty, and the TouchstoneError
        // message then ends after its colon.
        if (!p->file.load_from_str((*records_)[index].contents))
            p->error = p->file.last_error().value_or("");
        slot = std::move(p);
    }
    return *slot;
}

std::vector<const MeasurementRecord*> GainCorrections::gain_measurements_for(
    const std::string& band_scpi, const std::string& gain_state_scpi) const {
    return find_measurements_for(band_scpi, gain_state_scpi, *records_);
}

// Matching is done by index rather than with find_measurements_for, so parsed() can reach the
// cache slot of the same record.
double GainCorrections::s21_dB(double frequency_Hz, const std::string& band_scpi,
                               const std::string& gain_state_scpi,
                               double xmu_ambient_temperature_C) const {
    const MeasurementRecords& records = *records_;
    std::vector<std::size_t> selected;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (same_name(records[i].band_scpi, band_scpi) &&
            same_name(records[i].gain_state_scpi, gain_state_scpi))
            selected.push_back(i);
    if (selected.empty())
        throw MissingKeyError("no gain measurements for band " + quoted_excerpt(band_scpi) +
                              " and gain state " + quoted_excerpt(gain_state_scpi));

    // The first matching record in data order sets the scale for all of them. If it lacks the
    // converter temperature, every record uses its chamber temperature, even records that carry a
    // converter temperature.
    const bool on_converter_scale = records[selected.front()].xmu_ambient_temp_C.has_value();
    const double offset_C = on_converter_scale ? 0.0 : kChamberOffset_C;
    std::vector<double> temperatures;
    temperatures.reserve(selected.size());
    for (std::size_t i : selected) {
        if (on_converter_scale) {
            if (!records[i].xmu_ambient_temp_C)
                throw MissingKeyError("a gain measurement for band " + quoted_excerpt(band_scpi) +
                                      " and gain state " + quoted_excerpt(gain_state_scpi) +
                                      " has no xmu_ambient_temp_C");
            temperatures.push_back(*records[i].xmu_ambient_temp_C);
        } else {
            temperatures.push_back(records[i].chamber_temp_C);
        }
    }

    // Ascending temperature, equal ones in data order. (A NaN, which the factory data reader
    // never gives, sorts last so that the order stays well defined.)
    std::vector<std::size_t> order(selected.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto key = [&](std::size_t k) {
        return std::isnan(temperatures[k]) ? std::numeric_limits<double>::infinity()
                                           : temperatures[k];
    };
    // stable_sort keeps records at equal temperatures in data order, so the same data always give
    // the same sequence to interpolate().
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(a) < key(b); });

    std::vector<double> xs;
    std::vector<double> ys;
    xs.reserve(order.size());
    ys.reserve(order.size());
    for (std::size_t k : order) {
        // selected[k] maps the sorted position back to the record's index in the full list, which
        // is the index the cache uses.
        const Parsed& p = parsed(selected[k]);
        // No network means the body failed to load, so no gain can be read from it.
        if (!p.file.network())
            throw TouchstoneError("gain measurement for band " + quoted_excerpt(band_scpi) +
                                  " and gain state " + quoted_excerpt(gain_state_scpi) +
                                  " is not Touchstone data: " + p.error);
        xs.push_back(temperatures[k]);
        ys.push_back(p.file.s21_dB(frequency_Hz));
    }
    return interpolate(xs, ys, xmu_ambient_temperature_C - offset_C);
}

// The pointers point into `measurements` and stay valid only while that vector lives unchanged.
std::vector<const MeasurementRecord*> find_measurements_for(
    const std::string& band_scpi, const std::string& gain_state_scpi,
    const MeasurementRecords& measurements) {
    std::vector<const MeasurementRecord*> out;
    for (const auto& record : measurements)
        if (same_name(record.band_scpi, band_scpi) &&
            same_name(record.gain_state_scpi, gain_state_scpi))
            out.push_back(&record);
    return out;
}

// Parses the text on every call with nothing cached, so repeated lookups on one body pay the parse
// each time.
double s21_dB(double frequency_Hz, std::string_view contents) {
    TouchstoneFile file;
    if (!file.load_from_str(contents))
        throw TouchstoneError(file.last_error().value_or("not Touchstone data"));
    return file.s21_dB(frequency_Hz);
}

const std::string& band_scpi_from(const MeasurementRecord& record) {
    return record.band_scpi;
}
