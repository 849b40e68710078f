#include "app/WakeSharingTimer.h"

#include <QAbstractEventDispatcher>
#include <QTimerEvent>
#include <algorithm>

namespace veltro {

namespace {

// The dispatcher says "awake" more than once per wake-up; these belong to the tick's own.
constexpr qint64 kSameWakeMs = 5;

}  // namespace

CWakeSharingTimer::CWakeSharingTimer(std::function<void()> tick, std::function<bool()> mayShift,
                                     QObject* parent)
    : QObject(parent), m_tick(std::move(tick)), m_mayShift(std::move(mayShift)) {
    m_clock.start();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &CWakeSharingTimer::OnAwake);
    }
}

void CWakeSharingTimer::start(int periodMs) {
    m_periodMs = periodMs;
    m_lastTickMs = m_clock.elapsed();
    m_shifted = false;
    ScheduleAt(m_lastTickMs + periodMs);
}

void CWakeSharingTimer::stop() {
    m_timer.stop();
}

void CWakeSharingTimer::ScheduleAt(qint64 dueMs) {
    m_dueMs = dueMs;
    const qint64 wait = std::max<qint64>(0, dueMs - m_clock.elapsed());
    m_timer.start(static_cast<int>(wait), Qt::PreciseTimer, this);
}

void CWakeSharingTimer::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer.timerId()) {
        Tick();
        return;
    }
    QObject::timerEvent(event);
}

void CWakeSharingTimer::Tick() {
    m_lastTickMs = m_clock.elapsed();
    m_shifted = false;
    ScheduleAt(m_lastTickMs + m_periodMs);
    m_ticking = true;
    m_tick();  // may stop or restart this timer
    m_ticking = false;
}

void CWakeSharingTimer::OnAwake() {
    // Once the owner forbids it (keep-alives have stopped) this is a plain timer again.
    if (!m_timer.isActive() || m_ticking || (m_mayShift && !m_mayShift())) {
        return;
    }
    const qint64 now = m_clock.elapsed();
    if (m_dueMs - now <= kSlackMs) {
        const bool forOtherCause = m_dueMs - now > kSameWakeMs;
        Tick();
        if (forOtherCause && m_timer.isActive()) {
            // Next time too: a little after that cause's next wake.
            m_shifted = true;
            ScheduleAt(now + m_periodMs + kSkewMs);
        }
        return;
    }
    if (now - m_lastTickMs < kSameWakeMs || m_shifted) {
        return;
    }
    const qint64 wanted = now + m_periodMs + kSkewMs;
    if (wanted > m_dueMs) {
        m_shifted = true;
        ScheduleAt(std::min(wanted, m_dueMs + kMaxShiftMs));
    }
}

}  // namespace veltro
