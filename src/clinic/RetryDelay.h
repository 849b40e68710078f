#pragma once
// How long the sync waits before trying the server again: doubling from a second to a minute
// while it is away, from half a minute to ten while it refuses (someone must act first), each
// delay shifted a little at random so that a clinic's stations do not all return at once.

#include <chrono>
#include <random>

#include "clinic/ServerFault.h"

namespace veltro {

class CRetryDelay {
public:
    CRetryDelay();
    std::chrono::milliseconds Next(ServerFault::Kind kind);
    void Reset() { m_failures = 0; }

private:
    int m_failures = 0;
    std::minstd_rand m_random;
};

}  // namespace veltro
