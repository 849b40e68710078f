#include "clinic/RetryDelay.h"

#include <unistd.h>
#include <algorithm>

namespace veltro {

CRetryDelay::CRetryDelay()
    : m_random(static_cast<unsigned>(getpid()) ^
               static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())) {
}

std::chrono::milliseconds CRetryDelay::Next(ServerFault::Kind kind) {
    using std::chrono::milliseconds;
    const bool refused = kind == ServerFault::Kind::Refused;
    const milliseconds first = refused ? milliseconds(30'000) : milliseconds(1'000);
    const milliseconds longest = refused ? milliseconds(600'000) : milliseconds(60'000);
    const int doublings = std::min(m_failures, 10);
    ++m_failures;
    const milliseconds delay = std::min(longest, first * (1 << doublings));
    // Up to a tenth either way.
    std::uniform_int_distribution<long> shift(-delay.count() / 10, delay.count() / 10);
    return delay + milliseconds(shift(m_random));
}

}  // namespace veltro
