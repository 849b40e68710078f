#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>

#include "textfile/FileReplacement.h"

namespace veltro {

// A file opened for writing only. Write and Close failures throw std::system_error
// carrying errno (generic category).
//
// A regular file (or a new one) is replaced as a whole (see CFileReplacement): the bytes go to
// a temporary file in the same folder, and only Close puts it in the target's place. Until
// then, and for good when anything failed, the target keeps its old content byte for byte.
// A target that is no regular file (a device such as /dev/null) is written in place.
class CFile {
public:
    static constexpr int hFileNull = -1;

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Discards a new version not yet closed: the target stays as it was.
    virtual ~CFile();

    // Opens a new version of the file for writing. It gets the old file's permissions, or mode
    // 0666 less the umask when there was none. A link is followed, so the link stays a link.
    // Failure is reported only by the result; OpenError then holds its errno.
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const noexcept { return m_file.IsOpen(); }
    int OpenError() const noexcept { return m_openError; }

    // Writes all count bytes at the current position; a count of 0 writes nothing. After a
    // failure every further write throws the same error.
    virtual void Write(const void* data, std::size_t count);
    // Puts the new version in place. The handle is released even when that fails; after a
    // failed write the new version is discarded, and the write's failure stands.
    void Close();
    // Releases the handle and drops the new version; the target stays as it was.
    void Discard() noexcept;

private:
    CFileReplacement m_file;
    int m_openError = 0;
};

}  // namespace veltro
