#pragma once

// What a band table read from outside must give its users: each band's frequencies and levels
// finite (or a named refusal when read), its output range rising, and every search and equation
// over the table either an answer or a named refusal.
#include <cmath>
#include <string>

#include "bands/bands.h"
#include "errors.h"
#include "fuzz_support.h"

namespace fuzz {

template <typename Read>
void finite_or_refused(Read read) {
    try {
        require(std::isfinite(read()));
    } catch (const ParseError&) {
    } catch (const MissingKeyError&) {
    }
}

inline void check_bands(const Bands& bands) {
    for (const std::string& name : bands.names()) {
        const BandDefinition& d = bands.definition(name);
        finite_or_refused([&] { return d.lo_frequency_Hz(); });
        finite_or_refused([&] { return d.lo_rms_power_dBm().as_double(); });
        finite_or_refused([&] { return d.if_coefficient().as_double(); });
        finite_or_refused([&] { return d.lo_coefficient().as_double(); });
        finite_or_refused([&] {
            const double low = d.rf_min_frequency_Hz();
            const double high = d.rf_max_frequency_Hz();
            require(low <= high);
            return high - low;
        });
        try {
            (void)d.scpi();
            (void)band_label(d);
            (void)bands.calculate_if_Hz(name, 1e10, 2e10);
            (void)bands.calculate_output_frequency_Hz(name, 1e10, 2e9);
        } catch (const ParseError&) {
        } catch (const MissingKeyError&) {
        } catch (const PreconditionError&) {
        }
    }
    try {
        const double low = bands.minimum_output_frequency_Hz();
        const double high = bands.maximum_output_frequency_Hz();
        require(!std::isnan(low) && !std::isnan(high));
        for (const double f : {low, high, (low + high) / 2, 2.5e10}) {
            (void)bands.find_band_by_output_frequency(f);
            (void)bands.neighbours_text(f);
        }
        (void)bands.listing();
        (void)bands.scpi_commands();
        (void)bands.find_band_by_scpi("BAND1", 9e9);
    } catch (const ParseError&) {
    } catch (const MissingKeyError&) {
    }
}

}  // namespace fuzz
