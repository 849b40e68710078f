#pragma once
// Everything DecodeFrame reaches beyond the frame it is given.

#include <string_view>

namespace veltro {

class IDecoderHost {
public:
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
