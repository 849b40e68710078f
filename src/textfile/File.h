#pragma once

#include <cstddef>
#include <filesystem>

namespace veltro {

// A file opened for writing only. Write and Close failures throw std::system_error
// carrying errno (generic category).
class CFile {
public:
    static constexpr int hFileNull = -1;

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Closes a file that is still open and ignores any error: use Close to hear of one.
    virtual ~CFile();

    // Creates the file, or truncates an existing one to length 0, for writing only.
    // A new file gets mode 0666 less the umask. Failure is reported only by the result;
    // OpenError then holds its errno.
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const noexcept { return m_hFile != hFileNull; }
    int OpenError() const noexcept { return m_openError; }

    // Writes all count bytes at the current position; a count of 0 writes nothing.
    virtual void Write(const void* data, std::size_t count);
    // The handle is released even when the close reports an error.
    void Close();

private:
    int m_hFile = hFileNull;
    int m_openError = 0;
};

}  // namespace veltro
