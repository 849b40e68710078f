#pragma once
// At most one update per display frame for something that changes with every record: the first
// change after a quiet frame is shown at once, right after the record that made it; later ones
// in the same frame wait for a timer at its end. Waiting always would put the update at a fixed
// delay after each record, which is where a device that sends at a steady pace puts its next one.

#include <QBasicTimer>
#include <QElapsedTimer>

class QObject;
class QTimerEvent;

namespace veltro {

class CFrameThrottle {
public:
    // true: update now. false: the update is due already, or owner gets this throttle's timer
    // event within periodMs.
    bool Due(QObject* owner, int periodMs);
    // From the owner's timerEvent: true when the event is this throttle's; update then.
    bool Fired(const QTimerEvent* event);
    bool Pending() const { return m_timer.isActive(); }

private:
    QBasicTimer m_timer;    // runs only while an update waits
    QElapsedTimer m_shown;  // since the last update
};

}  // namespace veltro
