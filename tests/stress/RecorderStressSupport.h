#pragma once
// The device's side of a pseudo-terminal and veltro-record as a real process, for the stress
// tests: records, acknowledgements, and what /proc tells of the recorder.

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

#include "protocol/FrameFormat.h"
#include "support/ChildProcess.h"

namespace veltro::test {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

inline constexpr auto kDeadline = 60s;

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
        // A recorder started later must not inherit the device's end: holding it, the recorder
        // would never see the line hang up.
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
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

inline std::unique_ptr<CChildProcess> StartRecorder(std::vector<std::string> args,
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

inline bool WaitConnected(CChildProcess& recorder) {
    return recorder.ReadUntil(
        [&] { return recorder.Err().find("Connected !!!!\n") != std::string::npos; }, kDeadline);
}

// CPU time (user and system) of a process, running or not yet reaped, in milliseconds.
inline long CpuMs(pid_t pid) {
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

inline long RssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

inline Bytes Measurement(std::mt19937& rng) {
    Bytes data(12);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng());
    }
    data[9] = rng() % 2;  // hand; the unit byte is any value, as a device may send
    return BuildFrame(0x27, data);
}

inline Bytes Statistics(std::mt19937& rng) {
    Bytes data(6);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xF4 : rng());
    }
    return BuildFrame(0x28, data);
}

}  // namespace veltro::test
