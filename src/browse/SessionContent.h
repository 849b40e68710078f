#pragma once
// One session as the window shows it: its row, its records, and the records its device was
// never told it could forget in the session before on the same device, which the device sends
// again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/TrialRecord.h"
#include "journal/JournalTypes.h"

namespace veltro {

class CJournal;

struct SessionContent {
    SessionRow session;
    std::vector<RecordRow> records;
    std::vector<TrialRecord> earlierUnacknowledged;
};

class CSessionContentQuery {
public:
    // None when the session is not there or the journal could not be read (LastError says).
    static std::optional<SessionContent> Read(CJournal& journal, std::int64_t sessionId);

    // The session before this one on the same device, ?1 the device, ?2 this session.
    static std::string PreviousOnDeviceSql();
    // The records of ?1 left unacknowledged.
    static std::string UnacknowledgedSql();
};

}  // namespace veltro
