#pragma once
// The session's trials as points per hand with each series' mean as a line and the device's
// AV beside it; and a subject's figure per hand across sessions, one place per session in the
// order they were recorded, so sessions minutes apart stay apart.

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
    std::optional<double> left;  // the protocol's figure, in the trend's unit
    std::optional<double> right;
    std::optional<double> highest;  // the highest trial of either hand
};

// The low grip strength line of the subject's sex, in the trend's unit.
struct TrendLine {
    double value = 0;
    QString name;  // "EWGSOP2: low grip strength below 16 kg (women)"
};

// figureName: "Mean of three" or "Best trial". With a line, the highest trial of each session
// is drawn too, since that is what the line judges.
QChart* CreateSubjectTrendChart(const QString& subject, const std::vector<TrendPoint>& points,
                                ForceUnit unit, const QString& figureName,
                                const std::optional<TrendLine>& line = std::nullopt);

// The labels of the trend's sessions: the date, with the time where two share a date.
QStringList TrendLabels(const std::vector<QDateTime>& starts);

}  // namespace veltro
