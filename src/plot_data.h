#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

class GainCorrections;
class OutputCorrection;
class TouchstoneFile;

// What the plots show: values in dB over frequency in hertz, computed from the cable
// corrections and the converter's factory gain records, and the table they are exported as.

struct PlotPoint {
    double frequency_Hz = 0.0;
    double value_dB = 0.0;

    friend bool operator==(const PlotPoint& a, const PlotPoint& b) {
        return a.frequency_Hz == b.frequency_Hz && a.value_dB == b.value_dB;
    }
    friend bool operator!=(const PlotPoint& a, const PlotPoint& b) { return !(a == b); }
};

// One curve: its name (legend and table column), its points in ascending frequency, and the
// point in use now, when there is one.
struct PlotCurve {
    std::string name;
    std::vector<PlotPoint> points;
    std::optional<PlotPoint> marker;

    friend bool operator==(const PlotCurve& a, const PlotCurve& b) {
        return a.name == b.name && a.points == b.points && a.marker == b.marker;
    }
    friend bool operator!=(const PlotCurve& a, const PlotCurve& b) { return !(a == b); }
};

// Everything one plot shows. Without curves, `empty_text` says why.
struct PlotContent {
    std::string title;
    std::vector<PlotCurve> curves;
    // Measured points drawn faintly behind the curves, without a legend entry each.
    std::vector<PlotCurve> measured;
    // The frequency range the plot opens on; no value: the range of its points.
    std::optional<std::pair<double, double>> range_Hz;
    // A vertical line at the frequency in use.
    std::optional<double> marker_frequency_Hz;
    std::string empty_text;

    static PlotContent empty(std::string why) {
        PlotContent content;
        content.empty_text = std::move(why);
        return content;
    }

    friend bool operator==(const PlotContent& a, const PlotContent& b) {
        return a.title == b.title && a.curves == b.curves && a.measured == b.measured &&
               a.range_Hz == b.range_Hz && a.marker_frequency_Hz == b.marker_frequency_Hz &&
               a.empty_text == b.empty_text;
    }
    friend bool operator!=(const PlotContent& a, const PlotContent& b) { return !(a == b); }
};

// The stretches of a curve drawn as lines: its points split wherever a point has no place on
// the axes (a value or frequency that is not finite), such points left out. A cable that
// passes nothing at a data frequency (minus infinity dB) so shows as a break in its curve,
// never as a line drawn past the point.
std::vector<std::vector<PlotPoint>> drawn_runs(const std::vector<PlotPoint>& points);

// S21 of a loaded two-port correction at each of its data frequencies (minus infinity where
// the cable passes nothing), and at `in_use_Hz` as the marker when given. TouchstoneError for
// data without S21.
PlotCurve correction_curve(const std::string& name, const TouchstoneFile& correction,
                           std::optional<double> in_use_Hz);

// An output correction's points (what the IF level moves by, dB), and its value at `in_use_Hz`
// as the marker when given.
PlotCurve output_correction_curve(const std::string& name, const OutputCorrection& correction,
                                  std::optional<double> in_use_Hz);

// The factory gain records of one band and gain state as measured: one curve per record, each
// holding the record's points from `min_Hz` to `max_Hz`. TouchstoneError for a record body
// that is not two-port data.
std::vector<PlotCurve> measured_gain(const GainCorrections& gain, const std::string& band_scpi,
                                     const std::string& gain_state_scpi, double min_Hz,
                                     double max_Hz);

// The gain of one band and gain state at `temperature_C` from `min_Hz` to `max_Hz`, as the gain
// corrections give it. The gain is a straight line between two neighbouring record
// frequencies, so the curve has a point at both ends of the range and at every frequency of
// `measured` (measured_gain() of the same records) in between, and straight lines between the
// points are the gain everywhere. MissingKeyError when no record matches.
PlotCurve gain_curve(const std::string& name, const GainCorrections& gain,
                     const std::string& band_scpi, const std::string& gain_state_scpi,
                     double temperature_C, double min_Hz, double max_Hz,
                     const std::vector<PlotCurve>& measured, std::optional<double> in_use_Hz);

// The curves as comma-separated text: a header "frequency_Hz" and "<name> dB" for each curve,
// then one row for each frequency of any curve, ascending; a curve without a point at a row's
// frequency leaves its cell empty. Numbers as number_text() writes them. Names that hold a
// comma or a quote are quoted.
std::string curves_csv(const std::vector<PlotCurve>& curves);
