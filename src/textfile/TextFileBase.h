#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "textfile/File.h"
#include "textfile/TextFileSettings.h"

namespace veltro {

// What every text file writer holds: its settings, the file and a 1024-byte buffer.
// Not polymorphic on destruction: objects are destroyed through their own type.
class CTextFileBase {
public:
    static constexpr int kBufferSize = 1024;

    CTextFileBase(const CTextFileBase&) = delete;
    CTextFileBase& operator=(const CTextFileBase&) = delete;

    bool IsOpen() const noexcept { return m_pFile != nullptr && m_pFile->IsOpen(); }
    // Set once a character had to be replaced; stays set for the writer's life.
    bool DataWasLost() const noexcept { return m_dataLost; }
    // Why the open failed (an errno), while the file object exists; 0 otherwise.
    int OpenError() const noexcept { return m_pFile != nullptr ? m_pFile->OpenError() : 0; }
    // Closes and destroys a file object the writer made itself; may be called again.
    virtual void Close();
    // Drops what was written to a file object the writer made itself: the file keeps its
    // old content. Nothing more is written to a caller's file object.
    void Discard() noexcept;

protected:
    // Makes its own file object, not yet open.
    explicit CTextFileBase(const TextFileSettings& settings);
    // Uses a file object that stays the caller's: it is written to, never closed.
    CTextFileBase(CFile& file, const TextFileSettings& settings);
    // Closes, and keeps quiet about a failure: callers that want to hear of one call Close.
    ~CTextFileBase();

    bool UnwindingSinceConstruction() const noexcept;

    const TextEncoding m_encoding;
    CFile* m_pFile;
    const bool m_ownsFile;
    std::array<unsigned char, kBufferSize> m_buffer{};
    // Index of the last byte stored; -1 when the buffer is empty.
    std::int32_t m_bufferIndex = -1;
    const char m_replacementChar;
    bool m_dataLost = false;
    const unsigned m_codePage;

private:
    std::unique_ptr<CFile> m_ownedFile;
    const int m_uncaughtAtConstruction;
};

}  // namespace veltro
