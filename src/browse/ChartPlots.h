#pragma once
// What the charts plot, worked out without a display: the chart widgets only draw it.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/SessionFigures.h"
#include "browse/SubjectTrend.h"

namespace veltro {

struct PlotPoint {
    double x = 0;
    double y = 0;

    bool operator==(const PlotPoint&) const = default;
};

// One session: each trial at its row's place (1, 2, ...), each series' mean as a short line
// over its trials, the device's AV at its statistics row.
struct TrialPlot {
    std::vector<PlotPoint> left;
    std::vector<PlotPoint> right;
    std::vector<PlotPoint> deviceAverage;
    struct MeanLine {
        Hand hand = Hand::Left;
        PlotPoint from;
        PlotPoint to;
        double mean = 0;
    };
    std::vector<MeanLine> means;
    double xMax = 1;  // the last row's place
    double yMax = 1;  // the highest force or AV, at least 1
};

TrialPlot PlotTrials(const SessionFigures& figures);

// A subject over time: x in milliseconds since 1970 (UTC), y the mean per hand.
struct TrendPlot {
    std::vector<PlotPoint> left;
    std::vector<PlotPoint> right;
    double xMin = 0;  // a day before the first session and after the last; both 0 when empty
    double xMax = 0;
    double yMax = 1;
};

TrendPlot PlotTrend(const std::vector<TrendSession>& sessions);

// "2026-12-12T18:32:34.123Z" as milliseconds since 1970; none for text that is not such a time.
std::optional<std::int64_t> UtcMilliseconds(const std::string& iso);

}  // namespace veltro
