#include "protocol/ReceivePath.h"

#include "protocol/PacketDecoder.h"

namespace veltro {

CReceivePath::CReceivePath(IPortOps& port, IReportView& view)
    : m_port(port),
      m_view(view),
      m_sendQueue(port, m_linkUp),
      m_assembler([this](const FrameBuffer& frame) { DecodeFrame(frame, *this); }) {}

void CReceivePath::OnReceiveData(const std::uint8_t* data, std::int32_t count) {
    m_assembler.OnReceiveData(data, count);
}

void CReceivePath::QueueAcknowledgement(IReportView& view) {
    m_sendQueue.QueueAcknowledgement(view);
}

void CReceivePath::Purge() {
    m_port.Purge();
}

}  // namespace veltro
