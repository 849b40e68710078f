#include "textfile/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace veltro {

namespace fs = std::filesystem;

namespace {

constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;

int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A name of our own beside the target, created with the umask applied as for a new file.
// temporary is the last name tried, also when none could be created.
int CreateHidden(const fs::path& target, fs::path& temporary) {
    thread_local std::minstd_rand random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".";
        name += target.filename().string();
        name += '.';
        name += std::to_string(random() % 1000000);
        name += ".part";
        temporary = target.parent_path() / name;
        const int fd =
            OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// "/tmp/run.txt" -> "/tmp/run.txt.partial"
fs::path PartialPathFor(const fs::path& target) {
    fs::path partial = target;
    partial += ".partial";
    return partial;
}

// The rename lasts a power cut only once the folder is on the disk too; a folder that cannot
// be synced still holds the file, so this reports nothing.
void SyncFolder(const fs::path& folder) {
    const int fd =
        OpenRetrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

CFileReplacement::~CFileReplacement() {
    if (m_staging == Staging::Hidden) {
        Discard();
    } else {
        Close();
    }
}

bool CFileReplacement::Open(const fs::path& target, Staging staging) {
    Discard();
    m_error = 0;
    m_staging = staging;
    m_target = target;
    m_written = target;
    if (target.empty()) {
        m_error = ENOENT;
        return false;
    }
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path destination = fs::weakly_canonical(target, ec);
        if (!ec && !destination.filename().empty()) {
            m_target = std::move(destination);
            m_written = m_target;
        }
    }
    struct stat old {};
    const bool exists = ::stat(m_target.c_str(), &old) == 0;
    // A rename would replace a file we may not write to; it stays as protected as it was.
    if (exists && ::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0) {
        m_error = errno;
        return false;
    }
    int fd;
    if (exists && !S_ISREG(old.st_mode)) {
        fd = OpenRetrying(m_target.c_str(), kWriteFlags, 0666);
    } else {
        if (staging == Staging::Hidden) {
            fd = CreateHidden(m_target, m_written);
        } else {
            m_written = PartialPathFor(m_target);
            fd = OpenRetrying(m_written.c_str(), kWriteFlags, 0666);
        }
        if (fd >= 0 && exists) {
            // The file keeps its permissions, and its owner where we may set it.
            ::fchmod(fd, old.st_mode & 07777);
            [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
        }
    }
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    m_fd = fd;
    return true;
}

bool CFileReplacement::Write(const void* data, std::size_t count) {
    if (m_error == 0 && !IsOpen()) {
        m_error = EBADF;
    }
    if (m_error != 0) {
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(m_fd, p, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // 0 would loop for ever otherwise.
            m_error = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CFileReplacement::Commit() {
    if (!IsOpen()) {
        return m_error == 0;
    }
    const int fd = m_fd;
    m_fd = -1;
    // EINVAL: a device or a pipe written in place, which has nothing to sync.
    if (m_error == 0 && ::fsync(fd) != 0 && errno != EINVAL) {
        m_error = errno;
    }
    // On Linux the descriptor is gone even when close fails, and EINTR must not be retried.
    if (::close(fd) != 0 && m_error == 0 && errno != EINTR) {
        m_error = errno;
    }
    const bool inPlace = m_written == m_target;
    if (m_error == 0 && !inPlace && ::rename(m_written.c_str(), m_target.c_str()) != 0) {
        m_error = errno;
    }
    if (m_error != 0) {
        if (!inPlace && m_staging == Staging::Hidden) {
            ::unlink(m_written.c_str());
        }
        return false;
    }
    if (!inPlace) {
        m_written = m_target;
        SyncFolder(m_target.parent_path());
    }
    return true;
}

void CFileReplacement::Discard() noexcept {
    if (!IsOpen()) {
        return;
    }
    Close();
    if (m_written != m_target) {
        ::unlink(m_written.c_str());
    }
}

void CFileReplacement::Fail(int error) noexcept {
    if (m_error == 0) {
        m_error = error;
    }
}

void CFileReplacement::Close() noexcept {
    if (IsOpen()) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace veltro
