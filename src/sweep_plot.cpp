/*
 * Turns a sweep's records into up to three curves over frequency (output estimate, measured level,
 * IF level sent), using only applied points. Each curve is sorted by frequency and dropped when
 * empty, and the title counts the points of the first curve kept.
 */
#include "sweep_plot.h"

#include <algorithm>
#include <string>

PlotContent sweep_plot_content(const std::vector<SweepRecord>& records) {
    PlotCurve output{kSweepOutputCurve, {}, std::nullopt};
    PlotCurve measured{kSweepMeasuredCurve, {}, std::nullopt};
    PlotCurve if_level{kSweepIfLevelCurve, {}, std::nullopt};
    for (const SweepRecord& r : records) {
        if (r.verdict != SweepVerdict::APPLIED) continue;
        if (r.output_estimate_dBm)
            output.points.push_back({r.frequency_Hz, *r.output_estimate_dBm});
        if (r.measured_dBm) measured.points.push_back({r.frequency_Hz, *r.measured_dBm});
        if (r.if_generator_power_dBm)
            if_level.points.push_back({r.frequency_Hz, *r.if_generator_power_dBm});
    }
    // Measured values alone do not make a plot: without an output estimate or an IF level, the
    // content is empty.
    if (output.points.empty() && if_level.points.empty())
        return PlotContent::empty("No point of the sweep was applied");
    const auto by_frequency = [](const PlotPoint& a, const PlotPoint& b) {
        return a.frequency_Hz < b.frequency_Hz;
    };
    PlotContent content;
    for (PlotCurve* curve : {&output, &measured, &if_level}) {
        std::stable_sort(curve->points.begin(), curve->points.end(), by_frequency);
        if (!curve->points.empty()) content.curves.push_back(std::move(*curve));
    }
    // front() is the output curve when it has points, otherwise the IF level curve; the check
    // above ensures one of them exists.
    content.title =
        "Sweep: " + std::to_string(content.curves.front().points.size()) + " points applied";
    return content;
}
