#pragma once
// The receive side of one monitor: frame assembler, packet decoder and send queue wired
// together, with the operator's connection flag. The main window and the headless recorder
// each own one and differ only in the view they give it.

#include <cstdint>
#include <span>

#include "protocol/DecoderHost.h"
#include "protocol/FrameAssembler.h"
#include "protocol/SendQueue.h"

namespace veltro {

class IPortOps : public IFrameWriter {
public:
    virtual void Purge() = 0;

protected:
    ~IPortOps() = default;
};

class CReceivePath final : private IDecoderHost {
public:
    CReceivePath(IPortOps& port, IReportView& view);

    // The receive notification's handler: runs the assembler over one chunk.
    void OnReceiveData(const std::uint8_t* data, std::int32_t count);

    // 1 from a successful Connect command until Disconnect or the watchdog. GUI thread only.
    int m_linkUp = 0;

    const CFrameAssembler& Assembler() const { return m_assembler; }
    const CSendQueue& SendQueue() const { return m_sendQueue; }

private:
    IReportView& ActiveView() override { return m_view; }
    void QueueAcknowledgement(IReportView& view) override;
    void Purge() override;

    IPortOps& m_port;
    IReportView& m_view;
    CSendQueue m_sendQueue;
    CFrameAssembler m_assembler;
};

}  // namespace veltro
