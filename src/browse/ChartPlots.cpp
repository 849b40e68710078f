#include "browse/ChartPlots.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace veltro {

namespace {

constexpr double kDayMs = 24.0 * 3600 * 1000;
constexpr double kMeanLineOverhang = 0.3;  // beyond the first and last trial of a series

}  // namespace

TrialPlot PlotTrials(const SessionFigures& f) {
    TrialPlot plot;
    for (std::size_t i = 0; i < f.rows.size(); ++i) {
        const AnalysedRow& row = f.rows[i];
        const double position = static_cast<double>(i + 1);
        if (row.record.kind == TrialRecord::Kind::Trial) {
            (row.record.hand == Hand::Left ? plot.left : plot.right)
                .push_back({position, row.comparableForce});
            plot.yMax = std::max(plot.yMax, row.comparableForce);
        } else if (row.series) {
            const double av =
                ConvertForce(row.record.averageTenths / 10.0, row.statisticsUnit, f.unit);
            plot.deviceAverage.push_back({position, av});
            plot.yMax = std::max(plot.yMax, av);
        }
    }
    for (const SeriesFigures& s : f.series) {
        if (s.rows.empty()) {
            continue;
        }
        TrialPlot::MeanLine line;
        line.hand = s.hand;
        line.mean = s.mean;
        line.from = {static_cast<double>(s.rows.front() + 1) - kMeanLineOverhang, s.mean};
        line.to = {static_cast<double>(s.rows.back() + 1) + kMeanLineOverhang, s.mean};
        plot.means.push_back(line);
    }
    plot.xMax = static_cast<double>(std::max<std::size_t>(f.rows.size(), 1));
    return plot;
}

std::optional<std::int64_t> UtcMilliseconds(const std::string& iso) {
    std::tm tm{};
    int milliseconds = 0;
    int consumed = 0;
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6) {
        return std::nullopt;
    }
    if (iso.size() > static_cast<std::size_t>(consumed) + 1 && iso[consumed] == '.') {
        std::sscanf(iso.c_str() + consumed + 1, "%3d", &milliseconds);
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000 + milliseconds;
}

TrendPlot PlotTrend(const std::vector<TrendSession>& sessions) {
    TrendPlot plot;
    bool any = false;
    for (const TrendSession& s : sessions) {
        const std::optional<std::int64_t> at = UtcMilliseconds(s.startedAt);
        if (!at || (!s.left && !s.right)) {
            continue;
        }
        const auto x = static_cast<double>(*at);
        if (s.left) {
            plot.left.push_back({x, *s.left});
            plot.yMax = std::max(plot.yMax, *s.left);
        }
        if (s.right) {
            plot.right.push_back({x, *s.right});
            plot.yMax = std::max(plot.yMax, *s.right);
        }
        // A single session still gets a day either side, so its point is not on the edge.
        plot.xMin = any ? std::min(plot.xMin, x - kDayMs) : x - kDayMs;
        plot.xMax = any ? std::max(plot.xMax, x + kDayMs) : x + kDayMs;
        any = true;
    }
    return plot;
}

}  // namespace veltro
