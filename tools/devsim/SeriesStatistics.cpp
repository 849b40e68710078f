#include "devsim/SeriesStatistics.h"

#include <algorithm>
#include <cmath>

namespace veltro {

namespace {

std::uint16_t ToField(double value) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
}

}  // namespace

SeriesStatistics ComputeSeriesStatistics(std::span<const std::uint16_t> forces) {
    SeriesStatistics s;
    if (forces.empty()) {
        return s;
    }
    double sum = 0;
    for (const auto f : forces) {
        sum += f;
    }
    const double mean = sum / static_cast<double>(forces.size());
    double squares = 0;
    for (const auto f : forces) {
        squares += (f - mean) * (f - mean);
    }
    const double sd =
        forces.size() > 1 ? std::sqrt(squares / static_cast<double>(forces.size() - 1)) : 0.0;
    s.average = ToField(mean);
    s.standardDeviation = ToField(sd);
    // Percent of the mean, in tenths of a percent.
    s.coefficientOfVariation = mean > 0 ? ToField(sd / mean * 1000.0) : 0;
    return s;
}

}  // namespace veltro
