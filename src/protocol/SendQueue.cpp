#include "protocol/SendQueue.h"

#include <algorithm>

#include "protocol/FrameFormat.h"

namespace veltro {

namespace {

std::uint32_t NextIndex(std::uint32_t index) {
    return index + 1 == SendRing::kSlotCount ? 0 : index + 1;
}

}  // namespace

CSendQueue::CSendQueue(IPort& port, const int& linkUp) : m_port(port), m_linkUp(linkUp) {}

bool CSendQueue::Enqueue(std::span<const std::uint8_t> frame) {
    if (frame.size() > SendRing::kSlotSize ||
        NextIndex(m_sendQueue.writeIndex) == m_sendQueue.readIndex) {
        return false;
    }
    auto& slot = m_sendQueue.slots[m_sendQueue.writeIndex];
    std::copy(frame.begin(), frame.end(), slot.begin());
    m_sendQueue.lengths[m_sendQueue.writeIndex] = static_cast<std::uint32_t>(frame.size());
    m_sendQueue.writeIndex = NextIndex(m_sendQueue.writeIndex);
    return true;
}

void CSendQueue::QueueAcknowledgement() {
    if (m_linkUp != 0 && Enqueue(kAckFrame)) {
        SendNextFrame();
    }
}

void CSendQueue::SendNextFrame() {
    if (m_sendQueue.readIndex == m_sendQueue.writeIndex) {
        return;
    }
    const std::uint32_t index = m_sendQueue.readIndex;
    // The frame counts as sent whatever the write's outcome; it is never written twice.
    m_sendQueue.readIndex = NextIndex(index);
    m_port.Write(std::span(m_sendQueue.slots[index]).first(m_sendQueue.lengths[index]));
}

}  // namespace veltro
