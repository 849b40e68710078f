#pragma once
// Makes up the records of a person at the instrument: three trials of one hand, the series'
// statistics, then three trials of the other hand, and so on.

#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

namespace veltro {

class CGripGenerator {
public:
    // unit: 1 = kg, 0 = lb.
    CGripGenerator(std::uint32_t seed, int unit);

    // The next measurement record, dated with the given local time. Forces run from 10 to 60 kg
    // (or the same in lb), in tenths.
    std::vector<std::uint8_t> NextMeasurement(const std::tm& localTime);

    // The statistics record of the series just completed, once three trials are in; afterwards
    // the next series starts with the other hand.
    bool SeriesComplete() const { return m_series.size() == kTrialsPerSeries; }
    std::vector<std::uint8_t> TakeStatistics();

    static constexpr std::size_t kTrialsPerSeries = 3;

private:
    std::mt19937 m_random;
    int m_unit;
    std::uint8_t m_trialCounter = 0;
    int m_hand = 0;         // 0 left, 1 right
    int m_seriesLevel = 0;  // the person's grip for this series, in tenths of a kg
    std::vector<std::uint16_t> m_series;
};

// The measurement record's data bytes (offsets 3 to 14) and whole frame.
std::vector<std::uint8_t> MeasurementFrame(std::uint8_t trial, const std::tm& localTime, int hand,
                                           int unit, std::uint16_t forceTenths);
std::vector<std::uint8_t> StatisticsFrame(std::uint16_t average, std::uint16_t sd,
                                          std::uint16_t cv);

}  // namespace veltro
