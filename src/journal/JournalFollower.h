#pragma once
// Reads what changed in a journal since a point, for a program that copies it elsewhere (the
// clinic sync). Records come in the order they were committed (their ids rise with each
// commit); sessions carry a revision that every change of the session, or of a record's
// acknowledgement, raises. Read-only: the follower never takes the writers' lock, so it can
// never hold up an acknowledgement.
//
// Reads between BeginSnapshot and EndSnapshot see one committed state. Failures return
// std::nullopt (or false) and LastError() says why.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "journal/JournalTypes.h"

struct sqlite3;

namespace veltro {

struct FollowedSession {
    std::int64_t revision = 0;
    SessionRow row;
};

class CJournalFollower {
public:
    CJournalFollower();
    ~CJournalFollower();
    CJournalFollower(const CJournalFollower&) = delete;
    CJournalFollower& operator=(const CJournalFollower&) = delete;

    // Brings the file to this build's version, creating it where there is none yet (as the
    // monitor would on its first start), so that it has its station identity; then opens it
    // for reading.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    const std::string& Path() const { return m_path; }
    const std::string& LastError() const { return m_error; }

    // The station's identity, made once with the file's schema (a UUID).
    const std::string& StationId() const { return m_stationId; }

    bool BeginSnapshot();
    void EndSnapshot();
    // True when some program committed to the file since the last call (the first call: true).
    bool ChangedSinceLastAsked();

    // Sessions whose revision is above the given one, lowest revision first.
    std::optional<std::vector<FollowedSession>> SessionsAfter(std::int64_t revision);
    // Every session's number.
    std::optional<std::vector<std::int64_t>> SessionIds();
    // Up to limit records with an id above recordId, in id order.
    std::optional<std::vector<RecordRow>> RecordsAfter(std::int64_t recordId, int limit);
    // The id of the session's first record beyond sequence; 0 when it has none.
    std::optional<std::int64_t> FirstRecordBeyond(std::int64_t sessionId, std::int64_t sequence);
    // The sequences of the session's records marked unacknowledged.
    std::optional<std::vector<std::int64_t>> UnacknowledgedSequences(std::int64_t sessionId);
    std::optional<std::int64_t> CountRecordsAfter(std::int64_t recordId);
    std::optional<std::int64_t> CountSessionsAfter(std::int64_t revision);
    // The highest record id and session revision now; 0 when there are none.
    std::optional<std::pair<std::int64_t, std::int64_t>> HighestIds();

private:
    bool Fail(const std::string& what, int rc);
    std::optional<std::int64_t> Number(const char* sql, std::initializer_list<std::int64_t> binds);

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::string m_error;
    std::string m_stationId;
    int m_version = 0;
    std::int64_t m_dataVersion = -1;
};

}  // namespace veltro
