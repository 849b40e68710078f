#pragma once
// Everything DecodeFrame reaches beyond the frame it is given.

#include <string_view>

#include "protocol/FrameFormat.h"

namespace veltro {

// Why a keep-alive or record was not accepted.
enum class FrameRejection {
    Checksum,     // the checksum does not match, or LEN leaves it outside the frame buffer
    ShortRecord,  // the record's LEN is below its layout
};

class IDecoderHost {
public:
    // An accepted record, before its acknowledgement is queued; reportText is the text that
    // AppendReportText gets after the acknowledgement. The journal commits the record here.
    virtual void OnRecordAccepted(const FrameBuffer& frame, std::u16string_view reportText) = 0;
    virtual void OnFrameRejected(FrameRejection why) = 0;
    // An accepted keep-alive: the watchdog count starts again.
    virtual void OnKeepAlive() = 0;
    // Queues and writes the acknowledgement while the link is up; otherwise does nothing.
    virtual void QueueAcknowledgement() = 0;
    virtual int UnitFlag() const = 0;  // 1 = kg, 0 = lb
    virtual void SetUnitFlag(int unitFlag) = 0;
    // A record's report text, after its acknowledgement.
    virtual void AppendReportText(std::u16string_view text) = 0;

protected:
    ~IDecoderHost() = default;
};

}  // namespace veltro
