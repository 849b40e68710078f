#pragma once
// The session's trials as points per hand with each series' mean as a line and the device's
// AV beside it; and a subject's mean per hand across sessions over time.

#include <QDateTime>
#include <optional>
#include <vector>

#include "analysis/SessionFigures.h"

class QChart;

namespace veltro {

// The caller owns the chart (a chart view takes it over).
QChart* CreateTrialChart(const SessionFigures& figures);

struct TrendPoint {
    QDateTime started;
    std::optional<double> left;  // mean, in the trend's unit
    std::optional<double> right;
};

QChart* CreateSubjectTrendChart(const QString& subject, const std::vector<TrendPoint>& points,
                                ForceUnit unit);

}  // namespace veltro
