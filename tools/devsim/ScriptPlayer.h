#pragma once
// Plays a script's steps in time: hands out each write when it is due, and holds at a
// "wait-acks" step until every record written so far is acknowledged or the wait runs out.

#include <chrono>
#include <cstdint>
#include <vector>

#include "devsim/ScriptStep.h"

namespace veltro {

class CScriptPlayer {
public:
    using Clock = std::chrono::steady_clock;

    CScriptPlayer(const std::vector<ScriptStep>& steps, Clock::time_point start);

    // The bytes to write now, or null when nothing is due. allAcked: no written record still
    // waits for its acknowledgement.
    const std::vector<std::uint8_t>* Due(Clock::time_point now, bool allAcked);

    // When Due should be asked again (max when the script is over).
    Clock::time_point NextWake() const;
    bool Done() const { return m_step >= m_steps.size(); }
    unsigned AckWaitsTimedOut() const { return m_timedOut; }

private:
    void Advance(Clock::time_point now);

    const std::vector<ScriptStep>& m_steps;
    std::size_t m_step = 0;
    std::size_t m_chunk = 0;
    Clock::time_point m_due;
    bool m_awaiting = false;
    Clock::time_point m_awaitUntil{};
    unsigned m_timedOut = 0;
};

}  // namespace veltro
