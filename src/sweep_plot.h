#pragma once

#include <vector>

#include "plot_data.h"
#include "sweep.h"

// What the plots show of a sweep: the estimated output level, the level the power sensor
// measured (a sweep that measures) and the IF level sent over frequency, from the points that
// were applied (refused and failed points have none of them).

inline constexpr const char* kSweepOutputCurve = "Output estimate";
inline constexpr const char* kSweepMeasuredCurve = "Measured";
inline constexpr const char* kSweepIfLevelCurve = "IF level sent";

// The curves that have points, in ascending frequency, whichever way the sweep went; without an
// applied point, an empty content that says so.
PlotContent sweep_plot_content(const std::vector<SweepRecord>& records);
