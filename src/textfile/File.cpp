#include "textfile/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace veltro {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowErrno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A name of our own beside the target, created with the umask applied as for a new file.
int CreateTemporary(const fs::path& target, fs::path& temporary) {
    thread_local std::minstd_rand random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
#if defined(__GNUC__) && !defined(__clang__)
        // GCC 12 at -O3 warns that the memcpy inlined from "." + std::string&& copies 2^63
        // bytes or more over itself: no string is that long (insert throws length_error
        // first), so the copy it warns of cannot happen. A known false report of GCC 12.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        temporary = target.parent_path() / ("." + target.filename().string() + "." +
                                            std::to_string(random() % 1000000) + ".part");
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        const int fd =
            OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// The rename is durable only once the folder is on disk too; a folder that cannot be synced
// still holds the file, so this reports nothing.
void SyncFolder(const fs::path& folder) {
    const int fd =
        OpenRetrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

CFile::~CFile() {
    Discard();
}

bool CFile::Open(const fs::path& path) {
    if (IsOpen()) {
        Close();
    }
    m_openError = 0;
    m_writeError = 0;
    m_temporary.clear();
    if (path.empty()) {
        m_openError = ENOENT;
        return false;
    }
    std::error_code ec;
    m_target = fs::weakly_canonical(path, ec);
    if (ec || m_target.filename().empty()) {
        m_target = path;
    }
    struct stat old {};
    const bool exists = ::stat(m_target.c_str(), &old) == 0;
    // A rename would replace a file we may not write to; it stays as protected as it was.
    if (exists && ::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0) {
        m_openError = errno;
        return false;
    }
    int fd;
    if (exists && !S_ISREG(old.st_mode)) {
        fd = OpenRetrying(m_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
        fd = CreateTemporary(m_target, m_temporary);
        if (fd >= 0 && exists) {
            // The file keeps its permissions, and its owner where we may set it.
            ::fchmod(fd, old.st_mode & 07777);
            [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
        }
    }
    if (fd < 0) {
        m_openError = errno;
        m_temporary.clear();
        return false;
    }
    m_hFile = fd;
    return true;
}

void CFile::Write(const void* data, std::size_t count) {
    if (!IsOpen()) {
        ThrowErrno(EBADF, "write");
    }
    if (m_writeError != 0) {
        ThrowErrno(m_writeError, "write");
    }
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(m_hFile, p, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // 0 would loop for ever otherwise.
            m_writeError = n < 0 ? errno : EIO;
            ThrowErrno(m_writeError, "write");
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
}

void CFile::Close() {
    if (!IsOpen()) {
        return;
    }
    if (m_temporary.empty()) {
        const int fd = m_hFile;
        m_hFile = hFileNull;
        // On Linux the descriptor is gone even when close fails, and EINTR must not be retried.
        if (::close(fd) != 0 && errno != EINTR) {
            ThrowErrno(errno, "close");
        }
        return;
    }
    if (m_writeError != 0) {
        Discard();
        return;
    }
    int error = ::fsync(m_hFile) == 0 ? 0 : errno;
    if (::close(m_hFile) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    m_hFile = hFileNull;
    if (error == 0 && ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
        ThrowErrno(error, "close");
    }
    m_temporary.clear();
    SyncFolder(m_target.parent_path());
}

void CFile::Discard() noexcept {
    if (!IsOpen()) {
        return;
    }
    ::close(m_hFile);
    m_hFile = hFileNull;
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

}  // namespace veltro
