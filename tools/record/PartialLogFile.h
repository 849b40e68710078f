#pragma once
// The recorder's --out file, written as the records arrive: into FILE.partial beside FILE, each
// record's text handed to the system at once, so that a crash leaves everything logged up to
// then. A clean end syncs it and renames it to FILE; until that rename an earlier FILE stays as
// it was. A FILE that exists and is no regular file (a device, a pipe) is written in place.

#include <filesystem>
#include <string_view>

#include "textfile/FileReplacement.h"

namespace veltro {

class CPartialLogFile {
public:
    CPartialLogFile() = default;
    ~CPartialLogFile() = default;  // closes; a partial file not yet renamed stays
    CPartialLogFile(const CPartialLogFile&) = delete;
    CPartialLogFile& operator=(const CPartialLogFile&) = delete;

    // Creates (or empties) the partial file. false with Error() set when it cannot. The text is
    // written in the code page's multibyte form; 0 is the locale's character set, as in Save.
    bool Open(const std::filesystem::path& target, unsigned codePage = 0);
    bool IsOpen() const { return m_file.IsOpen(); }

    // The text in the file's encoding, written before this returns. false once a write has
    // failed; nothing more is written after that.
    bool Append(std::u16string_view text);
    // Syncs, closes and renames the partial file to the target. false with Error() set.
    bool Finish() { return m_file.Commit(); }
    // Closes and removes the partial file: nothing was recorded.
    void Discard() { m_file.Discard(); }

    int Error() const { return m_file.Error(); }
    // True once a character had to be replaced to fit the encoding.
    bool DataWasLost() const { return m_dataLost; }
    // Where the text is now: the partial file until Finish succeeds, then the target.
    const std::filesystem::path& WrittenPath() const { return m_file.WrittenPath(); }
    const std::filesystem::path& Target() const { return m_file.Target(); }

private:
    CFileReplacement m_file{};
    bool m_dataLost = false;
    unsigned m_codePage = 0;
};

}  // namespace veltro
