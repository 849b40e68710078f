#include "protocol/RecordFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace veltro {
namespace {

FrameBuffer Buffer(const std::vector<std::uint8_t>& frame) {
    FrameBuffer buffer{};
    // The assembler never stores the end byte.
    std::copy(frame.begin(), frame.end() - 1, buffer.begin());
    return buffer;
}

TEST(RecordFields, measurementFieldsByMeaning) {
    struct Case {
        std::vector<std::uint8_t> frame;
        unsigned trial;
        const char* date;
        const char* time;
        bool right;
        bool kg;
        std::uint16_t force;
    };
    const Case cases[] = {
        {{0xF1, 0x0D, 0x27, 0x05, 0x07, 0xEA, 0x05, 0x0B, 0x09, 0x29, 0x00, 0x01, 0x01, 0x01, 0x45,
          0xA8, 0xF4},
         5,
         "2026-11-05",
         "09:41",
         true,
         true,
         325},
        {{0xF1, 0x0D, 0x27, 0x0E, 0x07, 0xEA, 0x0B, 0x04, 0x17, 0x05, 0x00, 0x00, 0x00, 0x04, 0xD2,
          0x02, 0xF4},
         14,
         "2026-04-11",
         "23:05",
         false,
         false,
         1234},
        // Whatever the device sends is kept as sent: hand 2 and unit FF, a field of 200.
        {{0xF1, 0x0D, 0x27, 0xC8, 0x00, 0x00, 0xC8, 0x01, 0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF,
          0x00, 0xF4},
         200,
         "0000-01-200",
         "00:00",
         true,
         true,
         65535},
    };
    for (const auto& c : cases) {
        const auto fields = DecodeMeasurementFields(Buffer(c.frame));
        EXPECT_EQ(fields.trial, c.trial);
        EXPECT_EQ(fields.deviceDate, c.date);
        EXPECT_EQ(fields.deviceTime, c.time);
        EXPECT_EQ(fields.rightHand, c.right);
        EXPECT_EQ(fields.kilograms, c.kg);
        EXPECT_EQ(fields.forceTenths, c.force);
        EXPECT_EQ(FrameBytes(Buffer(c.frame)), c.frame);
    }
}

TEST(RecordFields, statisticsFieldsAndFrameBytes) {
    const std::vector<std::uint8_t> frame{0xF1, 0x07, 0x28, 0x01, 0x00, 0x00,
                                          0x0C, 0x00, 0x2F, 0x0D, 0xF4};
    const auto fields = DecodeStatisticsFields(Buffer(frame));
    EXPECT_EQ(fields.averageTenths, 256);
    EXPECT_EQ(fields.sdTenths, 12);
    EXPECT_EQ(fields.cvTenths, 47);
    EXPECT_EQ(FrameBytes(Buffer(frame)), frame);
}

TEST(RecordFields, frameBytesNeverReadPastTheBuffer) {
    FrameBuffer buffer{};
    buffer[0] = 0xF1;
    buffer[1] = 0xFF;
    EXPECT_EQ(FrameBytes(buffer).size(), kFrameBufSize + 1);
}

}  // namespace
}  // namespace veltro
