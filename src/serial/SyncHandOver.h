#pragma once
// INotifyTarget for a GUI thread that runs posted tasks in order: the receive thread posts a
// copy of each chunk and waits until the GUI thread has handled it, unless released.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "serial/NotifyTarget.h"

namespace veltro {

class CSyncHandOver final : public INotifyTarget {
public:
    // Runs a task on the GUI thread, tasks in the order posted. Called on the receive thread.
    using Post = std::function<void(std::function<void()>)>;
    // Runs on the GUI thread with a chunk of received bytes.
    using Handler = std::function<void(std::span<const std::uint8_t>)>;

    // onHangUp, when given, is posted to the GUI thread after the chunks read before the device
    // went away.
    CSyncHandOver(Post post, Handler handler, std::function<void()> onHangUp = {});

    void SendReceiveNotification(std::span<const std::uint8_t> chunk) override;
    void Release() override;
    void Rearm() override;
    void SendHangUpNotification() override;

private:
    // Shared with the posted tasks, which may run after this object is gone.
    struct State {
        Handler handler;
        std::function<void()> onHangUp;
        std::mutex mutex;
        std::condition_variable handled;
        // Guarded by mutex. Tasks are numbered as posted; `done` is the last one run.
        std::uint64_t posted = 0;
        std::uint64_t done = 0;
        bool released = false;
    };

    Post m_post;
    std::shared_ptr<State> m_state;
};

}  // namespace veltro
