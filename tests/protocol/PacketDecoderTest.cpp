#include <gtest/gtest.h>

#include <algorithm>

#include "ProtocolFixtures.h"
#include "protocol/PacketDecoder.h"

namespace veltro::test {
namespace {

const auto kKeepAlive = Hex("F1 01 07 06 F4");
const auto kMeasurementKg = Hex("F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 45 A8 F4");
const auto kStatisticsAfterKg = Hex("F1 07 28 01 00 00 0C 00 2F 0D F4");
const auto kMeasurementLb = Hex("F1 0D 27 0E 07 EA 0B 04 17 05 00 00 00 04 D2 02 F4");
const auto kStatisticsAfterLb = Hex("F1 07 28 04 D2 00 64 00 09 94 F4");

std::vector<std::uint8_t> Measurement(std::uint8_t hand, std::uint8_t unit, std::uint16_t force,
                                      std::uint8_t day = 5, std::uint16_t year = 2026) {
    const std::uint8_t data[12] = {1,
                                   static_cast<std::uint8_t>(year >> 8),
                                   static_cast<std::uint8_t>(year),
                                   day,
                                   11,
                                   9,
                                   41,
                                   0,
                                   hand,
                                   unit,
                                   static_cast<std::uint8_t>(force >> 8),
                                   static_cast<std::uint8_t>(force)};
    return BuildFrame(0x27, data);
}

std::vector<std::uint8_t> Statistics(std::uint16_t av, std::uint16_t sd, std::uint16_t cv) {
    const std::uint8_t data[6] = {
        static_cast<std::uint8_t>(av >> 8), static_cast<std::uint8_t>(av),
        static_cast<std::uint8_t>(sd >> 8), static_cast<std::uint8_t>(sd),
        static_cast<std::uint8_t>(cv >> 8), static_cast<std::uint8_t>(cv)};
    return BuildFrame(0x28, data);
}

TEST(PacketDecoder, workedExamplesGiveByteExactReportText) {
    Monitor m;
    m.TickWatchdog(7);
    m.Feed(kKeepAlive);
    EXPECT_EQ(m.path.WatchdogCounter(), 0u);
    EXPECT_EQ(m.sink.log, u"");

    m.Feed(kMeasurementKg);
    EXPECT_EQ(m.path.UnitFlag(), 1);
    m.Feed(kStatisticsAfterKg);
    m.Feed(kMeasurementLb);
    EXPECT_EQ(m.path.UnitFlag(), 0);
    m.Feed(kStatisticsAfterLb);

    EXPECT_EQ(m.sink.log,
              u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n"
              u"AV\t25.6\t[kg]\r\nSD\t  1.2\t[kg]\r\nCV\t  4.7\t[%]\r\n\r\n"
              u"14\t11-04-2026\t23:05\t LEFT \t [lb] \t123.4\r\n"
              u"AV\t123.4\t[lb]\r\nSD\t10.0\t[lb]\r\nCV\t  0.9\t[%]\r\n\r\n");
    EXPECT_EQ(m.port.writes, 4);
    EXPECT_EQ(m.port.purges, 1);
    EXPECT_EQ(m.path.RecordCount(), 4u);
}

TEST(PacketDecoder, acceptedKeepAlivesResetWatchdogAndPurgeWithoutText) {
    for (const char* frame : {"F1 01 07 06 F4", "F1 00 07 F4", "F1 03 07 AA BB 15 F4"}) {
        SCOPED_TRACE(frame);
        Monitor m;
        m.Feed(kKeepAlive);  // sets the expected length to 1, so a LEN 0 frame is handed over
        m.TickWatchdog(7);
        m.port.purges = 0;
        m.Feed(Hex(frame));
        EXPECT_EQ(m.path.WatchdogCounter(), 0u);
        EXPECT_EQ(m.port.purges, 1);
        EXPECT_EQ(m.port.writes, 0);
        EXPECT_TRUE(m.sink.log.empty());
        EXPECT_EQ(m.path.RecordCount(), 0u);
    }
}

TEST(PacketDecoder, rejectedFramesChangeNothing) {
    const char* frames[] = {
        "F1 01 07 07 F4",                                      // keep-alive, wrong checksum
        "F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 45 A9 F4",  // record, wrong checksum
        "F1 01 29 28 F4",                                      // unknown code, right checksum
        "F1 01 27 26 F4",                 // record shorter than its layout, right checksum
        "F1 06 28 01 00 00 0C 00 22 F4",  // statistics shorter than its layout
        "F1 00 27 F4",                    // LEN 0 record: its checksum is its own code
        "F1 00 28 F4",
    };
    for (const char* frame : frames) {
        SCOPED_TRACE(frame);
        Monitor m;
        m.Feed(kKeepAlive);  // expected length 1, so that short frames are handed over too
        m.sink.events.clear();
        m.TickWatchdog(7);
        m.port.purges = 0;
        m.Feed(Hex(frame));
        EXPECT_EQ(m.path.WatchdogCounter(), 7u);
        EXPECT_EQ(m.port.purges, 0);
        EXPECT_EQ(m.port.writes, 0);
        EXPECT_TRUE(m.sink.events.empty());
    }
}

TEST(PacketDecoder, checksumCoversLenCodeAndDataOnlyForHandledCodes) {
    struct Case {
        const char* frame;
        bool matches;
    } cases[] = {
        {"F1 00 07", true},  // LEN 0: the checksum offset is the code itself
        {"F1 00 27", true},        {"F1 00 28", true},
        {"F1 00 06", false},  // the acknowledgement code is never checked
        {"F1 01 07 06", true},     {"F1 02 07 AA AF", true},
        {"F1 02 07 AA AE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        FrameBuffer buf{};
        const auto bytes = Hex(c.frame);
        std::copy(bytes.begin(), bytes.end(), buf.begin());
        EXPECT_EQ(FrameChecksumMatches(buf), c.matches);
    }
    // LEN above 29 would put the checksum outside the 32-byte buffer.
    for (unsigned len : {30u, 31u, 255u}) {
        FrameBuffer buf{};
        buf.fill(0);
        buf[0] = 0xF1;
        buf[1] = static_cast<std::uint8_t>(len);
        buf[2] = 0x07;
        EXPECT_FALSE(FrameChecksumMatches(buf)) << len;
    }
}

TEST(PacketDecoder, recordLongerThanItsLayoutIsAccepted) {
    auto frame = kMeasurementKg;
    // One extra data byte behind the force: LEN 14, checksum recomputed.
    std::vector<std::uint8_t> data(frame.begin() + 3, frame.begin() + 15);
    data.push_back(0x55);
    Monitor m;
    m.Feed(BuildFrame(0x27, data));
    EXPECT_EQ(m.sink.log, u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n");
    EXPECT_EQ(m.port.writes, 1);
}

TEST(PacketDecoder, measurementFieldsPrintByPosition) {
    struct Case {
        std::uint8_t hand, unit;
        std::uint16_t force;
        std::uint8_t day;
        std::uint16_t year;
        int unitFlag;
        const char16_t* line;
    } cases[] = {
        {0x02, 0xFF, 325, 5, 2026, 1, u"1\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n"},
        {0x00, 0x00, 5, 200, 0, 0, u"1\t200-11-0\t09:41\t LEFT \t [lb] \t0.5\r\n"},
        {0x01, 0x01, 500, 1, 65535, 1, u"1\t01-11-65535\t09:41\t RIGHT \t [kg] \t50.0\r\n"},
        {0x01, 0x00, 65535, 31, 1999, 0, u"1\t31-11-1999\t09:41\t RIGHT \t [lb] \t6553.5\r\n"},
    };
    for (const Case& c : cases) {
        Monitor m;
        m.path.SetUnitFlag(1 - c.unitFlag);
        m.Feed(Measurement(c.hand, c.unit, c.force, c.day, c.year));
        EXPECT_EQ(Narrow(m.sink.log), Narrow(c.line));
        EXPECT_EQ(m.path.UnitFlag(), c.unitFlag);
    }
}

TEST(PacketDecoder, statisticsValuesGetTwoSpacesOnlyWhenThreeCharactersLong) {
    struct Case {
        std::uint16_t value;
        const char* text;
    } cases[] = {{0, "  0.0"}, {99, "  9.9"}, {100, "10.0"}, {9999, "999.9"}, {65535, "6553.5"}};
    for (const Case& c : cases) {
        Monitor m;
        m.Feed(Statistics(c.value, c.value, c.value));
        const std::string v = c.text;
        EXPECT_EQ(Narrow(m.sink.log),
                  "AV\t" + v + "\t[lb]\r\nSD\t" + v + "\t[lb]\r\nCV\t" + v + "\t[%]\r\n\r\n");
    }
}

TEST(PacketDecoder, statisticsTakeTheUnitOfTheLastAcceptedMeasurement) {
    Monitor m;
    m.Feed(kStatisticsAfterKg);  // before any measurement: pounds
    m.Feed(kMeasurementKg);
    m.Feed(Hex("F1 0D 27 05 07 EA 05 0B 09 29 00 01 00 01 45 A8 F4"));  // pounds, bad checksum
    m.Feed(kKeepAlive);
    m.Feed(kStatisticsAfterKg);
    EXPECT_EQ(Narrow(m.sink.log),
              "AV\t25.6\t[lb]\r\nSD\t  1.2\t[lb]\r\nCV\t  4.7\t[%]\r\n\r\n"
              "5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n"
              "AV\t25.6\t[kg]\r\nSD\t  1.2\t[kg]\r\nCV\t  4.7\t[%]\r\n\r\n");
}

TEST(PacketDecoder, acknowledgementIsWrittenBeforeTheRecordText) {
    Monitor m;
    m.Feed(kMeasurementKg);
    const std::vector<std::string> expected = {
        "write:5", "append:5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n"};
    EXPECT_EQ(m.sink.events, expected);
    EXPECT_EQ(m.port.written, std::vector<std::uint8_t>(kAckFrame.begin(), kAckFrame.end()));
}

TEST(PacketDecoder, linkDownLogsTextWithoutAcknowledgement) {
    Monitor m;
    m.path.SetLinkUp(false);
    m.Feed(kMeasurementKg);
    m.Feed(kStatisticsAfterKg);
    EXPECT_EQ(m.port.writes, 0);
    EXPECT_EQ(Narrow(m.sink.log),
              "5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n"
              "AV\t25.6\t[kg]\r\nSD\t  1.2\t[kg]\r\nCV\t  4.7\t[%]\r\n\r\n");
}

}  // namespace
}  // namespace veltro::test
