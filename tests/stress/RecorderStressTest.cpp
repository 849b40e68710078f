// veltro-record as a real process on a pseudo-terminal the test drives as the device: hang-ups,
// busy ports, hostile input paced and at full speed.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "../tools/ChildProcess.h"
#include "protocol/FrameFormat.h"
#include "protocol/ReceivePath.h"

namespace veltro::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kDeadline = 60s;

// The line as the device holds it: the master end, read all the time as a device would (the
// monitor's acknowledgements wait until they are read), and a slave descriptor kept open so that
// the test can see how much the monitor has not read yet.
class DeviceLine {
public:
    DeviceLine() {
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        m_path = ::ttyname(m_slave);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_reader = std::thread([this] { Read(); });
    }
    ~DeviceLine() {
        HangUp();
        if (m_slave >= 0) {
            ::close(m_slave);
        }
    }
    DeviceLine(const DeviceLine&) = delete;
    DeviceLine& operator=(const DeviceLine&) = delete;

    const std::string& Path() const { return m_path; }

    // Writes all of it; false when the line took nothing for a long time.
    bool Send(const Bytes& bytes) {
        std::size_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            pollfd room{m_master, POLLOUT, 0};
            ::poll(&room, 1, 10);
        }
        return true;
    }

    // Until `count` acknowledgement frames have come back.
    bool WaitAcks(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return AcksLocked() >= count; });
    }
    std::size_t Acks() {
        std::lock_guard lock(m_mutex);
        return AcksLocked();
    }

    void OpenToEveryone() { ::chmod(m_path.c_str(), 0666); }
    void HangUp() {
        if (m_reader.joinable()) {
            m_stop = true;
            m_reader.join();
        }
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
    }

private:
    void Read() {
        std::uint8_t buffer[4096];
        while (!m_stop) {
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) {
                continue;
            }
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(m_mutex);
                for (ssize_t i = 0; i < n; ++i) {
                    // Acknowledgements are the only frames the monitor sends.
                    m_ackMatched = buffer[i] == kAckFrame[m_ackMatched]
                                       ? m_ackMatched + 1
                                       : (buffer[i] == kAckFrame[0] ? 1 : 0);
                    if (m_ackMatched == kAckFrame.size()) {
                        ++m_acks;
                        m_ackMatched = 0;
                    }
                }
                m_changed.notify_all();
            } else if (n == 0) {
                ::poll(&ready, 0, 20);  // no slave open at the moment
            }
        }
    }
    std::size_t AcksLocked() const { return m_acks; }

    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    std::size_t m_acks = 0;
    std::size_t m_ackMatched = 0;
    std::thread m_reader;  // last: it uses everything above
};

std::unique_ptr<CChildProcess> StartRecorder(std::vector<std::string> args,
                                             const std::string& asUser = {}) {
    args.insert(args.begin(), VELTRO_RECORD_PATH);
    if (!asUser.empty()) {
        // setpriv replaces itself with the recorder, so that signals reach the recorder.
        const passwd* user = ::getpwnam(asUser.c_str());
        EXPECT_NE(user, nullptr) << asUser;
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + asUser,
                                   "--regid=" + std::to_string(user ? user->pw_gid : 65534),
                                   "--clear-groups", "--"});
    }
    auto recorder = std::make_unique<CChildProcess>(args);
    EXPECT_TRUE(recorder->Started());
    return recorder;
}

bool WaitConnected(CChildProcess& recorder) {
    return recorder.ReadUntil(
        [&] { return recorder.Err().find("Connected !!!!\n") != std::string::npos; }, kDeadline);
}

// CPU time (user and system) of a process, running or not yet reaped, in milliseconds.
long CpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; fields >> field; ++i) {  // field 3 is the state
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return (utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// Bytes read so far by the recorder's receive thread, its only thread besides the main one; it
// reads nothing but the tty while connected.
class ReceiveThreadReads {
public:
    explicit ReceiveThreadReads(pid_t pid) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& entry : std::filesystem::directory_iterator(tasks)) {
            if (entry.path().filename() != std::to_string(pid)) {
                m_io = entry.path() / "io";
            }
        }
    }
    bool Found() const { return !m_io.empty(); }

    // Until the thread has read `total` bytes: then every byte sent so far has been taken, and
    // the next write begins a chunk of its own.
    // `meanwhile` runs while it waits.
    bool WaitFor(std::uint64_t total, const std::function<void()>& meanwhile) const {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (Read() < total) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            meanwhile();
            std::this_thread::yield();
        }
        return true;
    }

private:
    std::uint64_t Read() const {
        std::ifstream io(m_io);
        std::string key;
        std::uint64_t value = 0;
        while (io >> key >> value) {
            if (key == "rchar:") {
                return value;
            }
        }
        return 0;
    }

    std::filesystem::path m_io;
};

long RssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

Bytes Measurement(std::mt19937& rng) {
    Bytes data(12);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng());
    }
    data[9] = rng() % 2;  // hand; the unit byte is any value, as a device may send
    return BuildFrame(0x27, data);
}

Bytes Statistics(std::mt19937& rng) {
    Bytes data(6);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xF4 : rng());
    }
    return BuildFrame(0x28, data);
}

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

TEST(RecorderStress, aFullSpeedFloodGrowsMemoryOnlyByTheLog) {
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
