#pragma once
// A one-second tick on a descriptor (timerfd), so the main loop can wait for it beside the rest.

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

#include "common/UniqueFd.h"

namespace veltro {

class CTickTimer {
public:
    CTickTimer() : m_fd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {}

    int Fd() const { return m_fd.Get(); }
    bool Valid() const { return m_fd.Valid(); }
    // Setting it again restarts the period.
    void Start(int periodMs) { Arm(periodMs); }
    void Stop() { Arm(0); }
    // Ticks since the last call; 0 after a Stop.
    std::uint64_t TakeTicks() {
        std::uint64_t n = 0;
        return ::read(m_fd.Get(), &n, sizeof n) == sizeof n ? n : 0;
    }

private:
    void Arm(int periodMs) {
        const timespec period{periodMs / 1000, (periodMs % 1000) * 1'000'000L};
        const itimerspec setting{period, period};
        timerfd_settime(m_fd.Get(), 0, &setting, nullptr);
        TakeTicks();
    }

    CUniqueFd m_fd;
};

}  // namespace veltro
