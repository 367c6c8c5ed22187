/*
 * Turns cable corrections, output corrections and factory gain records into curves of dB over
 * frequency, and exports curves as comma-separated text. Corrections are sampled at their own data
 * frequencies. Gain records are parsed and clipped to a range. The interpolated gain is sampled at
 * the range ends and at every measured frequency between them, so straight segments reproduce it.
 * drawn_runs splits a point list wherever a point is not finite, and curves_csv merges all curves
 * onto one ascending frequency column.
 */
#include "plot_data.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "factory_cal_file/gain_corrections.h"
#include "number_text.h"
#include "output_correction.h"
#include "touchstone_file.h"

std::vector<std::vector<PlotPoint>> drawn_runs(const std::vector<PlotPoint>& points) {
    std::vector<std::vector<PlotPoint>> runs;
    // Starting as broken makes the first finite point open the first run; an empty or all
    // non-finite list gives no runs.
    bool broken = true;
    for (const PlotPoint& p : points) {
        if (!std::isfinite(p.frequency_Hz) || !std::isfinite(p.value_dB)) {
            broken = true;
            continue;
        }
        // Example: values 1, minus infinity, 2, 3 give two runs, {1} and {2, 3}.
        if (broken) runs.emplace_back();
        broken = false;
        runs.back().push_back(p);
    }
    return runs;
}

PlotCurve correction_curve(const std::string& name, const TouchstoneFile& correction,
                           std::optional<double> in_use_Hz) {
    PlotCurve curve;
    curve.name = name;
    const auto& network = correction.network();
    // Without loaded network data the curve has no points, but the marker is still taken from
    // s21_dB.
    if (network) {
        curve.points.reserve(network->size());
        for (double f : network->frequencies_Hz) curve.points.push_back({f, correction.s21_dB(f)});
    }
    if (in_use_Hz) curve.marker = PlotPoint{*in_use_Hz, correction.s21_dB(*in_use_Hz)};
    return curve;
}

PlotCurve output_correction_curve(const std::string& name, const OutputCorrection& correction,
                                  std::optional<double> in_use_Hz) {
    PlotCurve curve;
    curve.name = name;
    const auto& frequencies = correction.frequencies_Hz();
    for (std::size_t k = 0; k < frequencies.size(); ++k)
        curve.points.push_back({frequencies[k], correction.corrections_dB()[k]});
    // A correction without points gets neither points nor a marker.
    if (in_use_Hz && !frequencies.empty())
        curve.marker = PlotPoint{*in_use_Hz, correction.correction_dB(*in_use_Hz)};
    return curve;
}

std::vector<PlotCurve> measured_gain(const GainCorrections& gain, const std::string& band_scpi,
                                     const std::string& gain_state_scpi, double min_Hz,
                                     double max_Hz) {
    std::vector<PlotCurve> measured;
    for (const MeasurementRecord* record : gain.gain_measurements_for(band_scpi, gain_state_scpi)) {
        const Network network = parse_touchstone(record->contents, 2);
        PlotCurve curve;
        // The legend names the gain state and the converter's ambient temperature, or the chamber
        // temperature when the record holds none.
        curve.name = gain_state_scpi + " at " +
                     (record->xmu_ambient_temp_C
                          ? number_text(*record->xmu_ambient_temp_C) + " °C"
                          : number_text(record->chamber_temp_C) + " °C in the chamber");
        for (std::size_t k = 0; k < network.size(); ++k) {
            const double f = network.frequencies_Hz[k];
            // Only points from min_Hz to max_Hz, both ends included, are kept, with S21 turned
            // into dB.
            if (f >= min_Hz && f <= max_Hz) curve.points.push_back({f, to_dB(network.s(k, 2, 1))});
        }
        measured.push_back(std::move(curve));
    }
    return measured;
}

PlotCurve gain_curve(const std::string& name, const GainCorrections& gain,
                     const std::string& band_scpi, const std::string& gain_state_scpi,
                     double temperature_C, double min_Hz, double max_Hz,
                     const std::vector<PlotCurve>& measured, std::optional<double> in_use_Hz) {
    std::vector<double> frequencies{min_Hz, max_Hz};
    // Only frequencies strictly inside the range are added, because the ends are already there;
    // sort and unique merge frequencies shared by several records. Example: a range of 18 to 20
    // GHz with records at 18, 19, 19 and 21 GHz gives 18, 19 and 20 GHz.
    for (const PlotCurve& record : measured)
        for (const PlotPoint& p : record.points)
            if (p.frequency_Hz > min_Hz && p.frequency_Hz < max_Hz)
                frequencies.push_back(p.frequency_Hz);
    std::sort(frequencies.begin(), frequencies.end());
    frequencies.erase(std::unique(frequencies.begin(), frequencies.end()), frequencies.end());

    PlotCurve curve;
    curve.name = name;
    curve.points.reserve(frequencies.size());
    for (double f : frequencies)
        curve.points.push_back({f, gain.s21_dB(f, band_scpi, gain_state_scpi, temperature_C)});
    if (in_use_Hz)
        curve.marker = PlotPoint{
            *in_use_Hz, gain.s21_dB(*in_use_Hz, band_scpi, gain_state_scpi, temperature_C)};
    return curve;
}

namespace {

std::string csv_field(const std::string& text) {
    // Fields without a comma, quote or line break go out as they are; otherwise the field is
    // quoted and each quote is doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string curves_csv(const std::vector<PlotCurve>& curves) {
    std::string text = "frequency_Hz";
    for (const PlotCurve& curve : curves) text += "," + csv_field(curve.name + " dB");
    text += "\n";
    // Frequency -> the value of each curve there.
    std::map<double, std::vector<std::optional<double>>> rows;
    for (std::size_t c = 0; c < curves.size(); ++c)
        for (const PlotPoint& p : curves[c].points) {
            // std::map keeps rows in ascending frequency and merges equal frequencies of different
            // curves into one row; resize gives each row one cell per curve, empty until a curve
            // fills it.
            auto& row = rows[p.frequency_Hz];
            row.resize(curves.size());
            row[c] = p.value_dB;
        }
    for (const auto& [frequency_Hz, values] : rows) {
        text += number_text(frequency_Hz);
        for (const auto& value : values) {
            text += ",";
            // A missing value leaves its cell empty, so every row still has one comma per curve.
            if (value) text += number_text(*value);
        }
        text += "\n";
    }
    return text;
}
