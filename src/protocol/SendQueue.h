#pragma once
// The ring of outgoing frames. Every queued acknowledgement is sent at once, so the ring holds
// a frame only for a moment; a full ring refuses a new frame rather than overwrite one.

#include <array>
#include <cstdint>
#include <span>

#include "protocol/Port.h"

namespace veltro {

struct SendRing {
    static constexpr std::uint32_t kSlotCount = 1024;
    static constexpr std::uint32_t kSlotSize = 34;

    std::array<std::array<std::uint8_t, kSlotSize>, kSlotCount> slots{};
    std::array<std::uint32_t, kSlotCount> lengths{};
    std::uint32_t readIndex = 0;
    std::uint32_t writeIndex = 0;
};

class CSendQueue {
public:
    // linkUp is the owner's connection flag; only frames queued while it is 1 are sent.
    CSendQueue(IPort& port, const int& linkUp);

    void QueueAcknowledgement();
    // Puts a frame of at most 34 bytes in the ring; false, and nothing changed, when the ring
    // already holds 1023 unsent frames.
    bool Enqueue(std::span<const std::uint8_t> frame);
    void SendNextFrame();
    const SendRing& Ring() const { return m_sendQueue; }

private:
    IPort& m_port;
    const int& m_linkUp;
    SendRing m_sendQueue;
};

}  // namespace veltro
