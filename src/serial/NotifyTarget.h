#pragma once
// The synchronous receive notification: the receive thread hands a chunk to the GUI thread and
// waits until it has been handled there. Close must be able to end that wait.

#include <cstdint>
#include <span>

namespace veltro {

class INotifyTarget {
public:
    // Receive thread. Copies the chunk into the hand-over, has it handled on the GUI thread and
    // returns once that is done, or at once while released.
    virtual void SendReceiveNotification(std::span<const std::uint8_t> chunk) = 0;
    // GUI thread, from Close. A send blocked now returns at once and later sends do not wait;
    // their chunks are still handled on the GUI thread afterwards, in order.
    virtual void Release() = 0;
    // GUI thread, from Connect before the receive thread starts: sends wait again.
    virtual void Rearm() = 0;
    // Receive thread, once a connection: the device went away (hang-up or a read error). Must
    // return at once; a front end that waits for the device to come back acts on it.
    virtual void SendHangUpNotification() {}

protected:
    ~INotifyTarget() = default;
};

}  // namespace veltro
