#include "protocol/ReceivePath.h"

#include "protocol/PacketDecoder.h"
#include "protocol/Watchdog.h"

namespace veltro {

CReceivePath::CReceivePath(IPort& port, IReportSink& sink)
    : m_port(port),
      m_sink(sink),
      m_sendQueue(port, m_linkUp),
      m_assembler([this](FrameBuffer frame) { DecodeFrame(frame, *this); }) {}

void CReceivePath::OnReceiveData(std::span<const std::uint8_t> chunk) {
    m_assembler.OnReceiveData(chunk);
}

bool CReceivePath::WatchdogTick() {
    return veltro::WatchdogTick(m_watchdogCounter);
}

void CReceivePath::OnKeepAlive() {
    m_watchdogCounter = 0;
    m_port.Purge();
}

void CReceivePath::QueueAcknowledgement() {
    m_sendQueue.QueueAcknowledgement();
}

void CReceivePath::AppendReportText(std::u16string_view text) {
    ++m_recordCount;
    m_sink.OnReportText(text);
}

}  // namespace veltro
