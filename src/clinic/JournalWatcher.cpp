#include "clinic/JournalWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veltro {

CJournalWatcher::~CJournalWatcher() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool CJournalWatcher::Watch(const std::string& journalPath, std::string& error) {
    const auto slash = journalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : journalPath.substr(0, slash);
    m_name = slash == std::string::npos ? journalPath : journalPath.substr(slash + 1);
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0 || inotify_add_watch(m_fd, folder.c_str(),
                                      IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        error = "cannot watch " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CJournalWatcher::Drain() {
    bool touched = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            return touched;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                touched = true;
            } else if (event->len > 0) {
                const std::string name = event->name;
                touched = touched || name == m_name || name == m_name + "-wal";
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace veltro
