#pragma once
// A file's new version, written beside it and renamed over it only once it is on the disk, so
// that the file holds its old content or the whole new one, never a part, whatever happens in
// between: a failed write, a crash, a power cut.
//
// A target that exists and is no regular file (a device such as /dev/null or /dev/stdout, a
// pipe) cannot be replaced; it is written in place. A target that is a link stays a link: the
// file it points to is replaced.

#include <cstddef>
#include <filesystem>

namespace veltro {

class CFileReplacement {
public:
    // Where the new version is written until Commit, and what becomes of it otherwise.
    enum class Staging {
        // ".NAME.123456.part" beside the target, created afresh; removed unless committed.
        Hidden,
        // "NAME.partial" beside the target, emptied first; left where it is unless committed,
        // so that what was written up to a failure or a crash can still be read.
        Partial,
    };

    CFileReplacement() = default;
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;
    // Closes an uncommitted new version: removed when Hidden, left when Partial.
    ~CFileReplacement();

    // Opens the new version. It gets the old file's permissions and, where allowed, its owner;
    // a new file gets 0666 less the umask. A file we may not write is not replaced even in a
    // folder we may write (EACCES). false with Error() set; WrittenPath() then names the file
    // that could not be opened.
    bool Open(const std::filesystem::path& target, Staging staging = Staging::Hidden);
    bool IsOpen() const noexcept { return m_fd >= 0; }

    // Writes all count bytes, handed to the system before this returns. After a failure
    // nothing more is written: false with Error() set to the first failure's errno.
    bool Write(const void* data, std::size_t count);
    // Syncs and closes the new version and renames it over the target; the folder is synced
    // after. false with Error() set: the target stays as it was. Not open: Error() == 0.
    bool Commit();
    // Closes and removes the new version, Partial too: the target stays as it was.
    void Discard() noexcept;
    // A failure of the caller's own, errno-like (the text would not encode, say): from now on
    // it counts as a failed write.
    void Fail(int error) noexcept;

    // errno of the first failure since Open; 0 when there was none.
    int Error() const noexcept { return m_error; }
    // The file replaced (a link's destination), as Open was given it otherwise.
    const std::filesystem::path& Target() const noexcept { return m_target; }
    // Where the bytes are: the new version until Commit succeeds, then the target. The target
    // all along when it is written in place.
    const std::filesystem::path& WrittenPath() const noexcept { return m_written; }

private:
    void Close() noexcept;

    int m_fd = -1;
    int m_error = 0;
    Staging m_staging = Staging::Hidden;
    std::filesystem::path m_target;
    std::filesystem::path m_written;
};

}  // namespace veltro
