#pragma once

#include <vector>

#include "plot_data.h"
#include "sweep.h"

// What the plots show of a sweep: the estimated output level and the IF level sent over
// frequency, from the points that were applied (refused and failed points have neither).

inline constexpr const char* kSweepOutputCurve = "Output estimate";
inline constexpr const char* kSweepIfLevelCurve = "IF level sent";

// Both curves in ascending frequency, whichever way the sweep went; without an applied
// point, an empty content that says so.
PlotContent sweep_plot_content(const std::vector<SweepRecord>& records);
