#include "app/FrameThrottle.h"

#include <QTimerEvent>

namespace veltro {

bool CFrameThrottle::Due(QObject* owner, int periodMs) {
    if (m_timer.isActive()) {
        return false;
    }
    const qint64 since = m_shown.isValid() ? m_shown.elapsed() : periodMs;
    if (since >= periodMs) {
        m_shown.restart();
        return true;
    }
    m_timer.start(static_cast<int>(periodMs - since), owner);
    return false;
}

bool CFrameThrottle::Fired(const QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId()) {
        return false;
    }
    m_timer.stop();
    m_shown.restart();
    return true;
}

}  // namespace veltro
