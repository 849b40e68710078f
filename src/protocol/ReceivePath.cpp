#include "protocol/ReceivePath.h"

#include "protocol/PacketDecoder.h"
#include "protocol/Watchdog.h"

namespace veltro {

CReceivePath::CReceivePath(IPort& port, IReportSink& sink)
    : m_port(port),
      m_sink(sink),
      m_sendQueue(port, m_linkUp),
      m_assembler([this](FrameBuffer frame) { OnDecodeAttempt(frame); }) {}

void CReceivePath::OnDecodeAttempt(const FrameBuffer& frame) {
    // The assembler resets its count after this call.
    if (m_assembler.FrameCount() > kFrameBufSize) {
        ++m_counts.overflowedFrames;
    }
    DecodeFrame(frame, *this);
}

void CReceivePath::OnReceiveData(std::span<const std::uint8_t> chunk) {
    m_assembler.OnReceiveData(chunk);
}

bool CReceivePath::WatchdogTick() {
    return veltro::WatchdogTick(m_watchdogCounter);
}

void CReceivePath::OnRecordAccepted(const FrameBuffer& frame, std::u16string_view reportText) {
    m_sink.OnRecordAccepted(frame, reportText, LinkUp());
}

void CReceivePath::OnFrameRejected(FrameRejection why) {
    ++(why == FrameRejection::Checksum ? m_counts.checksumRejects : m_counts.shortRecords);
}

void CReceivePath::OnKeepAlive() {
    ++m_counts.keepAlives;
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
