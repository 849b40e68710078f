#pragma once
// What a front end hears from its connection, besides the operator's messages.

#include <string_view>

namespace veltro {

class IConnectionObserver {
public:
    // The link went up (true) or down (false). The front end starts or stops its one-second
    // tick and shows the state; this comes before the message that tells the operator.
    virtual void OnLinkChanged(bool up) = 0;
    // A record's report text for the log, once its acknowledgement has been written (or, the
    // link being down, not).
    virtual void OnReportText(std::u16string_view text) = 0;

protected:
    ~IConnectionObserver() = default;
};

}  // namespace veltro
