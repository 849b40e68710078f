#include "textfile/File.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace veltro {

namespace {

[[noreturn]] void ThrowErrno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

CFile::~CFile() {
    if (IsOpen()) {
        ::close(m_hFile);
    }
}

bool CFile::Open(const std::filesystem::path& path) {
    if (IsOpen()) {
        Close();
    }
    m_openError = 0;
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_openError = errno;
        return false;
    }
    m_hFile = fd;
    return true;
}

void CFile::Write(const void* data, std::size_t count) {
    if (!IsOpen()) {
        ThrowErrno(EBADF, "write");
    }
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(m_hFile, p, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno, "write");
        }
        if (n == 0) {
            // Would loop for ever otherwise.
            ThrowErrno(EIO, "write");
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
}

void CFile::Close() {
    if (!IsOpen()) {
        return;
    }
    const int fd = m_hFile;
    m_hFile = hFileNull;
    // On Linux the descriptor is gone even when close fails, and EINTR must not be retried.
    if (::close(fd) != 0 && errno != EINTR) {
        ThrowErrno(errno, "close");
    }
}

}  // namespace veltro
