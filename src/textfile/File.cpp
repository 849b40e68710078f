#include "textfile/File.h"

#include <cerrno>
#include <system_error>

namespace veltro {

namespace {

[[noreturn]] void ThrowErrno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

CFile::~CFile() {
    Discard();
}

bool CFile::Open(const std::filesystem::path& path) {
    if (IsOpen()) {
        Close();
    }
    m_openError = 0;
    if (!m_file.Open(path)) {
        m_openError = m_file.Error();
        return false;
    }
    return true;
}

void CFile::Write(const void* data, std::size_t count) {
    if (!IsOpen()) {
        ThrowErrno(EBADF, "write");
    }
    if (!m_file.Write(data, count)) {
        ThrowErrno(m_file.Error(), "write");
    }
}

void CFile::Close() {
    if (!IsOpen()) {
        return;
    }
    const bool writeFailed = m_file.Error() != 0;
    if (!m_file.Commit() && !writeFailed) {
        ThrowErrno(m_file.Error(), "close");
    }
}

void CFile::Discard() noexcept {
    m_file.Discard();
}

}  // namespace veltro
