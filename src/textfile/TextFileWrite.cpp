#include "textfile/TextFileWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "textfile/MultiByteConversion.h"

namespace veltro {

CTextFileWrite::CTextFileWrite(const std::filesystem::path& path, const TextFileSettings& settings)
    : CTextFileBase(settings) {
    m_pFile->Open(path);
}

CTextFileWrite::CTextFileWrite(CFile& file, const TextFileSettings& settings)
    : CTextFileBase(file, settings) {}

CTextFileWrite::~CTextFileWrite() {
    if (UnwindingSinceConstruction()) {
        Discard();
        return;
    }
    try {
        CTextFileWrite::Close();
    } catch (...) {
        // Told by Close to those who call it.
    }
}

void CTextFileWrite::Close() {
    if (IsOpen() && m_bufferIndex >= 0) {
        try {
            WriteBuffer();
        } catch (...) {
            // Release the file anyway; the write failure is the one worth reporting.
            try {
                CTextFileBase::Close();
            } catch (...) {
            }
            throw;
        }
    }
    CTextFileBase::Close();
}

void CTextFileWrite::WriteText(std::u16string_view text) {
    if (!IsOpen()) {
        throw std::system_error(EBADF, std::generic_category(), "write to a file not open");
    }
    if (m_encoding == TextEncoding::Ansi) {
        std::string narrow;
        if (!ConvertToMultiByte(text, narrow, m_codePage, m_replacementChar, &m_dataLost)) {
            throw std::system_error(EINVAL, std::generic_category(),
                                    "no conversion to code page " + std::to_string(m_codePage));
        }
        WriteNarrow(narrow);
        return;
    }
    for (const char16_t u : text) {
        PutCodeUnit(u);
    }
}

void CTextFileWrite::WriteBuffer() {
    const std::size_t count = static_cast<std::size_t>(m_bufferIndex) + 1;
    m_bufferIndex = -1;
    m_pFile->Write(m_buffer.data(), count);
}

void CTextFileWrite::PutByte(unsigned char b) {
    if (m_bufferIndex + 1 >= kBufferSize) {
        WriteBuffer();
    }
    m_buffer[static_cast<std::size_t>(++m_bufferIndex)] = b;
}

void CTextFileWrite::PutCodeUnit(char16_t u) {
    switch (m_encoding) {
        case TextEncoding::Utf16BigEndian:
            PutByte(static_cast<unsigned char>(u >> 8));
            PutByte(static_cast<unsigned char>(u & 0xFF));
            return;
        case TextEncoding::Utf16LittleEndian:
            PutByte(static_cast<unsigned char>(u & 0xFF));
            PutByte(static_cast<unsigned char>(u >> 8));
            return;
        default:
            break;
    }
    // Each unit on its own: a surrogate pair becomes two three-byte sequences.
    if (u <= 0x7F) {
        PutByte(static_cast<unsigned char>(u));
    } else if (u <= 0x7FF) {
        PutByte(static_cast<unsigned char>(0xC0 | (u >> 6)));
        PutByte(static_cast<unsigned char>(0x80 | (u & 0x3F)));
    } else {
        PutByte(static_cast<unsigned char>(0xE0 | (u >> 12)));
        PutByte(static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)));
        PutByte(static_cast<unsigned char>(0x80 | (u & 0x3F)));
    }
}

void CTextFileWrite::WriteNarrow(std::string_view s) {
    // Same chunks as putting byte by byte: a full buffer is written only when another
    // byte arrives for it.
    while (!s.empty()) {
        if (m_bufferIndex + 1 >= kBufferSize) {
            WriteBuffer();
        }
        const std::size_t free = static_cast<std::size_t>(kBufferSize - (m_bufferIndex + 1));
        const std::size_t n = std::min(free, s.size());
        std::memcpy(m_buffer.data() + m_bufferIndex + 1, s.data(), n);
        m_bufferIndex += static_cast<std::int32_t>(n);
        s.remove_prefix(n);
    }
}

}  // namespace veltro
