// The simulator's pieces that need no line: statistics, generated records, scripts, scanning,
// and its command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devsim/DevsimArgs.h"
#include "devsim/FrameScanner.h"
#include "devsim/GripGenerator.h"
#include "devsim/ScriptStep.h"
#include "devsim/SeriesStatistics.h"
#include "protocol/FrameFormat.h"
#include "protocol/PacketDecoder.h"

namespace veltro {
namespace {

using Bytes = std::vector<std::uint8_t>;

FrameBuffer ToBuffer(const Bytes& frame) {
    FrameBuffer buf{};
    std::copy(frame.begin(), frame.end() - 1, buf.begin());  // the end byte is never stored
    return buf;
}

std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

TEST(SeriesStatistics, matchesHandWorkedSeries) {
    struct Case {
        std::vector<std::uint16_t> forces;
        SeriesStatistics expected;
    };
    const Case cases[] = {
        // mean 148.67, sample sd 24.95, cv 16.78 %
        {{130, 139, 177}, {149, 25, 168}},
        {{300, 300, 300}, {300, 0, 0}},
        // mean 350, sample sd 250, cv 71.4 %
        {{100, 600, 350}, {350, 250, 714}},
        {{500}, {500, 0, 0}},
        {{}, {0, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}},
        // population sd would give 2.0, sample sd gives 2.83: the device uses n - 1
        {{10, 14}, {12, 3, 236}},
    };
    for (const auto& c : cases) {
        const auto s = ComputeSeriesStatistics(c.forces);
        EXPECT_EQ(s.average, c.expected.average) << c.forces.size();
        EXPECT_EQ(s.standardDeviation, c.expected.standardDeviation) << c.forces.size();
        EXPECT_EQ(s.coefficientOfVariation, c.expected.coefficientOfVariation) << c.forces.size();
    }
}

TEST(GripGenerator, seriesOfThreeAlternateHandsAndCarryTheirStatistics) {
    CGripGenerator gen(1234, 1);
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 10;
    when.tm_mday = 5;
    when.tm_hour = 9;
    when.tm_min = 41;
    for (int series = 0; series < 6; ++series) {
        std::vector<std::uint16_t> forces;
        for (int trial = 0; trial < 3; ++trial) {
            ASSERT_FALSE(gen.SeriesComplete());
            const Bytes frame = gen.NextMeasurement(when);
            ASSERT_EQ(frame.size(), 17u);
            const FrameBuffer buf = ToBuffer(frame);
            EXPECT_TRUE(FrameChecksumMatches(buf));
            EXPECT_EQ(frame[11], series % 2) << "series " << series;
            const auto force = static_cast<std::uint16_t>(frame[13] << 8 | frame[14]);
            EXPECT_GE(force, 100);
            EXPECT_LE(force, 600);
            forces.push_back(force);
            int unit = 0;
            const std::string line = Narrow(FormatMeasurementLine(buf, unit));
            EXPECT_EQ(line.substr(line.find('\t') + 1, 17), "05-11-2026\t09:41\t");
            EXPECT_EQ(unit, 1);
        }
        ASSERT_TRUE(gen.SeriesComplete());
        const Bytes stats = gen.TakeStatistics();
        ASSERT_EQ(stats.size(), 11u);
        EXPECT_TRUE(FrameChecksumMatches(ToBuffer(stats)));
        const auto s = ComputeSeriesStatistics(forces);
        EXPECT_EQ(stats[3] << 8 | stats[4], s.average);
        EXPECT_EQ(stats[5] << 8 | stats[6], s.standardDeviation);
        EXPECT_EQ(stats[7] << 8 | stats[8], s.coefficientOfVariation);
    }
}

TEST(GripGenerator, poundsAreTheSameGripsConverted) {
    CGripGenerator gen(99, 0);
    const std::tm when{};
    for (int i = 0; i < 30; ++i) {
        const Bytes frame = gen.NextMeasurement(when);
        EXPECT_EQ(frame[12], 0);
        const int force = frame[13] << 8 | frame[14];
        EXPECT_GE(force, 220);   // 10 kg
        EXPECT_LE(force, 1323);  // 60 kg
        if (gen.SeriesComplete()) {
            gen.TakeStatistics();
        }
    }
}

TEST(GripGenerator, fiftyKilogramsPutsAnEndByteInsideTheRecord) {
    const std::tm when{};
    const Bytes frame = MeasurementFrame(1, when, 1, 1, 500);
    EXPECT_EQ(frame[13], 0x01);
    EXPECT_EQ(frame[14], kFrameEnd);
}

TEST(ParseScript, readsWritesSplitsAndWaits) {
    const auto r = ParseScript(
        "# a comment line\n"
        "F1 01 07 06 F4\n"
        "\n"
        "wait 250\n"
        "wait 50   # waits add up\n"
        "F10D27 05 | 07 EA |200 05 0B\n"
        "F1 01 07 06 F4 F1 01 07 06 F4\r\n"
        "wait-acks\n"
        "wait-acks 20\n"
        "wait 10\n");
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.steps.size(), 6u);
    EXPECT_FALSE(r.steps[2].awaitAcks);
    EXPECT_EQ(r.steps[3].awaitAcks->count(), 10000);
    EXPECT_EQ(r.steps[4].awaitAcks->count(), 20);
    EXPECT_EQ(r.steps[0].delayBefore.count(), 0);
    EXPECT_EQ(r.steps[0].chunks.size(), 1u);
    EXPECT_EQ(r.steps[1].delayBefore.count(), 300);
    ASSERT_EQ(r.steps[1].chunks.size(), 3u);
    EXPECT_EQ(r.steps[1].chunks[0].bytes, (Bytes{0xF1, 0x0D, 0x27, 0x05}));
    EXPECT_EQ(r.steps[1].chunks[1].gapBefore.count(), 50);
    EXPECT_EQ(r.steps[1].chunks[2].gapBefore.count(), 200);
    EXPECT_EQ(r.steps[1].chunks[2].bytes, (Bytes{0x05, 0x0B}));
    EXPECT_EQ(r.steps[2].chunks[0].bytes.size(), 10u);
    EXPECT_EQ(r.steps[5].delayBefore.count(), 10);
    EXPECT_TRUE(r.steps[5].chunks.empty());
}

TEST(ParseScript, badLinesAreNamedByNumber) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"F1 01\nG1 00\n", "line 2: 'G1' is not a list of hex bytes"},
        {"F1 0\n", "line 1: '0' is not a list of hex bytes"},
        {"F1 | \n", "line 1: an empty write"},
        {"wait soon\n", "line 1: 'wait' takes milliseconds, 0 to 3600000"},
        {"wait -5\n", "line 1: 'wait' takes milliseconds, 0 to 3600000"},
        {"wait-acks later\n", "line 1: 'wait-acks' takes milliseconds, 0 to 3600000"},
        {"\n\nF1 |99999999 F4\n", "line 3: a gap after '|' takes milliseconds, 0 to 3600000"},
    };
    for (const auto& c : cases) {
        const auto r = ParseScript(c.text);
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_TRUE(r.steps.empty());
    }
}

TEST(FrameScanner, findsFramesAcrossFeedsAndSkipsWhatFitsNone) {
    std::vector<ScannedFrame> frames;
    CFrameScanner scanner([&](const ScannedFrame& f) { frames.push_back(f); });
    scanner.Feed(Bytes{0x00, 0xF4, 0xF1, 0x01});              // noise, then half an ack
    scanner.Feed(Bytes{0x06, 0x07, 0xF4, 0xF1, 0x01, 0x06});  // its rest, and half again
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(scanner.Pending(), 3u);
    scanner.Feed(Bytes{0x00, 0xF4});  // wrong checksum
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].checksumValid);
    EXPECT_EQ(frames[0].Code(), 0x06);
    EXPECT_FALSE(frames[1].checksumValid);
    EXPECT_EQ(scanner.SkippedBytes(), 2u);
}

TEST(FrameScanner, takesEndBytesInsideDataByLength) {
    const std::tm when{};
    Bytes line = MeasurementFrame(7, when, 0, 1, 500);
    const Bytes stats = StatisticsFrame(500, 0xF4, 0xF1);
    line.insert(line.end(), stats.begin(), stats.end());
    const auto frames = ScanFrames(line);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Code(), 0x27);
    EXPECT_EQ(frames[1].Code(), 0x28);
    EXPECT_TRUE(frames[0].checksumValid && frames[1].checksumValid);
}

TEST(DevsimArgs, acceptsEachSwitch) {
    DevsimArgs a;
    std::string error;
    ASSERT_TRUE(ParseDevsimArgs({"--tty",
                                 "/dev/ttyS4",
                                 "--period",
                                 "0.5",
                                 "--keepalive-period",
                                 "2",
                                 "--stop-keepalive-after",
                                 "3",
                                 "--unit",
                                 "lb",
                                 "--seed",
                                 "7",
                                 "--resend",
                                 "1.5",
                                 "--corrupt-every",
                                 "3",
                                 "--noise",
                                 "4",
                                 "--back-to-back",
                                 "--flood",
                                 "50",
                                 "--hangup-after",
                                 "9",
                                 "--duration",
                                 "10",
                                 "--guard",
                                 "0",
                                 "--quiet"},
                                a, error))
        << error;
    const auto& o = a.options;
    EXPECT_EQ(a.ttyPath, "/dev/ttyS4");
    EXPECT_EQ(o.measurementPeriod.count(), 500);
    EXPECT_EQ(o.keepAlivePeriod.count(), 2000);
    EXPECT_EQ(o.stopKeepAlivesAfter->count(), 3000);
    EXPECT_EQ(o.unit, 0);
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.resendAfter->count(), 1500);
    EXPECT_EQ(o.corruptEvery, 3u);
    EXPECT_EQ(o.noiseEvery->count(), 4000);
    EXPECT_TRUE(o.backToBack);
    EXPECT_DOUBLE_EQ(o.floodRate, 50.0);
    EXPECT_EQ(o.hangUpAfter->count(), 9000);
    EXPECT_EQ(o.duration->count(), 10000);
    EXPECT_EQ(o.keepAliveGuard.count(), 0);
    EXPECT_TRUE(a.quiet);
}

TEST(DevsimArgs, refusesBadValuesWithAReason) {
    const std::vector<std::vector<std::string>> cases = {
        {"--period"},        {"--period", "0"},       {"--period", "abc"},
        {"--period", "nan"}, {"--unit", "stone"},     {"--corrupt-every", "0"},
        {"--seed", "-1"},    {"--flood", "5000"},     {"--script", "/nonexistent/script"},
        {"--bogus"},         {"--duration", "1e300"},
    };
    for (const auto& c : cases) {
        DevsimArgs a;
        std::string error;
        EXPECT_FALSE(ParseDevsimArgs(c, a, error)) << c[0];
        EXPECT_FALSE(error.empty()) << c[0];
    }
}

}  // namespace
}  // namespace veltro
