#include "record/PartialLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "textfile/MultiByteConversion.h"

namespace veltro {

namespace {

int OpenForWriting(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::filesystem::path PartialPathFor(const std::filesystem::path& target) {
    std::filesystem::path partial = target;
    partial += ".partial";
    return partial;
}

CPartialLogFile::~CPartialLogFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CPartialLogFile::Open(const std::filesystem::path& target, unsigned codePage) {
    m_codePage = codePage;
    m_target = target;
    m_error = 0;
    struct stat existing {};
    const bool special = ::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode);
    m_written = special ? target : PartialPathFor(target);
    m_fd = OpenForWriting(m_written);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool CPartialLogFile::Append(std::u16string_view text) {
    if (m_fd < 0 || m_error != 0) {
        return false;
    }
    // Encoded as a save of the whole log would be: the same code page gives the same bytes.
    std::string bytes;
    if (!ConvertToMultiByte(text, bytes, m_codePage, 0, &m_dataLost)) {
        m_error = EINVAL;  // no converter for the code page
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            m_error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void CPartialLogFile::Discard() {
    if (m_fd < 0) {
        return;
    }
    ::close(m_fd);
    m_fd = -1;
    if (m_written != m_target) {
        ::unlink(m_written.c_str());
    }
}

bool CPartialLogFile::Finish() {
    if (m_fd < 0) {
        return m_error == 0;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (m_error == 0 && ::fsync(fd) != 0 && errno != EINVAL) {  // EINVAL: a device, no sync
        m_error = errno;
    }
    if (::close(fd) != 0 && m_error == 0 && errno != EINTR) {
        m_error = errno;
    }
    if (m_error != 0 || m_written == m_target) {
        return m_error == 0;
    }
    if (::rename(m_written.c_str(), m_target.c_str()) != 0) {
        m_error = errno;
        return false;
    }
    m_written = m_target;
    // The rename lasts a power cut only once the folder is on disk too.
    const std::filesystem::path folder = m_target.parent_path();
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace veltro
