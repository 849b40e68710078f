// veltro-record as a real process on a pseudo-terminal the test drives as the device: hang-ups,
// busy ports, hostile input paced and at full speed.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <thread>

#include "RecorderStressSupport.h"
#include "protocol/FrameFormat.h"
#include "protocol/ReceivePath.h"

namespace veltro::test {
namespace {

using namespace std::chrono_literals;

// One write of the hostile device: good records, records with wrong checksums, cut and
// oversized frames, frames back to back, bursts of noise and stray start and end bytes.
Bytes HostilePiece(std::mt19937& rng) {
    Bytes piece;
    switch (rng() % 10) {
        case 0:
        case 1:
            piece = Measurement(rng);
            break;
        case 2:
            piece = Statistics(rng);
            break;
        case 3:
            piece = BuildFrame(0x07, {});
            break;
        case 4: {
            piece = Measurement(rng);
            piece[piece.size() - 2] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            break;
        }
        case 5: {
            piece = Measurement(rng);
            piece.resize(1 + rng() % (piece.size() - 1));
            break;
        }
        case 6: {
            piece = {kFrameStart, static_cast<std::uint8_t>(30 + rng() % 226), 0x27};
            piece.resize(3 + rng() % 40, 0x00);
            piece.push_back(kFrameEnd);
            break;
        }
        case 7: {
            piece = Measurement(rng);
            const Bytes behind = rng() % 2 ? BuildFrame(0x07, {}) : Statistics(rng);
            piece.insert(piece.end(), behind.begin(), behind.end());
            break;
        }
        case 8:
            piece.resize(1 + rng() % 8);
            for (auto& b : piece) {
                b = static_cast<std::uint8_t>(rng());
            }
            break;
        default:
            piece = {rng() % 2 ? kFrameEnd : kFrameStart};
            break;
    }
    return piece;
}

// The decoder in this process, fed the same chunks: what the recorder must print and send.
class ReferenceModel final : private IReportSink, private IPort {
public:
    ReferenceModel() { m_path.SetLinkUp(true); }
    void Feed(const Bytes& chunk) { m_path.OnReceiveData(chunk); }
    std::string Log() const { return std::string(m_log.begin(), m_log.end()); }
    std::size_t Acks() const { return m_acks; }

private:
    void OnReportText(std::u16string_view text) override { m_log.append(text); }
    void Write(std::span<const std::uint8_t>) override { ++m_acks; }
    void Purge() override {}

    std::u16string m_log;
    std::size_t m_acks = 0;
    CReceivePath m_path{*this, *this};
};

// "" when equal, else the first line that differs, both ways.
std::string FirstDifferentLine(const std::string& got, const std::string& want) {
    std::istringstream a(got);
    std::istringstream b(want);
    std::string lineA;
    std::string lineB;
    for (int n = 1;; ++n) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB) {
            return "";
        }
        if (moreA != moreB || lineA != lineB) {
            return "line " + std::to_string(n) + ": got \"" + (moreA ? lineA : "<end>") +
                   "\", expected \"" + (moreB ? lineB : "<end>") + "\"";
        }
    }
}

TEST(RecorderStress, aHangUpInMidFrameEndsWithStatusTwoAndUsesNoCpuWhileItWaits) {
    DeviceLine line;
    auto recorder = StartRecorder({"--device", line.Path()});
    ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
    std::mt19937 rng(7);
    const Bytes record = Measurement(rng);
    const ReceiveThreadReads reads(recorder->Pid());
    ASSERT_TRUE(reads.Found());
    ASSERT_TRUE(line.Send(BuildFrame(0x07, {})));
    ASSERT_TRUE(line.Send(Bytes(record.begin(), record.begin() + 9)));
    ASSERT_TRUE(reads.WaitFor(5 + 9, [] {}));
    const auto hungUpAt = std::chrono::steady_clock::now();
    line.HangUp();
    const long cpuAtHangUp = CpuMs(recorder->Pid());

    // Read until the recorder has closed its streams: it has exited and is not yet reaped.
    recorder->ReadUntil([] { return false; }, kDeadline);
    const long cpuAfter = CpuMs(recorder->Pid());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - hungUpAt).count();
    EXPECT_EQ(recorder->Wait(kDeadline), 2) << recorder->Err();
    std::printf("hang-up to exit %.1f s, CPU meanwhile %ld ms\n", seconds, cpuAfter - cpuAtHangUp);
    RecordProperty("cpu_after_hangup_ms", static_cast<int>(cpuAfter - cpuAtHangUp));
    // A core spinning for the 21 s of the watchdog would use about 21000 ms.
    EXPECT_LT(cpuAfter - cpuAtHangUp, 1000);
    EXPECT_NE(recorder->Err().find("Disconnected !!!!"), std::string::npos) << recorder->Err();
}

TEST(RecorderStress, aBusyPortIsRefusedForRootAndForAnOrdinaryUserAndTheHolderKeepsWorking) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the recorders as root and as nobody";
    }
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "setpriv is not installed";
    }
    struct Case {
        const char* holder;  // "" runs as root
        const char* second;
    };
    const Case cases[] = {{"", ""}, {"", "nobody"}, {"nobody", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("holder ") + (*c.holder ? c.holder : "root") + ", second " +
                     (*c.second ? c.second : "root"));
        DeviceLine line;
        line.OpenToEveryone();
        auto holder = StartRecorder({"--device", line.Path()}, c.holder);
        ASSERT_TRUE(WaitConnected(*holder)) << holder->Err();

        auto second = StartRecorder({"--device", line.Path()}, c.second);
        EXPECT_EQ(second->Wait(kDeadline), 1) << second->Err();
        std::string reason = second->Err();
        std::transform(reason.begin(), reason.end(), reason.begin(), ::tolower);
        EXPECT_NE(reason.find("busy"), std::string::npos) << second->Err();

        std::mt19937 rng(11);
        ASSERT_TRUE(line.Send(Measurement(rng)));
        EXPECT_TRUE(line.WaitAcks(1));
        EXPECT_TRUE(holder->ReadUntil([&] { return !holder->Out().empty(); }, kDeadline));
        holder->Signal(SIGTERM);
        EXPECT_EQ(holder->Wait(kDeadline), 0) << holder->Err();
    }
}

TEST(RecorderStress, pacedHostileInputIsLoggedExactlyAsTheDecoderModelLogsIt) {
    constexpr int kPieces = 12000;
    DeviceLine line;
    auto recorder = StartRecorder({"--device", line.Path()});
    ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
    const ReceiveThreadReads reads(recorder->Pid());
    ASSERT_TRUE(reads.Found());
    ReferenceModel model;
    std::mt19937 rng(20261212);
    std::uint64_t sent = 0;
    for (int i = 0; i < kPieces; ++i) {
        // A keep-alive now and then holds the watchdog off, however slow the machine.
        const Bytes piece = i % 50 == 49 ? BuildFrame(0x07, {}) : HostilePiece(rng);
        model.Feed(piece);
        ASSERT_TRUE(line.Send(piece));
        sent += piece.size();
        // Each piece is read apart, so the recorder's chunks are the model's.
        ASSERT_TRUE(reads.WaitFor(sent, [&] { recorder->TakeOutput(); })) << "piece " << i << "\n"
                                                                          << recorder->Err();
    }
    const std::string expected = model.Log();
    recorder->ReadUntil([&] { return recorder->Out().size() >= expected.size(); }, kDeadline);
    EXPECT_TRUE(line.WaitAcks(model.Acks()));
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0) << recorder->Err();
    std::printf("%d pieces: %zu log bytes, %zu acknowledgements\n", kPieces, expected.size(),
                model.Acks());
    EXPECT_EQ(FirstDifferentLine(recorder->Out(), expected), "");
    EXPECT_EQ(line.Acks(), model.Acks());
}

// AddressSanitizer keeps freed memory in quarantine, so the recorder's RSS says nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRssMeansSomething = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kRssMeansSomething = false;
#else
constexpr bool kRssMeansSomething = true;
#endif
#else
constexpr bool kRssMeansSomething = true;
#endif

TEST(RecorderStress, aFullSpeedFloodGrowsMemoryOnlyByTheLog) {
    if (!kRssMeansSomething) {
        GTEST_SKIP()
            << "under AddressSanitizer freed memory stays in quarantine: RSS is no measure";
    }
    constexpr auto kFlood = 12s;
    DeviceLine line;
    auto recorder = StartRecorder({"--device", line.Path()});
    ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
    const long rssStart = RssKiB(recorder->Pid());

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> sent{0};
    std::thread device([&] {
        std::mt19937 rng(99);
        Bytes burst;
        while (!stop) {
            burst.clear();
            while (burst.size() < 4000) {
                // Half of it good records, so that the log grows as fast as the line allows.
                const Bytes piece = burst.size() % 2 ? HostilePiece(rng) : Measurement(rng);
                burst.insert(burst.end(), piece.begin(), piece.end());
            }
            const Bytes keepAlive = BuildFrame(0x07, {});
            burst.insert(burst.end(), keepAlive.begin(), keepAlive.end());
            if (!line.Send(burst)) {
                return;
            }
            sent += burst.size();
        }
    });
    long rssPeak = rssStart;
    const auto end = std::chrono::steady_clock::now() + kFlood;
    while (std::chrono::steady_clock::now() < end) {
        // Sampling beside reading stdout: the recorder must never wait for this reader.
        recorder->ReadUntil([] { return false; }, 100ms);
        rssPeak = std::max(rssPeak, RssKiB(recorder->Pid()));
    }
    stop = true;
    device.join();
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0) << recorder->Err();

    const long logKiB = static_cast<long>(recorder->Out().size() / 1024);
    std::printf("flood: %llu bytes sent, %ld KiB logged, RSS %ld KiB at start, peak %ld KiB\n",
                static_cast<unsigned long long>(sent.load()), logKiB, rssStart, rssPeak);
    RecordProperty("rss_growth_kib", static_cast<int>(rssPeak - rssStart));
    // The log is held as UTF-16 text, whose capacity may double: four bytes a logged byte at
    // most, plus a constant for buffers.
    EXPECT_LT(rssPeak - rssStart, 4 * logKiB + 16 * 1024);
    EXPECT_GT(logKiB, 0);
}

}  // namespace
}  // namespace veltro::test
