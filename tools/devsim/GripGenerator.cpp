/*
 * Encodes measurement and statistics records through BuildFrame, each 16-bit value high byte
 * first. CGripGenerator's mt19937 is seeded once, so the same seed gives the same forces. Each
 * NextMeasurement adds a force to the current series. Once three are in, TakeStatistics turns them
 * into a statistics frame, empties the series and switches hand.
 */
#include "devsim/GripGenerator.h"

#include <algorithm>
#include <cmath>

#include "devsim/SeriesStatistics.h"
#include "protocol/FrameFormat.h"

namespace veltro {

namespace {

// Forces are drawn in tenths of a kg, from 10.0 to 60.0 kg.
constexpr int kMinKgTenths = 100;
constexpr int kMaxKgTenths = 600;
constexpr double kLbPerKg = 2.20462;

std::uint8_t Hi(unsigned v) {
    return static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
std::uint8_t Lo(unsigned v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

}  // namespace

std::vector<std::uint8_t> MeasurementFrame(std::uint8_t trial, const std::tm& localTime, int hand,
                                           int unit, std::uint16_t forceTenths) {
    const unsigned year = static_cast<unsigned>(localTime.tm_year + 1900);
    const std::uint8_t data[12] = {
        trial,
        Hi(year),
        Lo(year),
        static_cast<std::uint8_t>(localTime.tm_mday),
        static_cast<std::uint8_t>(localTime.tm_mon + 1),
        static_cast<std::uint8_t>(localTime.tm_hour),
        static_cast<std::uint8_t>(localTime.tm_min),
        0,
        static_cast<std::uint8_t>(hand),
        static_cast<std::uint8_t>(unit),
        Hi(forceTenths),
        Lo(forceTenths),
    };
    return BuildFrame(static_cast<std::uint8_t>(FrameCode::Measurement), data);
}

std::vector<std::uint8_t> StatisticsFrame(std::uint16_t average, std::uint16_t sd,
                                          std::uint16_t cv) {
    // Each value goes high byte first, e.g. 452 gives 0x01 0xC4.
    const std::uint8_t data[6] = {Hi(average), Lo(average), Hi(sd), Lo(sd), Hi(cv), Lo(cv)};
    return BuildFrame(static_cast<std::uint8_t>(FrameCode::Statistics), data);
}

CGripGenerator::CGripGenerator(std::uint32_t seed, int unit) : m_random(seed), m_unit(unit) {}

std::vector<std::uint8_t> CGripGenerator::NextMeasurement(const std::tm& localTime) {
    // A full series whose statistics the caller did not take is closed here and the frame dropped.
    // The hand still switches, and a series never exceeds three trials.
    if (SeriesComplete()) {
        TakeStatistics();
    }
    if (m_series.empty()) {
        m_seriesLevel = std::uniform_int_distribution<int>(kMinKgTenths, kMaxKgTenths)(m_random);
    }
    // Trials of one series stay within a few kilograms of each other, as a person's would.
    const int kg = std::clamp(m_seriesLevel + std::uniform_int_distribution<int>(-30, 30)(m_random),
                              kMinKgTenths, kMaxKgTenths);
    // Unit 1 sends kg tenths as drawn, while unit 0 converts. For example, 452 becomes 996.49,
    // rounded to 996 tenths of a lb; the largest, 600, gives 1323, well within 16 bits.
    const auto force =
        static_cast<std::uint16_t>(m_unit != 0 ? kg : static_cast<int>(std::lround(kg * kLbPerKg)));
    m_series.push_back(force);
    ++m_trialCounter;
    return MeasurementFrame(m_trialCounter, localTime, m_hand, m_unit, force);
}

std::vector<std::uint8_t> CGripGenerator::TakeStatistics() {
    const SeriesStatistics s = ComputeSeriesStatistics(m_series);
    m_series.clear();
    m_hand = 1 - m_hand;
    return StatisticsFrame(s.average, s.standardDeviation, s.coefficientOfVariation);
}

}  // namespace veltro
