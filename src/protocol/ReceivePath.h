#pragma once
// The receive side of one connection: frame assembler, packet decoder and send queue wired
// together, with the link flag, the unit flag and the keep-alive watchdog count they share.

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/DecoderHost.h"
#include "protocol/FrameAssembler.h"
#include "protocol/Port.h"
#include "protocol/SendQueue.h"

namespace veltro {

class IReportSink {
public:
    // An accepted record before its acknowledgement, with the report text it will get.
    // acknowledging: the link is up, so the acknowledgement follows. The journal commits the
    // record here.
    virtual void OnRecordAccepted(const FrameBuffer& frame, std::u16string_view reportText,
                                  bool acknowledging) {
        (void)frame, (void)reportText, (void)acknowledging;
    }
    // A record's report text, once its acknowledgement has been written (or, link down, not).
    virtual void OnReportText(std::u16string_view text) = 0;

protected:
    ~IReportSink() = default;
};

// What a connection saw besides its records, for the session's counters.
struct FrameCounts {
    std::uint64_t keepAlives = 0;
    std::uint64_t checksumRejects = 0;
    std::uint64_t shortRecords = 0;
    std::uint64_t overflowedFrames = 0;  // frames longer than the 32-byte frame buffer

    bool operator==(const FrameCounts&) const = default;
};

// All on one thread (the GUI thread, or the recorder's loop).
class CReceivePath final : private IDecoderHost {
public:
    CReceivePath(IPort& port, IReportSink& sink);

    void OnReceiveData(std::span<const std::uint8_t> chunk);

    // Up from a successful connect until disconnect or the watchdog; records are acknowledged
    // only while it is up.
    bool LinkUp() const { return m_linkUp != 0; }
    void SetLinkUp(bool up) { m_linkUp = up ? 1 : 0; }

    std::uint32_t WatchdogCounter() const { return m_watchdogCounter; }
    void ResetWatchdog() { m_watchdogCounter = 0; }
    // One one-second tick; true on the timeout (the 21st tick since the last reset).
    bool WatchdogTick();

    int UnitFlag() const override { return m_unitFlag; }
    void SetUnitFlag(int unitFlag) override { m_unitFlag = unitFlag; }

    // Records (measurement and statistics) accepted since the last reset.
    std::uint64_t RecordCount() const { return m_recordCount; }
    void ResetRecordCount() { m_recordCount = 0; }

    // Since the last reset.
    const FrameCounts& Counts() const { return m_counts; }
    void ResetCounts() { m_counts = {}; }

    const CFrameAssembler& Assembler() const { return m_assembler; }

private:
    void OnKeepAlive() override;
    void OnRecordAccepted(const FrameBuffer& frame, std::u16string_view reportText) override;
    void OnFrameRejected(FrameRejection why) override;
    void OnDecodeAttempt(const FrameBuffer& frame);
    void QueueAcknowledgement() override;
    void AppendReportText(std::u16string_view text) override;

    IPort& m_port;
    IReportSink& m_sink;
    int m_linkUp = 0;
    int m_unitFlag = 0;
    std::uint32_t m_watchdogCounter = 0;
    std::uint64_t m_recordCount = 0;
    FrameCounts m_counts;
    CSendQueue m_sendQueue;
    CFrameAssembler m_assembler;
};

}  // namespace veltro
