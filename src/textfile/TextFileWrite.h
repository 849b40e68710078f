#pragma once

#include <filesystem>
#include <string_view>

#include "textfile/TextFileBase.h"

namespace veltro {

// Writes UTF-16 text to a file through a 1024-byte buffer: the file receives chunks of
// exactly 1024 bytes, then the rest at Close. Nothing but the encoded text is written:
// no byte-order mark, no terminator, no line-end translation.
//
// Paths are native file-system paths (on Linux the bytes of the name); from a QString
// use QFile::encodeName.
class CTextFileWrite : public CTextFileBase {
public:
    // Opens a new version of the file (see CFile: the old content stays until Close puts the
    // new one in its place); construction reports nothing, ask IsOpen.
    explicit CTextFileWrite(const std::filesystem::path& path,
                            const TextFileSettings& settings = {});
    // Writes through a file object that stays the caller's (it is never closed here).
    explicit CTextFileWrite(CFile& file, const TextFileSettings& settings = {});
    // Performs Close and keeps quiet about a failure: call Close first to hear of one. While an
    // exception unwinds, the text may be incomplete, so the new version is dropped instead.
    ~CTextFileWrite();

    // Only while IsOpen(). Write failures throw std::system_error with errno; so does an
    // Ansi code page that has no converter (EINVAL), rather than writing nothing.
    void WriteText(std::u16string_view text);
    // Writes what the buffer holds, then closes. The file object is closed and destroyed
    // even when the write fails; the first failure is thrown.
    void Close() override;

private:
    void PutByte(unsigned char b);
    void PutCodeUnit(char16_t u);
    void WriteNarrow(std::string_view s);
    void WriteBuffer();
};

}  // namespace veltro
