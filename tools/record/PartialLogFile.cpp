#include "record/PartialLogFile.h"

#include <cerrno>
#include <string>

#include "textfile/MultiByteConversion.h"

namespace veltro {

bool CPartialLogFile::Open(const std::filesystem::path& target, unsigned codePage) {
    m_codePage = codePage;
    return m_file.Open(target, CFileReplacement::Staging::Partial);
}

bool CPartialLogFile::Append(std::u16string_view text) {
    if (!m_file.IsOpen() || m_file.Error() != 0) {
        return false;
    }
    // Encoded as a save of the whole log would be: the same code page gives the same bytes.
    std::string bytes;
    if (!ConvertToMultiByte(text, bytes, m_codePage, 0, &m_dataLost)) {
        m_file.Fail(EINVAL);  // no converter for the code page
        return false;
    }
    return m_file.Write(bytes.data(), bytes.size());
}

}  // namespace veltro
