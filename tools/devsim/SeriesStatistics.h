#pragma once
// Average, standard deviation and coefficient of variation of one series of trials, as the
// device sends them: tenths of the unit, the coefficient in tenths of a percent.

#include <cstdint>
#include <span>

namespace veltro {

struct SeriesStatistics {
    std::uint16_t average = 0;
    std::uint16_t standardDeviation = 0;  // sample deviation (n - 1)
    std::uint16_t coefficientOfVariation = 0;
};

// Forces in tenths; each result is rounded to the nearest tenth and held within 16 bits.
// An empty series, or one averaging 0, gives zeros.
SeriesStatistics ComputeSeriesStatistics(std::span<const std::uint16_t> forces);

}  // namespace veltro
