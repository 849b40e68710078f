#include "textfile/TextFileBase.h"

#include <exception>

namespace veltro {

CTextFileBase::CTextFileBase(const TextFileSettings& settings)
    : m_encoding(settings.encoding),
      m_pFile(nullptr),
      m_ownsFile(true),
      m_replacementChar(settings.replacementChar),
      m_codePage(settings.codePage),
      m_ownedFile(std::make_unique<CFile>()),
      m_uncaughtAtConstruction(std::uncaught_exceptions()) {
    m_pFile = m_ownedFile.get();
}

CTextFileBase::CTextFileBase(CFile& file, const TextFileSettings& settings)
    : m_encoding(settings.encoding),
      m_pFile(&file),
      m_ownsFile(false),
      m_replacementChar(settings.replacementChar),
      m_codePage(settings.codePage),
      m_uncaughtAtConstruction(std::uncaught_exceptions()) {}

CTextFileBase::~CTextFileBase() {
    try {
        CTextFileBase::Close();
    } catch (...) {
        // Told by Close to those who call it.
    }
}

void CTextFileBase::Discard() noexcept {
    m_bufferIndex = -1;
    if (!m_ownsFile) {
        return;
    }
    const std::unique_ptr<CFile> file = std::move(m_ownedFile);
    m_pFile = nullptr;
    if (file) {
        file->Discard();
    }
}

bool CTextFileBase::UnwindingSinceConstruction() const noexcept {
    return std::uncaught_exceptions() > m_uncaughtAtConstruction;
}

void CTextFileBase::Close() {
    if (!m_ownsFile) {
        return;
    }
    // Destroyed on every way out, also when the close throws.
    const std::unique_ptr<CFile> file = std::move(m_ownedFile);
    m_pFile = nullptr;
    if (file && file->IsOpen()) {
        file->Close();
    }
}

}  // namespace veltro
