#pragma once
// How long a test waits for something that should come: generous, since only a fault makes a
// test wait this long, and the machine may be loaded.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace veltro::test {

inline constexpr std::chrono::milliseconds kDeadline{30'000};

// Waits until pred() holds, re-testing it whenever cv is notified.
template <typename Pred>
bool WaitFor(std::mutex& mutex, std::condition_variable& cv, Pred pred) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kDeadline, pred);
}

}  // namespace veltro::test
