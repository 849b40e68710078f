// The serial object under load: many Connect/Close cycles while the device floods the line,
// and many fresh connections to a line still in cooked settings.

#include <dirent.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>

#include "serial/CComm.h"
#include "serial/SerialTestSupport.h"

namespace veltro::test {
namespace {

constexpr std::uint8_t kPort = 1;

// Under ThreadSanitizer everything runs many times slower: fewer rounds, the same checks.
#if defined(__SANITIZE_THREAD__)
constexpr int kScale = 5;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kScale = 5;
#else
constexpr int kScale = 1;
#endif
#else
constexpr int kScale = 1;
#endif
constexpr int kCycles = 5000 / kScale;

CPortMap Mapped(const std::string& path) {
    CPortMap portMap(CPortMap::Roots{"/nonexistent", "/nonexistent", "/nonexistent"});
    portMap.SetExplicit(kPort, path);
    return portMap;
}

std::size_t EntriesIn(const char* folder) {
    std::size_t count = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        ::closedir(dir);
    }
    return count;
}

// The device's side: writes a counting sequence (0, 1, ... 255, 0, ...) as fast as the line
// takes it, until stopped.
class Flood {
public:
    explicit Flood(int master) : m_master(master), m_thread([this] { Run(); }) {}
    ~Flood() {
        m_stop = true;
        m_thread.join();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

private:
    void Run() {
        std::uint8_t block[509];
        std::uint8_t next = 0;
        for (auto& b : block) {
            b = next++;
        }
        std::size_t offset = 0;  // into the block, so that the sequence never jumps
        while (!m_stop) {
            const ssize_t n = ::write(m_master, block + offset, sizeof block - offset);
            if (n > 0) {
                offset = (offset + static_cast<std::size_t>(n)) % sizeof block;
                if (offset == 0) {
                    for (auto& b : block) {
                        b = next++;
                    }
                }
            } else {
                pollfd room{m_master, POLLOUT, 0};
                ::poll(&room, 1, 5);
            }
        }
    }

    int m_master;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(SerialStress, connectCloseCyclesUnderAFloodNeitherHangNorLeak) {
    CPtyPair pty;
    const CPortMap map = Mapped(pty.SlavePath());
    CRecordingMessageBox messages;
    Gui gui;
    std::atomic<int> handled{0};
    // Now and then the GUI side is slow, as when the window repaints.
    gui.onChunk = [&](std::span<const std::uint8_t>) {
        if (++handled % 4 == 0) {
            std::this_thread::sleep_for(5ms);
        }
    };
    CComm comm(messages, map);

    gui.thread.Flush();
    const std::size_t fdsBefore = EntriesIn("/proc/self/fd");
    const std::size_t threadsBefore = EntriesIn("/proc/self/task");
    std::vector<double> closeMs;
    closeMs.reserve(kCycles);
    {
        Flood flood(pty.Master().Fd());
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            int connected = 0;
            gui.thread.RunAndWait([&] { connected = comm.Connect(gui.handOver, kPort); });
            ASSERT_EQ(connected, 1) << "cycle " << cycle << ": " << comm.LastOpenFailureText();
            // Every other cycle closes only once a chunk is on its way, the others at once.
            if (cycle % 2 == 0) {
                ASSERT_TRUE(gui.received.WaitChunks(gui.received.ChunkSizes().size() + 1));
            }
            gui.thread.RunAndWait([&] {
                const auto start = std::chrono::steady_clock::now();
                comm.Close();
                closeMs.push_back(std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
            });
            gui.received.Clear();
        }
    }
    gui.thread.Flush();
    EXPECT_EQ(EntriesIn("/proc/self/fd"), fdsBefore);
    EXPECT_EQ(EntriesIn("/proc/self/task"), threadsBefore);
    EXPECT_TRUE(messages.Shown().empty());

    std::sort(closeMs.begin(), closeMs.end());
    const double p50 = closeMs[closeMs.size() / 2];
    const double p99 = closeMs[closeMs.size() * 99 / 100];
    std::printf("%d cycles: Close p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", kCycles, p50, p99,
                closeMs.back());
    RecordProperty("close_p99_us", static_cast<int>(p99 * 1000));
    // Close waits for at most one chunk's handler; only a hang reaches this bound. The 50 ms
    // target is the benchmark's to hold on an idle machine.
    EXPECT_LT(p99, 2000.0);
}

// A line fresh from the kernel is cooked: it erases, translates CR and echoes. Whatever the
// device sends while the monitor connects, what the monitor receives afterwards is an unedited
// run of what was sent.
TEST(SerialStress, connectingToACookedLineWhileTheDeviceSendsNeverDeliversEditedBytes) {
    constexpr int kConnections = 300 / kScale;
    int broken = 0;
    for (int trial = 0; trial < kConnections; ++trial) {
        CPtyPair pty;  // cooked, as the kernel makes it
        const CPortMap map = Mapped(pty.SlavePath());
        CRecordingMessageBox messages;
        Gui gui;
        CComm comm(messages, map);
        {
            Flood flood(pty.Master().Fd());
            ASSERT_TRUE(pty.WaitSlaveHolds(1));
            ASSERT_EQ(comm.Connect(gui.handOver, kPort), 1) << comm.LastOpenFailureText();
            ASSERT_TRUE(gui.received.WaitBytes(600));
            comm.Close();
        }
        gui.thread.Flush();
        const std::vector<std::uint8_t> got = gui.received.Bytes();
        for (std::size_t i = 1; i < got.size(); ++i) {
            if (static_cast<std::uint8_t>(got[i - 1] + 1) != got[i]) {
                ++broken;
                ADD_FAILURE() << "trial " << trial << ": byte " << i << " is "
                              << static_cast<int>(got[i]) << " after "
                              << static_cast<int>(got[i - 1]);
                break;
            }
        }
    }
    std::printf("%d fresh connections to a cooked line, %d delivered edited bytes\n", kConnections,
                broken);
}

}  // namespace
}  // namespace veltro::test
