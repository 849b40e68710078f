/*
 * Walks script steps against a clock. Due hands back the next chunk of bytes once its time has
 * come, or null before then, and NextWake tells the caller when to ask again. A step's delay
 * counts from when the step before it finished. A wait-acks step holds until allAcked or its
 * timeout, and timeouts are counted.
 */
#include "devsim/ScriptPlayer.h"

namespace veltro {

CScriptPlayer::CScriptPlayer(const std::vector<ScriptStep>& steps, Clock::time_point start)
    : m_steps(steps),
      m_due(steps.empty() ? Clock::time_point::max() : start + steps[0].delayBefore) {}

void CScriptPlayer::Advance(Clock::time_point now) {
    ++m_step;
    m_chunk = 0;
    m_due = Done() ? Clock::time_point::max() : now + m_steps[m_step].delayBefore;
}

const std::vector<std::uint8_t>* CScriptPlayer::Due(Clock::time_point now, bool allAcked) {
    while (!Done()) {
        if (m_awaiting) {
            if (!allAcked && now < m_awaitUntil) {
                return nullptr;
            }
            m_timedOut += allAcked ? 0 : 1;
            m_awaiting = false;
            Advance(now);
            continue;
        }
        if (now < m_due) {
            return nullptr;
        }
        const ScriptStep& step = m_steps[m_step];
        if (step.awaitAcks) {
            m_awaiting = true;
            m_awaitUntil = now + *step.awaitAcks;
            // Loops on rather than returning, so a wait that is already met and the next step's
            // bytes come out in one call.
            continue;
        }
        if (m_chunk < step.chunks.size()) {
            const auto* bytes = &step.chunks[m_chunk].bytes;
            ++m_chunk;
            if (m_chunk < step.chunks.size()) {
                m_due = now + step.chunks[m_chunk].gapBefore;
            } else {
                Advance(now);
            }
            return bytes;
        }
        Advance(now);  // a trailing pause
    }
    return nullptr;
}

CScriptPlayer::Clock::time_point CScriptPlayer::NextWake() const {
    if (Done()) {
        return Clock::time_point::max();
    }
    return m_awaiting ? m_awaitUntil : m_due;
}

}  // namespace veltro
