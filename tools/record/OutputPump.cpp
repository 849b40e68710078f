#include "record/OutputPump.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>

namespace veltro {

struct COutputPump::Shared {
    explicit Shared(int descriptor) : fd(descriptor) {}

    const int fd;
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex.
    std::string pending;       // not yet handed to the writer
    std::size_t inFlight = 0;  // handed to the writer, not yet written
    int error = 0;             // after a failed write nothing more is written
    bool stop = false;
};

COutputPump::COutputPump(int fd)
    : m_shared(std::make_shared<Shared>(fd)), m_thread([shared = m_shared] { Pump(shared); }) {}

COutputPump::~COutputPump() {
    if (m_thread.joinable()) {
        Finish(std::chrono::milliseconds(0));
    }
}

void COutputPump::Write(std::string_view text) {
    if (text.empty()) {
        return;
    }
    {
        // After a failed write it only grows the count of what was not written.
        std::lock_guard lock(m_shared->mutex);
        m_shared->pending.append(text);
    }
    m_shared->changed.notify_all();
}

COutputPump::Result COutputPump::Finish(std::chrono::milliseconds timeout) {
    Result result;
    bool drained = false;
    {
        std::unique_lock lock(m_shared->mutex);
        drained = m_shared->changed.wait_for(lock, timeout, [&] {
            return m_shared->error != 0 || (m_shared->pending.empty() && m_shared->inFlight == 0);
        });
        m_shared->stop = true;
        result.unwritten = m_shared->pending.size() + m_shared->inFlight;
        result.error = m_shared->error;
    }
    m_shared->changed.notify_all();
    if (drained || result.error != 0) {
        m_thread.join();
    } else {
        m_thread.detach();  // blocked in write(); the process's end takes it
    }
    return result;
}

void COutputPump::Pump(const std::shared_ptr<Shared>& shared) {
    std::string block;
    for (;;) {
        {
            std::unique_lock lock(shared->mutex);
            shared->inFlight = 0;
            shared->changed.notify_all();
            shared->changed.wait(lock, [&] { return shared->stop || !shared->pending.empty(); });
            if (shared->stop) {
                return;
            }
            block.swap(shared->pending);
            shared->pending.clear();
            shared->inFlight = block.size();
        }
        std::size_t done = 0;
        while (done < block.size()) {
            const ssize_t n = ::write(shared->fd, block.data() + done, block.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            std::lock_guard lock(shared->mutex);
            if (n <= 0) {
                shared->error = n < 0 ? errno : EIO;
                shared->changed.notify_all();
                return;
            }
            done += static_cast<std::size_t>(n);
            shared->inFlight = block.size() - done;
        }
    }
}

}  // namespace veltro
