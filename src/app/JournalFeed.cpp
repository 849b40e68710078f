#include "app/JournalFeed.h"

#include <QMetaMethod>
#include <QWidget>

namespace veltro {

namespace {
constexpr char kObjectName[] = "journalFeed";
}

CJournalFeed& CJournalFeed::Of(QWidget& widget) {
    // A child of the top-level window, so the frame carries it without knowing of it.
    QWidget* window = widget.window();
    if (auto* feed = window->findChild<CJournalFeed*>(QLatin1String(kObjectName),
                                                      Qt::FindDirectChildrenOnly)) {
        return *feed;
    }
    auto* feed = new CJournalFeed(window);
    feed->setObjectName(QLatin1String(kObjectName));
    return *feed;
}

void CJournalFeed::PublishRecord(std::int64_t sessionId, const RecordRow& record) {
    m_running = sessionId;  // its end is told when it comes
    if (!isSignalConnected(QMetaMethod::fromSignal(&CJournalFeed::RecordJournalled))) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, sessionId, record] { Q_EMIT RecordJournalled(sessionId, record); },
        Qt::QueuedConnection);
}

void CJournalFeed::PublishRunningSession(std::int64_t running) {
    if (m_running != 0 && m_running != running) {
        PublishSession(m_running);
    }
    if (running != 0) {
        PublishSession(running);
    }
    m_running = running;
}

void CJournalFeed::PublishSession(std::int64_t sessionId) {
    QMetaObject::invokeMethod(
        this, [this, sessionId] { Q_EMIT SessionChanged(sessionId); }, Qt::QueuedConnection);
}

}  // namespace veltro
