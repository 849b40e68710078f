#pragma once
// The fields of an accepted record by meaning, for keeping them beside the report text.

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/FrameFormat.h"

namespace veltro {

struct MeasurementFields {
    unsigned trial = 0;
    std::string deviceDate;  // "2026-11-05": year (offsets 4-5), month (7), day (6)
    std::string deviceTime;  // "09:41"
    bool rightHand = false;
    bool kilograms = false;
    std::uint16_t forceTenths = 0;
};

struct StatisticsFields {
    std::uint16_t averageTenths = 0;
    std::uint16_t sdTenths = 0;
    std::uint16_t cvTenths = 0;
};

MeasurementFields DecodeMeasurementFields(const FrameBuffer& frame);
StatisticsFields DecodeStatisticsFields(const FrameBuffer& frame);

// The frame as the decoder read it, start byte to end byte (LEN + 4 bytes). LEN at most 29.
std::vector<std::uint8_t> FrameBytes(const FrameBuffer& frame);

}  // namespace veltro
