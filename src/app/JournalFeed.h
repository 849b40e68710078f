#pragma once
// Tells windows on the GUI thread what the journal has just committed, so they follow a
// running session without asking the journal again and again. One feed per main frame.

#include <QObject>
#include <cstdint>

#include "journal/JournalTypes.h"

class QWidget;

namespace veltro {

class CJournalFeed final : public QObject {
    Q_OBJECT
public:
    // The feed of the frame that holds this widget, made on first use.
    static CJournalFeed& Of(QWidget& widget);

    // Called on the GUI thread once the record's insert is committed. The signals go out
    // from the event loop, after the record's acknowledgement and text: a window that
    // follows the session never holds up the record path.
    void PublishRecord(std::int64_t sessionId, const RecordRow& record);
    // The journal's running session is now this one (0: none): the one that ended and the
    // one that began are told.
    void PublishRunningSession(std::int64_t running);
    // The session's details were edited elsewhere (its subject chosen from the log's menu).
    void PublishSessionEdited(std::int64_t sessionId) { PublishSession(sessionId); }

Q_SIGNALS:
    void RecordJournalled(qint64 sessionId, const veltro::RecordRow& record);
    void SessionChanged(qint64 sessionId);

private:
    using QObject::QObject;
    void PublishSession(std::int64_t sessionId);

    std::int64_t m_running = 0;  // GUI thread
};

}  // namespace veltro
