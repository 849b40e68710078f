#pragma once
// The keep-alive watchdog count: a tick a second, a timeout on the 21st tick since the last reset.

#include <cstdint>

namespace veltro {

inline constexpr std::uint32_t kWatchdogLimit = 20;
inline constexpr int kWatchdogTimerId = 10;
inline constexpr int kWatchdogPeriodMs = 1000;

// Adds one tick; true when the count has passed the limit (the timeout).
inline bool WatchdogTick(std::uint32_t& counter) {
    ++counter;
    return counter > kWatchdogLimit;
}

}  // namespace veltro
