#pragma once
// Pieces the serial tests share: a GUI thread with a task queue, what reached it, a counting
// platform.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include <thread>
#include <vector>

#include "serial/MessageBox.h"
#include "serial/SerialPlatform.h"
#include "serial/SyncHandOver.h"
#include "support/Deadline.h"
#include "support/PtyPair.h"
#include "support/RecordingMessageBox.h"

namespace veltro::test {

using namespace std::chrono_literals;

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
        // Notified under the lock: a test that saw enough may destroy this object at once.
        std::lock_guard lock(m_mutex);
        m_bytes.insert(m_bytes.end(), chunk.begin(), chunk.end());
        m_chunkSizes.push_back(chunk.size());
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
    // Tasks still queued or running use the members, so they finish before any goes.
    ~Gui() { thread.Flush(); }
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
