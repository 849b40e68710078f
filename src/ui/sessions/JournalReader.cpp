#include "ui/sessions/JournalReader.h"

namespace veltro {

CJournalReader::CJournalReader(const std::string& journalPath, QObject* parent)
    : QObject(parent), m_worker(std::make_unique<CReadWorker>(journalPath)) {}

CJournalReader::~CJournalReader() {
    m_worker.reset();
}

void CJournalReader::Finished() {
    if (--m_pending == 0) {
        Q_EMIT Idle();
    }
}

}  // namespace veltro
