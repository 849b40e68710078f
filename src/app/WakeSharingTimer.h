#pragma once
// A repeating timer for the watchdog's tick (GUI thread) that shares the thread's wake-ups with
// a steady cause from outside, a device's keep-alive each second, instead of adding its own:
// a plain timer beside the keep-alive wakes an idle program twice a second. While the owner
// allows it (the watchdog: while keep-alives keep the count down):
//  - A tick due within kSlackMs when the thread wakes anyway is taken then, before that wake's
//    events (Qt's coarse timers are allowed as much), and the next is due kSkewMs after a period.
//  - A wake from outside moves the next tick later, by at most
//    kMaxShiftMs once per period, towards just after the time that wake will come again; so the
//    two fall together after a few periods and stay so.
// Otherwise, and without wakes from outside, it ticks every period like a plain timer.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <functional>

namespace veltro {

class CWakeSharingTimer final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSlackMs = 50;
    static constexpr qint64 kMaxShiftMs = 100;
    static constexpr qint64 kSkewMs = 30;

    // mayShift: whether ticks may move now.
    CWakeSharingTimer(std::function<void()> tick, std::function<bool()> mayShift,
                      QObject* parent = nullptr);

    // Starting again restarts the period.
    void start(int periodMs);
    void stop();
    bool isActive() const { return m_timer.isActive(); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void OnAwake();
    void Tick();
    void ScheduleAt(qint64 dueMs);

    // All GUI thread.
    std::function<void()> m_tick;
    std::function<bool()> m_mayShift;
    QBasicTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_periodMs = 0;
    qint64 m_dueMs = 0;
    qint64 m_lastTickMs = -1;
    bool m_shifted = false;  // in this period
    bool m_ticking = false;
};

}  // namespace veltro
