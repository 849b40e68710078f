#include <gtest/gtest.h>

#include <random>

#include "ProtocolFixtures.h"
#include "protocol/FrameAssembler.h"

namespace veltro::test {
namespace {

// A stream of well-formed frames: LEN 1 to 29, any data bytes (F1 and F4 included), mostly
// the codes the decoder handles so that text and acknowledgements are produced too.
std::vector<std::uint8_t> RandomStream(std::mt19937& rng, int frames) {
    static constexpr std::uint8_t kCodes[] = {0x07, 0x27, 0x28, 0x27, 0x28, 0x06, 0x29, 0xF4};
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> stream;
    for (int f = 0; f < frames; ++f) {
        const std::uint8_t code = kCodes[rng() % std::size(kCodes)];
        int dataLen = 0;
        switch (code) {
            case 0x27:
                dataLen = 12 + static_cast<int>(rng() % 3);
                break;
            case 0x28:
                dataLen = 6 + static_cast<int>(rng() % 3);
                break;
            default:
                dataLen = static_cast<int>(rng() % 29);
                break;
        }
        std::vector<std::uint8_t> data(static_cast<std::size_t>(dataLen));
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(rng() % 4 == 0 ? (rng() % 2 ? 0xF4 : 0xF1) : byte(rng));
        }
        const auto frame = BuildFrame(code, data);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

struct Outcome {
    std::vector<FrameBuffer> attempts;
    std::u16string log;
    std::vector<std::uint8_t> written;
    int purges = 0;
};

Outcome RunChunks(const std::vector<std::uint8_t>& stream, const std::vector<std::size_t>& cuts) {
    Monitor m;
    std::vector<FrameBuffer> attempts;
    CFrameAssembler tap([&](const FrameBuffer& f) { attempts.push_back(f); });
    std::size_t begin = 0;
    for (std::size_t end : cuts) {
        const std::vector<std::uint8_t> chunk(stream.begin() + static_cast<long>(begin),
                                              stream.begin() + static_cast<long>(end));
        m.Feed(chunk);
        tap.OnReceiveData(chunk);
        begin = end;
    }
    return {attempts, m.sink.log, m.port.written, m.port.purges};
}

TEST(ChunkingProperty, everyCutOfWellFormedFramesGivesTheSameDecodes) {
    std::mt19937 rng(20261212);
    for (int round = 0; round < 300; ++round) {
        const auto stream = RandomStream(rng, 1 + static_cast<int>(rng() % 12));
        const Outcome whole = RunChunks(stream, {stream.size()});

        for (int variant = 0; variant < 8; ++variant) {
            std::vector<std::size_t> cuts;
            std::size_t at = 0;
            while (at < stream.size()) {
                // Mostly small chunks, sometimes one byte, sometimes a long run.
                const std::size_t step = variant == 0 ? 1 : 1 + rng() % (variant * 6);
                at = std::min(stream.size(), at + step);
                cuts.push_back(at);
            }
            const Outcome cut = RunChunks(stream, cuts);
            ASSERT_EQ(cut.attempts.size(), whole.attempts.size()) << "round " << round;
            for (std::size_t i = 0; i < whole.attempts.size(); ++i) {
                // Compare what the decoder may read: the bytes up to the checksum.
                const std::size_t len = std::min<std::size_t>(whole.attempts[i][1] + 3u, 32);
                ASSERT_TRUE(std::equal(whole.attempts[i].begin(), whole.attempts[i].begin() + len,
                                       cut.attempts[i].begin()))
                    << "round " << round << " frame " << i;
            }
            ASSERT_EQ(cut.log, whole.log) << "round " << round;
            ASSERT_EQ(cut.written, whole.written) << "round " << round;
            ASSERT_EQ(cut.purges, whole.purges) << "round " << round;
        }
    }
}

TEST(ChunkingProperty, everyFrameOfAWellFormedStreamIsDecoded) {
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        const int frames = 1 + static_cast<int>(rng() % 20);
        const auto stream = RandomStream(rng, frames);
        EXPECT_EQ(RunChunks(stream, {stream.size()}).attempts.size(),
                  static_cast<std::size_t>(frames));
    }
}

}  // namespace
}  // namespace veltro::test
