// veltro-record under the faults the outside probes found: records right behind keep-alives,
// start/stop cycles, a stdout nobody reads, kill -9 with --out, and a full disk.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

#include "RecorderStressSupport.h"

namespace veltro::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::size_t CountLines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Where the recorder writes --out FILE until its clean end.
fs::path PartialPathFor(fs::path target) {
    target += ".partial";
    return target;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RecorderFault : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_mounted) {
            ::umount2(m_dir.c_str(), MNT_DETACH);
        }
        fs::remove_all(m_dir);
    }

    fs::path m_dir = [] {
        char name[] = "/tmp/veltro-fault-XXXXXX";
        return fs::path(::mkdtemp(name));
    }();
    bool m_mounted = false;
};

TEST_F(RecorderFault, recordsRightBehindKeepAlivesAreAllLoggedAndAcknowledged) {
    constexpr int kTrials = 100;
    DeviceLine line;
    auto recorder = StartRecorder({"--device", line.Path()});
    ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
    std::mt19937 rng(3);
    const Bytes keepAlive = BuildFrame(0x07, {});
    std::size_t sent = 0;
    for (const auto gap : {0ms, 1ms, 2ms, 5ms}) {
        std::size_t lost = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            ASSERT_TRUE(line.Send(keepAlive));
            // The gap is the case under test, as a device would leave it; nothing waits on it.
            if (gap.count() > 0) {
                std::this_thread::sleep_for(gap);
            }
            ASSERT_TRUE(line.Send(Measurement(rng)));
            ++sent;
            if (!line.WaitAcks(sent)) {
                ++lost;
                break;  // the count is off for good; the rest of the figure means nothing
            }
        }
        std::printf("records %lld ms behind a keep-alive: %d sent, %zu lost\n",
                    static_cast<long long>(gap.count()), kTrials, lost);
        EXPECT_EQ(lost, 0u) << "gap " << gap.count() << " ms";
    }
    ASSERT_TRUE(
        recorder->ReadUntil([&] { return CountLines(recorder->Out()) >= sent; }, kDeadline));
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0) << recorder->Err();
    EXPECT_EQ(CountLines(recorder->Out()), sent);
    EXPECT_EQ(line.Acks(), sent);
}

TEST_F(RecorderFault, startConnectAndSigtermCyclesEndCleanlyWithWholeLines) {
    constexpr int kCycles = 100;
    DeviceLine line;
    std::atomic<bool> stop{false};
    // A device that sends a record every few milliseconds, and keep-alives, all along.
    std::thread device([&] {
        std::mt19937 rng(17);
        for (int n = 0; !stop; ++n) {
            line.Send(n % 10 == 0 ? BuildFrame(0x07, {}) : Measurement(rng));
            std::this_thread::sleep_for(2ms);
        }
    });
    int cut = 0;
    int unclean = 0;
    std::size_t logged = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        auto recorder = StartRecorder({"--device", line.Path()});
        ASSERT_TRUE(WaitConnected(*recorder)) << "cycle " << cycle << ": " << recorder->Err();
        // Some cycles stop at once, the others once a record is in.
        if (cycle % 2 == 1) {
            ASSERT_TRUE(recorder->ReadUntil([&] { return !recorder->Out().empty(); }, kDeadline));
        }
        recorder->Signal(SIGTERM);
        const int status = recorder->Wait(kDeadline);
        unclean += status != 0;
        EXPECT_EQ(status, 0) << "cycle " << cycle << ": " << recorder->Err();
        const std::string& out = recorder->Out();
        const bool whole = out.empty() || out.ends_with("\r\n");
        cut += !whole;
        EXPECT_TRUE(whole) << "cycle " << cycle << " ends in a cut line: " << out;
        logged += CountLines(out);
    }
    stop = true;
    device.join();
    // The port is closed before "Disconnected !!!!", so no acknowledgement can follow it: every
    // acknowledgement belongs to a record that was logged. (An acknowledgement reaches the
    // device a little after its recorder has gone, so the count is taken over all cycles.)
    EXPECT_LE(line.Acks(), logged);
    std::printf("%d start/connect/SIGTERM cycles: %d not status 0, %d cut lines, %zu lines\n",
                kCycles, unclean, cut, logged);
}

TEST_F(RecorderFault, aStalledStdoutNeitherStopsAcknowledgementsNorHoldsUpSigterm) {
    constexpr std::size_t kRecords = 3000;  // far more text than a pipe holds
    DeviceLine line;
    const fs::path fifo = m_dir / "stdout";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and never read: a consumer that has stopped.
    const CUniqueFd stalled(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(stalled.Valid());
    const fs::path out = m_dir / "log.txt";
    auto recorder = std::make_unique<CChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec \"$0\" \"$@\" >\"" + fifo.string() + "\"", VELTRO_RECORD_PATH,
        "--device", line.Path(), "--out", out.string()});
    ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
    std::mt19937 rng(23);
    for (std::size_t i = 0; i < kRecords; ++i) {
        ASSERT_TRUE(line.Send(Measurement(rng)));
        ASSERT_TRUE(line.WaitAcks(i + 1)) << "record " << i << " was not acknowledged";
        if (i % 20 == 19) {
            ASSERT_TRUE(line.Send(BuildFrame(0x07, {})));
        }
    }
    const auto signalled = std::chrono::steady_clock::now();
    recorder->Signal(SIGTERM);
    const int status = recorder->Wait(kDeadline);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    std::printf("stalled stdout: %zu records acknowledged, SIGTERM to exit %.3f s\n", kRecords,
                seconds);
    EXPECT_EQ(status, 0) << recorder->Err();
    // One second is the promise; a loaded machine gets a margin, a blocked recorder never ends.
    EXPECT_LT(seconds, 10.0);
    EXPECT_NE(recorder->Err().find(" bytes of the log were not written to stdout"),
              std::string::npos)
        << recorder->Err();
    EXPECT_EQ(CountLines(ReadFile(out)), kRecords);
}

TEST_F(RecorderFault, killNineLeavesThePartialFileWithEverythingLoggedAndTheEarlierFileUntouched) {
    constexpr std::size_t kRecords = 40;
    const fs::path out = m_dir / "run.txt";
    std::ofstream(out, std::ios::binary) << "earlier run\r\n";
    for (int kill = 0; kill < 10; ++kill) {
        SCOPED_TRACE(kill);
        DeviceLine line;
        auto recorder = StartRecorder({"--device", line.Path(), "--out", out.string()});
        ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
        ASSERT_TRUE(fs::exists(PartialPathFor(out)));
        std::mt19937 rng(static_cast<unsigned>(kill));
        for (std::size_t i = 0; i < kRecords; ++i) {
            ASSERT_TRUE(line.Send(Measurement(rng)));
            ASSERT_TRUE(line.WaitAcks(i + 1));
        }
        // Everything shown on stdout is logged; the file is written before stdout is.
        ASSERT_TRUE(recorder->ReadUntil([&] { return CountLines(recorder->Out()) >= kRecords; },
                                        kDeadline));
        recorder->Signal(SIGKILL);
        recorder->Wait(kDeadline);
        EXPECT_EQ(ReadFile(PartialPathFor(out)), recorder->Out());
        EXPECT_EQ(ReadFile(out), "earlier run\r\n");
    }
}

TEST_F(RecorderFault, killNineRightAfterAnAcknowledgementNeverLosesThatRecord) {
    // The device holds an acknowledged record for delivered: the recorder writes it to --out
    // before it acknowledges it, so a kill the moment the acknowledgement arrives loses nothing.
    constexpr int kKills = 40;
    const fs::path out = m_dir / "run.txt";
    int missing = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        DeviceLine line;
        auto recorder = StartRecorder({"--device", line.Path(), "--out", out.string()});
        ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
        std::mt19937 rng(static_cast<unsigned>(kill));
        const std::size_t records = 1 + static_cast<std::size_t>(kill % 3);
        for (std::size_t i = 0; i < records; ++i) {
            ASSERT_TRUE(line.Send(Measurement(rng)));
            ASSERT_TRUE(line.WaitAcks(i + 1));
        }
        recorder->Signal(SIGKILL);
        recorder->Wait(kDeadline);
        missing += CountLines(ReadFile(PartialPathFor(out))) < records;
    }
    std::printf("kill -9 on the acknowledgement: %d kills, %d lost the acknowledged record\n",
                kKills, missing);
    EXPECT_EQ(missing, 0);
}

TEST_F(RecorderFault, aFullDiskAtTheWatchdogsEndExitsOneAndLeavesTheEarlierFile) {
    if (::mount("tmpfs", m_dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the full disk is left untested";
    }
    m_mounted = true;
    const fs::path out = m_dir / "run.txt";
    std::ofstream(out, std::ios::binary) << "earlier run\r\n";
    DeviceLine line;
    auto recorder = StartRecorder({"--device", line.Path(), "--out", out.string()});
    ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
    std::mt19937 rng(31);
    // 16 KiB take some 400 lines; the rest finds the disk full. No keep-alive is sent, so the
    // watchdog ends the session after 21 ticks.
    for (std::size_t i = 0; i < 600; ++i) {
        ASSERT_TRUE(line.Send(Measurement(rng)));
        ASSERT_TRUE(line.WaitAcks(i + 1));
    }
    EXPECT_EQ(recorder->Wait(kDeadline), 1) << recorder->Err();
    const std::string partial = PartialPathFor(out).string();
    EXPECT_NE(
        recorder->Err().find("Couldn't write file \"" + partial + "\": No space left on device."),
        std::string::npos)
        << recorder->Err();
    EXPECT_EQ(ReadFile(out), "earlier run\r\n");
    // What fits is kept, whole records first in the order logged.
    const std::string kept = ReadFile(partial);
    EXPECT_GT(CountLines(kept), 0u);
    EXPECT_EQ(recorder->Out().compare(0, kept.size(), kept), 0);
    EXPECT_EQ(CountLines(recorder->Out()), 600u);
}

}  // namespace
}  // namespace veltro::test
