#include "record/MainLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace veltro {

CMainLoop::CMainLoop() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CMainLoop::Post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(m_wake.Get(), &one, sizeof one);
}

void CMainLoop::Watch(int fd, Task onReadable) {
    m_watched.emplace_back(fd, std::move(onReadable));
}

void CMainLoop::RunPending() {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

bool CMainLoop::Run() {
    if (!m_wake.Valid()) {
        return false;
    }
    std::vector<pollfd> fds;
    while (!m_quit) {
        fds.assign(1, pollfd{m_wake.Get(), POLLIN, 0});
        for (const auto& w : m_watched) {
            fds.push_back(pollfd{w.first, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(m_wake.Get(), &count, sizeof count);
            RunPending();
        }
        for (std::size_t i = 1; i < fds.size() && !m_quit; ++i) {
            if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
                m_watched[i - 1].second();
            }
        }
    }
    return true;
}

}  // namespace veltro
