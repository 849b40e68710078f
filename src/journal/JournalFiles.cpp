#include "journal/JournalFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veltro {
namespace {

// Files of earlier versions were made readable by everyone; what we own is narrowed. Another
// operator's file in a shared folder is theirs to change.
void TakeAwayOthers(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & S_IRWXO) != 0) {
        fchmod(fd, st.st_mode & 07770);
    }
    close(fd);
}

}  // namespace

mode_t JournalFileMode(const std::string& folder) {
    struct stat st {};
    const bool shared = stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISGID) != 0;
    return shared ? 0660 : 0600;
}

bool PrepareJournalFiles(const std::string& path, const std::string& folder, std::string& error) {
    const mode_t mode = JournalFileMode(folder);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
        // The umask may have taken the group's bits; an empty file is a journal to SQLite.
        const bool ok = fchmod(fd, mode) == 0;
        const int chmodErrno = errno;
        close(fd);
        if (!ok) {
            error = "cannot set who may read " + path + ": " + std::strerror(chmodErrno);
            unlink(path.c_str());
            return false;
        }
        return true;
    }
    if (errno != EEXIST) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        TakeAwayOthers(path + suffix);
    }
    return true;
}

}  // namespace veltro
