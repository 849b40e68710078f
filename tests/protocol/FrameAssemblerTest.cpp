#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "ProtocolFixtures.h"
#include "protocol/FrameAssembler.h"

namespace veltro::test {
namespace {

// An assembler that records each decode attempt as the hex of the bytes stored for it.
struct Rig {
    std::vector<std::string> attempts;
    CFrameAssembler assembler{[this](const FrameBuffer& frame) {
        const std::size_t n = std::min<std::size_t>(assembler.FrameCount(), frame.size());
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", frame[i]);
            text += hex;
        }
        attempts.push_back(text);
    }};

    void Feed(const std::vector<std::uint8_t>& chunk) { assembler.OnReceiveData(chunk); }
    void Feed(const char* hex) { Feed(Hex(hex)); }
};

const char* const kKeepAlive = "F1 01 07 06 F4";
const char* const kRecord = "F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 45 A8 F4";
const char* const kRecordStored = "F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 45 A8";
const char* const kStats = "F1 07 28 01 00 00 0C 00 2F 0D F4";
// 50.0 kg: the force's low byte is F4.
const char* const kRecordF4 = "F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 F4 1D F4";

std::string Stored(const char* frame) {
    std::string s = frame;
    return s.substr(0, s.size() - 3);  // without " F4"
}

TEST(FrameAssembler, startsWithExpectedLength32AndNothingStored) {
    Rig r;
    EXPECT_EQ(r.assembler.ExpectedLen(), 32u);
    EXPECT_EQ(r.assembler.FrameCount(), 0u);
    EXPECT_EQ(r.assembler.StartSeen(), 0);
    EXPECT_TRUE(r.assembler.HexTrace().empty());
}

TEST(FrameAssembler, keepAliveInOneChunkDecodesAndResets) {
    Rig r;
    r.Feed(kKeepAlive);
    EXPECT_EQ(r.attempts, std::vector<std::string>{"F1 01 07 06"});
    EXPECT_EQ(r.assembler.FrameCount(), 0u);
    EXPECT_EQ(r.assembler.StartSeen(), 0);
    EXPECT_EQ(r.assembler.ExpectedLen(), 1u);
}

TEST(FrameAssembler, frameSplitAtEveryPointIsDecodedOnceWithItsLastChunk) {
    for (const char* frame : {kKeepAlive, kRecord, kStats, kRecordF4}) {
        const auto bytes = Hex(frame);
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(frame) + " cut at " + std::to_string(cut));
            Rig r;
            r.Feed({bytes.begin(), bytes.begin() + static_cast<long>(cut)});
            EXPECT_TRUE(r.attempts.empty());
            r.Feed({bytes.begin() + static_cast<long>(cut), bytes.end()});
            EXPECT_EQ(r.attempts, std::vector<std::string>{Stored(frame)});
        }
    }
}

TEST(FrameAssembler, aRestartDropsTheHalfFrameOfALostLineSoTheNextLinesFirstFrameStandsAlone) {
    for (const char* frame : {kKeepAlive, kRecord, kStats, kRecordF4}) {
        const auto bytes = Hex(frame);
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(frame) + " lost after " + std::to_string(cut));
            Rig r;
            r.Feed(kKeepAlive);  // the line's last whole frame sets the expected length
            r.Feed({bytes.begin(), bytes.begin() + static_cast<long>(cut)});
            r.assembler.Restart();
            EXPECT_EQ(r.assembler.FrameCount(), 0u);
            EXPECT_EQ(r.assembler.ExpectedLen(), 32u);
            r.Feed(kRecord);
            EXPECT_EQ(r.attempts, (std::vector<std::string>{"F1 01 07 06", Stored(kRecord)}));
        }
    }
}

TEST(FrameAssembler, oneByteChunksDecodeOnTheLastByte) {
    Rig r;
    for (std::uint8_t b : Hex(kKeepAlive)) {
        r.Feed(std::vector<std::uint8_t>{b});
    }
    EXPECT_EQ(r.attempts, std::vector<std::string>{"F1 01 07 06"});
}

TEST(FrameAssembler, chunkCases) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> attempts;
        std::uint32_t countAfter;
        std::uint32_t expectedLenAfter;
    };
    const std::string ka = kKeepAlive, rec = kRecord;
    const Case cases[] = {
        {"record then keep-alive in one chunk",
         {rec + " " + ka},
         {kRecordStored, "F1 01 07 06"},
         0,
         1},
        {"keep-alive then record in one chunk",
         {ka + " " + rec},
         {"F1 01 07 06", kRecordStored},
         0,
         13},
        {"record plus next start byte, then the rest",
         {rec + " F1", "01 07 06 F4"},
         {kRecordStored, "F1 01 07 06"},
         0,
         1},
        {"noise ahead of a start byte realigns on the next frame",
         {ka, "00 F1 01 07 06 F4", ka},
         {"F1 01 07 06", "00 F1 01 07 06", "F1 01 07 06"},
         0,
         1},
        {"end byte before 32 bytes right after construction", {"00 01 02 F4"}, {}, 4, 32},
        {"LEN 0 keep-alive after a keep-alive",
         {ka, "F1 00 07 F4"},
         {"F1 01 07 06", "F1 00 07"},
         0,
         1},
        {"byte where the end belongs is not F4: chunk end resynchronises",
         {"F1 01 07 06 00 F4", ka},
         {"F1 01 07 06 00", "F1 01 07 06"},
         0,
         1},
        {"F4 data byte at a chunk end does not cut its frame",
         {"F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 F4", "1D F4"},
         {Stored(kRecordF4)},
         0,
         13},
        {"empty chunk changes nothing", {ka, ""}, {"F1 01 07 06"}, 0, 1},
        {"LEN above 29 follows the chunk-end rule",
         {ka, "F1 1E 07 F4"},
         {"F1 01 07 06", "F1 1E 07"},
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        for (const std::string& chunk : c.chunks) {
            r.Feed(chunk.c_str());
        }
        EXPECT_EQ(r.attempts, c.attempts);
        EXPECT_EQ(r.assembler.FrameCount(), c.countAfter);
        EXPECT_EQ(r.assembler.ExpectedLen(), c.expectedLenAfter);
    }
}

TEST(FrameAssembler, bytesBeyondTheBufferAreDroppedButCounted) {
    Rig r;
    std::vector<std::uint8_t> noise(40);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<std::uint8_t>(i);
    }
    r.Feed(noise);
    EXPECT_EQ(r.assembler.FrameCount(), 40u);
    r.Feed("F4");  // count 40 >= 32: a decode attempt over the 32 bytes kept
    ASSERT_EQ(r.attempts.size(), 1u);
    EXPECT_EQ(r.attempts[0].size(), 32u * 3 - 1);
    EXPECT_EQ(r.assembler.FrameCount(), 0u);
    r.Feed(kKeepAlive);
    EXPECT_EQ(r.attempts.back(), "F1 01 07 06");
}

TEST(FrameAssembler, hexTraceTakesStoredBytesButNotTheEndByte) {
    Rig r;
    r.Feed(kRecord);
    const std::u16string& trace = r.assembler.HexTrace();
    EXPECT_EQ(trace.size(), 48u);
    EXPECT_EQ(trace.substr(0, 9), u"f1 0d 27 ");
    EXPECT_EQ(trace.substr(45), u"a8 ");

    // Only the first 63 bytes of one frame's worth are traced.
    Rig flood;
    flood.Feed(std::vector<std::uint8_t>(100, 0x11));
    EXPECT_EQ(flood.assembler.HexTrace().size(), 63u * 3);
}

TEST(FrameAssembler, hexTraceStaysBoundedAndKeepsTheLatestBytesWhole) {
    Rig r;
    const auto keepAlive = Hex(kKeepAlive);
    for (int i = 0; i < 100'000; ++i) {  // 1.2 million characters' worth
        r.Feed(keepAlive);
    }
    const std::u16string& trace = r.assembler.HexTrace();
    EXPECT_LE(trace.size(), 786'432u);
    EXPECT_EQ(trace.size() % 3, 0u);
    EXPECT_EQ(trace.substr(trace.size() - 12), u"f1 01 07 06 ");
    EXPECT_EQ(r.attempts.size(), 100'000u);
}

}  // namespace
}  // namespace veltro::test
