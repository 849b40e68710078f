#pragma once
// Pieces the serial tests share: a pseudo-terminal, a GUI thread with a task queue, recorders.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "serial/MessageBox.h"
#include "serial/SerialPlatform.h"
#include "serial/SyncHandOver.h"

namespace veltro::test {

using namespace std::chrono_literals;

// Generous: only a fault makes a test wait this long.
inline constexpr auto kDeadline = 20s;

// Waits until pred() holds, re-testing it whenever cv is notified.
template <typename Pred>
bool WaitFor(std::mutex& mutex, std::condition_variable& cv, Pred pred) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kDeadline, pred);
}

// A pseudo-terminal: the test holds the master end, CComm opens the slave by its path.
class PtyPair {
public:
    PtyPair() {
        int slave = -1;
        if (::openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        m_slave = slave;
        m_path = ::ttyname(slave);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        CloseMaster();
        if (m_slave >= 0) {
            ::close(m_slave);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return m_path; }
    int Slave() const { return m_slave; }
    int Master() const { return m_master; }
    void CloseMaster() {
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
    }

    // Writes everything at the master end (the device's side of the line).
    void Send(std::span<const std::uint8_t> bytes) {
        std::size_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd room{m_master, POLLOUT, 0};
                ::poll(&room, 1, 100);
            }
        }
        ASSERT_EQ(done, bytes.size()) << "the pseudo-terminal took no more bytes";
    }
    void Send(std::initializer_list<std::uint8_t> bytes) {
        Send(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
    }

    // Reads `count` bytes arriving at the master end.
    std::vector<std::uint8_t> Receive(std::size_t count) {
        std::vector<std::uint8_t> got;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        std::uint8_t buffer[4096];
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0) {
                    got.insert(got.end(), buffer, buffer + n);
                }
            }
        }
        return got;
    }

    // Until the slave's line discipline holds at least `count` unread bytes.
    bool WaitSlaveHolds(int count) const {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        int waiting = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::ioctl(m_slave, TIOCINQ, &waiting) == 0 && waiting >= count) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

// Another program with the device open: sleep, its standard input on the tty.
class CHolderProcess {
public:
    explicit CHolderProcess(const std::string& device, int access = O_RDWR) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(device.c_str(), access | O_NOCTTY);
            if (fd < 0 || ::dup2(fd, 0) < 0) {
                ::_exit(127);
            }
            // Nothing else of ours, such as the test's own end of the tty, goes along.
            for (int other = 3; other < 1024; ++other) {
                if (other != ready[1]) {
                    ::close(other);
                }
            }
            // The pipe closes on exec: by then the tty is held.
            ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char c;
        while (::read(ready[0], &c, 1) > 0) {
        }
        ::close(ready[0]);
    }
    ~CHolderProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    CHolderProcess(const CHolderProcess&) = delete;
    CHolderProcess& operator=(const CHolderProcess&) = delete;

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Stands in for the GUI thread: runs posted tasks one by one, in order.
class GuiThread {
public:
    GuiThread() : m_thread([this] { Run(); }) {}
    ~GuiThread() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
            ++m_posted;
        }
        m_changed.notify_all();
    }

    // Runs `task` on this thread and waits for it; a deadlock ends the test program.
    void RunAndWait(std::function<void()> task) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        Post([task = std::move(task), done, this] {
            task();
            {
                std::lock_guard lock(m_mutex);
                done->store(true);
            }
            m_changed.notify_all();
        });
        if (!WaitFor(m_mutex, m_changed, [&] { return done->load(); })) {
            std::fprintf(stderr, "GUI thread stuck: deadlock\n");
            std::abort();
        }
    }

    // From a task on this thread: waits until `count` further tasks are queued behind it.
    bool WaitQueued(std::size_t count) {
        return WaitFor(m_mutex, m_changed, [&] { return m_tasks.size() >= count; });
    }

    // Until every task posted so far has run.
    void Flush() {
        RunAndWait([] {});
    }

private:
    void Run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_stop || !m_tasks.empty(); });
            if (m_tasks.empty()) {
                return;
            }
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    std::deque<std::function<void()>> m_tasks;
    std::uint64_t m_posted = 0;
    bool m_stop = false;
    std::thread m_thread;
};

// What reached the "GUI" through the hand-over. Written on the GUI thread, read by the test.
class Received {
public:
    void Add(std::span<const std::uint8_t> chunk) {
        {
            std::lock_guard lock(m_mutex);
            m_bytes.insert(m_bytes.end(), chunk.begin(), chunk.end());
            m_chunkSizes.push_back(chunk.size());
        }
        m_changed.notify_all();
    }
    bool WaitBytes(std::size_t count) {
        return WaitFor(m_mutex, m_changed, [&] { return m_bytes.size() >= count; });
    }
    bool WaitChunks(std::size_t count) {
        return WaitFor(m_mutex, m_changed, [&] { return m_chunkSizes.size() >= count; });
    }
    std::vector<std::uint8_t> Bytes() {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    std::vector<std::size_t> ChunkSizes() {
        std::lock_guard lock(m_mutex);
        return m_chunkSizes;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_bytes.clear();
        m_chunkSizes.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::size_t> m_chunkSizes;
};

// A GUI thread with a hand-over whose handler records what it is given.
struct Gui {
    GuiThread thread;
    Received received;
    std::function<void(std::span<const std::uint8_t>)> onChunk;  // set before Connect
    CSyncHandOver handOver{[this](std::function<void()> task) { thread.Post(std::move(task)); },
                           [this](std::span<const std::uint8_t> chunk) {
                               received.Add(chunk);
                               if (onChunk) {
                                   onChunk(chunk);
                               }
                           }};
};

class RecordingMessageBox final : public IMessageBox {
public:
    struct Call {
        std::string text;
        std::string caption;
        unsigned style;
        std::string details;
    };
    void Show(const std::string& text, const std::string& caption, unsigned style,
              const std::string& details) override {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({text, caption, style, details});
    }
    std::vector<Call> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;  // guarded by m_mutex
};

// The real calls, counted: how often the receive thread woke, and whether its last wait still
// watched the tty. Failures can be switched on for the resources a connection needs.
class CountingPlatform : public ISerialPlatform {
public:
    int OpenWake() override {
        if (failWake) {
            errno = EMFILE;
            return -1;
        }
        return m_real.OpenWake();
    }
    void Wake(int wakeFd) override { m_real.Wake(wakeFd); }
    void ConsumeWake(int wakeFd) override { m_real.ConsumeWake(wakeFd); }
    int Poll(pollfd* fds, nfds_t count) override {
        {
            std::lock_guard lock(m_mutex);
            m_watchingTty = count > 1 && fds[1].fd >= 0;
            if (!m_haveClock) {
                m_haveClock = ::pthread_getcpuclockid(::pthread_self(), &m_threadClock) == 0;
            }
            ++m_waits;
            m_waiting = true;
        }
        m_changed.notify_all();
        const int result = m_real.Poll(fds, count);
        {
            std::lock_guard lock(m_mutex);
            m_waiting = false;
            ++m_wakeUps;
        }
        m_changed.notify_all();
        return result;
    }
    int InQueue(int fd) override { return m_real.InQueue(fd); }
    ssize_t Read(int fd, void* buffer, std::size_t count) override {
        return m_real.Read(fd, buffer, count);
    }
    bool StartThread(std::thread& thread, std::function<void()> body) override {
        if (failThread) {
            errno = EAGAIN;
            return false;
        }
        return m_real.StartThread(thread, std::move(body));
    }

    std::uint64_t WakeUps() {
        std::lock_guard lock(m_mutex);
        return m_wakeUps;
    }
    std::uint64_t Waits() {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }
    // Until the receive thread sits in a wait that no longer watches the tty.
    bool WaitStoppedWatchingTty() {
        return WaitFor(m_mutex, m_changed, [&] { return m_waiting && !m_watchingTty; });
    }
    // Until the receive thread has begun its `count`th wait.
    bool WaitWaits(std::uint64_t count) {
        return WaitFor(m_mutex, m_changed, [&] { return m_waits >= count && m_waiting; });
    }
    // CPU time the receive thread has used, in nanoseconds.
    std::int64_t ThreadCpuNs() {
        clockid_t clock{};
        {
            std::lock_guard lock(m_mutex);
            if (!m_haveClock) {
                return 0;
            }
            clock = m_threadClock;
        }
        timespec used{};
        ::clock_gettime(clock, &used);
        return std::int64_t{used.tv_sec} * 1'000'000'000 + used.tv_nsec;
    }

    std::atomic<bool> failWake{false};
    std::atomic<bool> failThread{false};

protected:
    CPosixSerialPlatform m_real;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    std::uint64_t m_waits = 0;
    std::uint64_t m_wakeUps = 0;
    bool m_waiting = false;
    bool m_watchingTty = false;
    bool m_haveClock = false;
    clockid_t m_threadClock{};
};

}  // namespace veltro::test
