#include "analysis/SessionFigures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "analysis/DeviceClock.h"
#include "journal/SessionExport.h"

namespace veltro {

namespace {

constexpr double kTenth = 0.1;
// A device value rounded to a tenth is at most half a tenth from the exact figure; the
// slack absorbs binary fractions, not real differences.
constexpr double kRoundingTolerance = kTenth / 2 + 1e-9;

struct Spread {
    double mean = 0;
    std::optional<double> deviation;
    std::optional<double> variation;
};

Spread SpreadOf(std::span<const double> values) {
    Spread s;
    if (values.empty()) {
        return s;
    }
    double sum = 0;
    for (const double v : values) {
        sum += v;
    }
    s.mean = sum / static_cast<double>(values.size());
    if (values.size() < 2) {
        return s;
    }
    double squares = 0;
    for (const double v : values) {
        squares += (v - s.mean) * (v - s.mean);
    }
    s.deviation = std::sqrt(squares / static_cast<double>(values.size() - 1));
    if (s.mean != 0) {
        s.variation = *s.deviation / s.mean * 100.0;
    }
    return s;
}

double ForceOf(const TrialRecord& r, ForceUnit to) {
    return ConvertForce(r.forceTenths * kTenth, r.unit, to);
}

// Marks later copies of an unacknowledged record; returns the rows to show.
std::vector<AnalysedRow> CollapseResent(std::span<const TrialRecord> records,
                                        std::span<const TrialRecord> earlierUnacknowledged) {
    std::vector<AnalysedRow> rows;
    // Unacknowledged records still waiting for their second copy: earlier ones first.
    std::vector<TrialRecord> waiting(earlierUnacknowledged.begin(), earlierUnacknowledged.end());
    std::vector<std::optional<std::size_t>> waitingRow(waiting.size());
    for (const TrialRecord& r : records) {
        const auto match = std::find_if(waiting.begin(), waiting.end(),
                                        [&](const TrialRecord& w) { return SameContent(w, r); });
        if (match != waiting.end()) {
            const auto index = static_cast<std::size_t>(match - waiting.begin());
            const std::optional<std::size_t> shown = waitingRow[index];
            waiting.erase(match);
            waitingRow.erase(waitingRow.begin() + static_cast<std::ptrdiff_t>(index));
            if (shown) {
                // The copy in this session is the row already shown.
                rows[*shown].resent = true;
                rows[*shown].record.acknowledged = r.acknowledged;
                continue;
            }
            AnalysedRow row;
            row.record = r;
            row.resent = true;
            rows.push_back(std::move(row));
        } else {
            AnalysedRow row;
            row.record = r;
            rows.push_back(std::move(row));
        }
        if (!r.acknowledged) {
            waiting.push_back(r);
            waitingRow.push_back(rows.size() - 1);
        }
    }
    return rows;
}

std::string Figure(std::optional<double> value, int decimals) {
    return value ? FormatFixed(*value, decimals) : std::string("—");
}

void CheckStatistics(SessionFigures& figures, std::size_t statisticsRow,
                     const SeriesFigures& series) {
    AnalysedRow& row = figures.rows[statisticsRow];
    const ForceUnit unit = row.statisticsUnit;
    std::vector<double> values;
    for (const std::size_t i : series.rows) {
        values.push_back(ForceOf(figures.rows[i].record, unit));
    }
    const Spread ours = SpreadOf(values);
    struct Check {
        const char* name;
        int deviceTenths;
        std::optional<double> ours;
        const char* unit;
    };
    const Check checks[] = {
        {"AV", row.record.averageTenths, ours.mean, UnitName(unit)},
        {"SD", row.record.deviationTenths, ours.deviation, UnitName(unit)},
        {"CV", row.record.variationTenths, ours.variation, "%"},
    };
    std::string differences;
    for (const Check& c : checks) {
        // No spread can be computed from one trial or a zero mean: the device's figure
        // should then be zero too.
        const double compared = c.ours.value_or(0.0);
        if (std::fabs(c.deviceTenths * kTenth - compared) <= kRoundingTolerance) {
            continue;
        }
        if (!differences.empty()) {
            differences += "; ";
        }
        differences += std::string(c.name) + " device " + TenthsText(c.deviceTenths) + ", trials " +
                       Figure(c.ours, 2) + " " + c.unit;
    }
    if (!differences.empty()) {
        row.flags.push_back(std::string(kStatisticsDifferText) + " (" + differences + ")");
    }
}

std::string RowLabel(const AnalysedRow& row) {
    if (row.record.kind == TrialRecord::Kind::Statistics) {
        return "Statistics";
    }
    return "Trial " + std::to_string(row.record.trialNumber) + " (" + HandName(row.record.hand) +
           ")";
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    // "-0.00" says nothing a reader wants to know.
    if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') {
        text.erase(0, 1);
    }
    return text;
}

const char* UnitName(ForceUnit unit) {
    return unit == ForceUnit::Kg ? "kg" : "lb";
}

const char* HandName(Hand hand) {
    return hand == Hand::Left ? "left" : "right";
}

double ConvertForce(double value, ForceUnit from, ForceUnit to) {
    if (from == to) {
        return value;
    }
    return from == ForceUnit::Lb ? value / kPoundsPerKilogram : value * kPoundsPerKilogram;
}

std::string HandFigures::FigureBasis(GripProtocol protocol) const {
    const std::string n = std::to_string(count);
    if (protocol == GripProtocol::Best) {
        return "best of " + n + (count == 1 ? " trial" : " trials");
    }
    if (count > kProtocolTrials) {
        return "mean of the first " + std::to_string(kProtocolTrials) + " of " + n + " trials";
    }
    std::string basis = "mean of " + n + (count == 1 ? " trial" : " trials");
    if (count < kProtocolTrials) {
        basis += " (the protocol takes " + std::to_string(kProtocolTrials) + ")";
    }
    return basis;
}

SessionFigures ComputeSessionFigures(std::span<const TrialRecord> records,
                                     std::optional<Hand> dominant,
                                     std::span<const TrialRecord> earlierUnacknowledged,
                                     GripProtocol protocol) {
    SessionFigures figures;
    figures.protocol = protocol;
    figures.rows = CollapseResent(records, earlierUnacknowledged);

    // The first trial's unit is the session's; any other is converted for comparison.
    bool anyTrial = false;
    for (const AnalysedRow& row : figures.rows) {
        if (row.record.kind != TrialRecord::Kind::Trial) {
            continue;
        }
        if (!anyTrial) {
            figures.unit = row.record.unit;
            anyTrial = true;
        } else if (row.record.unit != figures.unit) {
            figures.mixedUnits = true;
        }
    }

    ForceUnit lastTrialUnit = ForceUnit::Lb;  // the device's unit before any trial
    std::optional<std::size_t> openSeries;
    for (std::size_t i = 0; i < figures.rows.size(); ++i) {
        AnalysedRow& row = figures.rows[i];
        const TrialRecord& r = row.record;
        if (r.kind == TrialRecord::Kind::Trial) {
            row.impossibleTime = ImpossibleDeviceTime(r.deviceTime);
            row.comparableForce = ForceOf(r, figures.unit);
            lastTrialUnit = r.unit;
            if (!openSeries || figures.series[*openSeries].hand != r.hand) {
                SeriesFigures series;
                series.hand = r.hand;
                figures.series.push_back(std::move(series));
                openSeries = figures.series.size() - 1;
            }
            figures.series[*openSeries].rows.push_back(i);
            row.series = openSeries;
        } else {
            row.statisticsUnit = r.statisticsUnit.value_or(lastTrialUnit);
            if (openSeries) {
                figures.series[*openSeries].statisticsRow = i;
                row.series = openSeries;
            }
            openSeries.reset();
        }
    }

    for (SeriesFigures& series : figures.series) {
        std::vector<double> values;
        for (const std::size_t i : series.rows) {
            values.push_back(figures.rows[i].comparableForce);
        }
        const Spread spread = SpreadOf(values);
        series.mean = spread.mean;
        series.deviation = spread.deviation;
        series.variation = spread.variation;
        if (series.statisticsRow) {
            CheckStatistics(figures, *series.statisticsRow, series);
        }
    }

    for (AnalysedRow& row : figures.rows) {
        if (row.resent) {
            row.flags.insert(row.flags.begin(),
                             "resent by the device after it went unacknowledged");
        }
        if (!row.impossibleTime.empty()) {
            row.flags.push_back("device date or time cannot be real (" + row.impossibleTime + ")");
        }
        if (row.record.kind == TrialRecord::Kind::Statistics && !row.series) {
            row.flags.push_back("statistics without trials before them");
        }
        if (figures.mixedUnits && row.record.kind == TrialRecord::Kind::Trial &&
            row.record.unit != figures.unit) {
            row.flags.push_back(TenthsText(row.record.forceTenths) + " " +
                                UnitName(row.record.unit) + " is " +
                                FormatFixed(row.comparableForce, 2) + " " + UnitName(figures.unit) +
                                " for comparison");
        }
    }

    auto handFigures = [&](Hand hand) -> std::optional<HandFigures> {
        HandFigures h;
        double sum = 0;
        double sumOfThree = 0;
        for (const AnalysedRow& row : figures.rows) {
            if (row.record.kind != TrialRecord::Kind::Trial || row.record.hand != hand) {
                continue;
            }
            h.best = h.count == 0 ? row.comparableForce : std::max(h.best, row.comparableForce);
            sum += row.comparableForce;
            if (h.count < kProtocolTrials) {
                sumOfThree += row.comparableForce;
            }
            ++h.count;
        }
        if (h.count == 0) {
            return std::nullopt;
        }
        h.mean = sum / h.count;
        h.meanOfThree = sumOfThree / std::min(h.count, kProtocolTrials);
        return h;
    };
    figures.left = handFigures(Hand::Left);
    figures.right = handFigures(Hand::Right);

    const Hand first = dominant.value_or(Hand::Right);
    const Hand second = first == Hand::Right ? Hand::Left : Hand::Right;
    figures.handDifferenceBasis = dominant ? std::string("dominant (") + HandName(first) +
                                                 ") against non-dominant (" + HandName(second) + ")"
                                           : std::string("right against left");
    const std::optional<HandFigures>& a = first == Hand::Right ? figures.right : figures.left;
    const std::optional<HandFigures>& b = first == Hand::Right ? figures.left : figures.right;
    if (a && b && b->Figure(protocol) != 0) {
        figures.handDifferencePercent =
            (a->Figure(protocol) - b->Figure(protocol)) / b->Figure(protocol) * 100.0;
    }

    for (const AnalysedRow& row : figures.rows) {
        for (const std::string& flag : row.flags) {
            figures.flags.push_back(RowLabel(row) + ": " + flag);
        }
    }
    if (figures.mixedUnits) {
        figures.flags.push_back(std::string("Mixed units: figures are in ") +
                                UnitName(figures.unit) + ", converted at 1 kg = 2.20462 lb");
    }
    return figures;
}

}  // namespace veltro
