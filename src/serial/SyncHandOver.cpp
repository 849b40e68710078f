#include "serial/SyncHandOver.h"

#include <vector>

namespace veltro {

CSyncHandOver::CSyncHandOver(Post post, Handler handler, std::function<void()> onHangUp)
    : m_post(std::move(post)), m_state(std::make_shared<State>()) {
    m_state->handler = std::move(handler);
    m_state->onHangUp = std::move(onHangUp);
}

void CSyncHandOver::SendReceiveNotification(std::span<const std::uint8_t> chunk) {
    // The caller reuses its buffer as soon as this returns, which after a release is before
    // the task has run.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(chunk.begin(), chunk.end());
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(m_state->mutex);
        ticket = ++m_state->posted;
    }
    m_post([state = m_state, bytes, ticket] {
        state->handler(std::span<const std::uint8_t>(*bytes));
        {
            std::lock_guard lock(state->mutex);
            state->done = ticket;
        }
        state->handled.notify_all();
    });
    std::unique_lock lock(m_state->mutex);
    m_state->handled.wait(lock, [&] { return m_state->released || m_state->done >= ticket; });
}

void CSyncHandOver::Release() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
    }
    m_state->handled.notify_all();
}

void CSyncHandOver::Rearm() {
    std::lock_guard lock(m_state->mutex);
    m_state->released = false;
}

void CSyncHandOver::SendHangUpNotification() {
    if (m_state->onHangUp) {
        m_post([state = m_state] { state->onHangUp(); });
    }
}

}  // namespace veltro
