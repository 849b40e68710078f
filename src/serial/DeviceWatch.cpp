#include "serial/DeviceWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace veltro {

namespace fs = std::filesystem;

namespace {

// A name made, moved in or changed (udev sets the group after making the node), and a watched
// folder that goes away.
constexpr std::uint32_t kMask =
    IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Links followed from the path; more is a loop.
constexpr int kMaxLinks = 8;

bool IsFolder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CDeviceWatch::CDeviceWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    m_error = m_fd < 0 ? errno : 0;
}

CDeviceWatch::~CDeviceWatch() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CDeviceWatch::Arm(const std::string& path) {
    Disarm();
    if (m_fd < 0 || path.empty()) {
        m_error = m_fd < 0 ? m_error : ENOENT;
        return false;
    }
    std::error_code ec;
    m_path = fs::absolute(path, ec).lexically_normal().string();
    if (ec) {
        m_error = ec.value();
        m_path.clear();
        return false;
    }
    Rewatch();
    if (m_names.empty()) {
        m_path.clear();
        return false;
    }
    return true;
}

void CDeviceWatch::Disarm() {
    for (const auto& [wd, names] : m_names) {
        inotify_rm_watch(m_fd, wd);
    }
    m_names.clear();
    m_path.clear();
    Drain();  // the removals' own events included
}

void CDeviceWatch::Drain() {
    if (m_fd < 0) {
        return;
    }
    alignas(inotify_event) char buffer[4096];
    while (::read(m_fd, buffer, sizeof buffer) > 0) {
    }
}

void CDeviceWatch::WatchFor(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    std::string name = fs::path(path).filename().string();
    // Up to the nearest folder that exists; it is watched for the next folder down.
    while (!IsFolder(folder) && folder.has_relative_path()) {
        name = folder.filename().string();
        folder = folder.parent_path();
    }
    const int wd = inotify_add_watch(m_fd, folder.c_str(), kMask);
    if (wd < 0) {
        m_error = errno;
        return;
    }
    m_names[wd].insert(name);
}

void CDeviceWatch::Rewatch() {
    const std::map<int, std::set<std::string>> before = std::move(m_names);
    m_names.clear();
    std::set<std::string> seen;
    std::string path = m_path;
    for (int hop = 0; hop <= kMaxLinks && seen.insert(path).second; ++hop) {
        WatchFor(path);
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            break;
        }
        // A relative target is relative to the link's folder.
        const fs::path next(std::string(target, static_cast<std::size_t>(n)));
        path = (next.is_absolute() ? next : fs::path(path).parent_path() / next)
                   .lexically_normal()
                   .string();
    }
    for (const auto& [wd, names] : before) {
        if (m_names.count(wd) == 0) {
            inotify_rm_watch(m_fd, wd);
        }
    }
}

bool CDeviceWatch::TakeEvents() {
    if (m_fd < 0) {
        return false;
    }
    bool mayConcern = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;  // EAGAIN: all taken
        }
        bool rewatch = false;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (!Armed()) {
                continue;
            }
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                rewatch = true;
                continue;
            }
            const auto watched = m_names.find(event->wd);
            if (watched == m_names.end()) {
                continue;  // a watch already dropped
            }
            // The watched folder went; or a name waited for came: a folder on the way, the
            // path itself, a link that may point elsewhere now.
            const bool folderGone =
                (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
            const bool nameCame = event->len > 0 && watched->second.count(event->name) != 0;
            rewatch = rewatch || folderGone || nameCame;
        }
        if (rewatch) {
            mayConcern = true;
            Rewatch();  // the events of dropped watches come in the next read, and are passed
        }
    }
    return mayConcern;
}

}  // namespace veltro
