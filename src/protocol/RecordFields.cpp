#include "protocol/RecordFields.h"

#include <cstdio>

namespace veltro {

MeasurementFields DecodeMeasurementFields(const FrameBuffer& frame) {
    MeasurementFields fields;
    fields.trial = frame[3];
    char text[32];
    // The device writes day, month and a two-byte year; the log prints them by position.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(Word(frame, 4)),
                  static_cast<unsigned>(frame[7]), static_cast<unsigned>(frame[6]));
    fields.deviceDate = text;
    std::snprintf(text, sizeof text, "%02u:%02u", static_cast<unsigned>(frame[8]),
                  static_cast<unsigned>(frame[9]));
    fields.deviceTime = text;
    fields.rightHand = frame[11] != 0;
    fields.kilograms = frame[12] != 0;
    fields.forceTenths = Word(frame, 13);
    return fields;
}

StatisticsFields DecodeStatisticsFields(const FrameBuffer& frame) {
    return {Word(frame, 3), Word(frame, 5), Word(frame, 7)};
}

std::vector<std::uint8_t> FrameBytes(const FrameBuffer& frame) {
    const std::size_t len = frame[1] <= kMaxFrameLen ? frame[1] : kMaxFrameLen;
    std::vector<std::uint8_t> bytes(frame.begin(), frame.begin() + static_cast<long>(len) + 3);
    bytes.push_back(kFrameEnd);
    return bytes;
}

}  // namespace veltro
