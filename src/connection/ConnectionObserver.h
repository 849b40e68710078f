#pragma once
// What a front end hears from its connection, besides the operator's messages.

#include <cstdint>
#include <string_view>

#include "journal/JournalTypes.h"

namespace veltro {

class IConnectionObserver {
public:
    // The link went up (true) or down (false). The front end starts or stops its one-second
    // tick and shows the state; this comes before the message that tells the operator.
    virtual void OnLinkChanged(bool up) = 0;
    // A record's report text for the log, once its acknowledgement has been written (or, the
    // link being down, not).
    virtual void OnReportText(std::u16string_view text) = 0;
    // A record committed to the journal, after its OnReportText. A record the journal did not
    // keep (off, failed, no session running) is not told here.
    virtual void OnRecordJournalled(std::int64_t sessionId, const RecordRow& row) {
        (void)sessionId, (void)row;
    }
    // The journal went on or off, or began or ended a session; after any message about it.
    virtual void OnJournalChanged() {}

protected:
    ~IConnectionObserver() = default;
};

}  // namespace veltro
