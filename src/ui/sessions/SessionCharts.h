#pragma once
// The session's trials as points per hand with each series' mean as a line and the device's
// AV beside it; and a subject's mean per hand across sessions over time.

#include <QString>

#include "browse/ChartPlots.h"

class QChart;

namespace veltro {

// The caller owns the chart (a chart view takes it over).
QChart* CreateTrialChart(const TrialPlot& plot, ForceUnit unit);

QChart* CreateSubjectTrendChart(const QString& subject, const TrendPlot& plot, ForceUnit unit);

}  // namespace veltro
