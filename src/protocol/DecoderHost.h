#pragma once
// Everything DecodeFrame reaches beyond the frame buffer.

#include "protocol/ReportView.h"

namespace veltro {

class IDecoderHost {
public:
    virtual IReportView& ActiveView() = 0;
    // Queues and writes the acknowledgement while the link is up; otherwise does nothing.
    virtual void QueueAcknowledgement(IReportView& view) = 0;
    // Drops what the port has received and not yet delivered; nothing while not connected.
    virtual void Purge() = 0;

protected:
    ~IDecoderHost() = default;
};

}  // namespace veltro
