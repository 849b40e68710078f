#include "journal/JournalFollower.h"

#include <sqlite3.h>

#include "journal/Journal.h"
#include "journal/JournalRows.h"
#include "journal/JournalSchema.h"
#include "journal/SqliteError.h"
#include "journal/SqliteStatement.h"

namespace veltro {

CJournalFollower::CJournalFollower() = default;

CJournalFollower::~CJournalFollower() {
    Close();
}

void CJournalFollower::Close() {
    if (m_db != nullptr) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_dataVersion = -1;
}

bool CJournalFollower::Fail(const std::string& what, int rc) {
    m_error = what + ": " + DescribeSqliteError(m_db, rc);
    return false;
}

bool CJournalFollower::Open(const std::string& path) {
    Close();
    m_path = path;
    m_error.clear();
    {
        // Opening for writing migrates the file; it is closed again before following starts.
        CJournal writer;
        if (!writer.Open(path, CJournal::Mode::ReadWrite, 0)) {
            CJournal reader;
            if (!reader.Open(path, CJournal::Mode::ReadOnly)) {
                m_error = writer.LastError();
                return false;
            }
        }
    }
    int rc =
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Fail("cannot open the journal", rc);
        Close();
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 500);
    m_version = JournalSchemaVersion(m_db);
    if (m_version != CJournal::kSchemaVersion) {
        m_error = m_version > CJournal::kSchemaVersion
                      ? "the journal was written by a newer version of this program"
                      : "the journal is of an older version and could not be brought up to date "
                        "(is it read-only?)";
        Close();
        return false;
    }
    CSqliteStatement st;
    rc = st.Prepare(m_db, "SELECT uuid FROM station WHERE id = 1");
    if (rc == SQLITE_OK && (rc = st.Step()) == SQLITE_ROW) {
        m_stationId = st.Text(0);
        return true;
    }
    Fail("cannot read the station's identity from the journal", rc);
    Close();
    return false;
}

bool CJournalFollower::BeginSnapshot() {
    const int rc = sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
    return rc == SQLITE_OK || Fail("cannot read the journal", rc);
}

void CJournalFollower::EndSnapshot() {
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
}

bool CJournalFollower::ChangedSinceLastAsked() {
    const auto version = Number("PRAGMA data_version", {});
    if (!version) {
        return true;
    }
    const bool changed = *version != m_dataVersion;
    m_dataVersion = *version;
    return changed;
}

std::optional<std::int64_t> CJournalFollower::Number(const char* sql,
                                                     std::initializer_list<std::int64_t> binds) {
    CSqliteStatement st;
    int rc = st.Prepare(m_db, sql);
    if (rc == SQLITE_OK) {
        int index = 0;
        for (const std::int64_t value : binds) {
            st.Bind(++index, value);
        }
        rc = st.Step();
        if (rc == SQLITE_ROW) {
            return st.IsNull(0) ? 0 : st.Int(0);
        }
    }
    Fail("cannot read the journal", rc);
    return std::nullopt;
}

std::optional<std::vector<FollowedSession>> CJournalFollower::SessionsAfter(std::int64_t revision) {
    CSqliteStatement st;
    // ReadSession reads from the first column on, so the revision comes last.
    int rc = st.Prepare(m_db, "SELECT " + SessionColumns(m_version) +
                                  ", s.revision FROM sessions s WHERE s.revision > ?"
                                  " ORDER BY s.revision");
    std::vector<FollowedSession> sessions;
    if (rc == SQLITE_OK) {
        st.Bind(1, revision);
        while ((rc = st.Step()) == SQLITE_ROW) {
            sessions.push_back({st.Int(kSessionColumnCount), ReadSession(st)});
        }
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot read the journal", rc);
        return std::nullopt;
    }
    return sessions;
}

std::optional<std::vector<std::int64_t>> CJournalFollower::SessionIds() {
    CSqliteStatement st;
    int rc = st.Prepare(m_db, "SELECT id FROM sessions ORDER BY id");
    std::vector<std::int64_t> ids;
    if (rc == SQLITE_OK) {
        while ((rc = st.Step()) == SQLITE_ROW) {
            ids.push_back(st.Int(0));
        }
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot read the journal", rc);
        return std::nullopt;
    }
    return ids;
}

std::optional<std::vector<RecordRow>> CJournalFollower::RecordsAfter(std::int64_t recordId,
                                                                     int limit) {
    CSqliteStatement st;
    int rc = st.Prepare(m_db, std::string("SELECT ") + kRecordColumns +
                                  " FROM records WHERE id > ? ORDER BY id LIMIT ?");
    std::vector<RecordRow> records;
    if (rc == SQLITE_OK) {
        st.Bind(1, recordId);
        st.Bind(2, limit);
        while ((rc = st.Step()) == SQLITE_ROW) {
            records.push_back(ReadRecord(st));
        }
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot read the journal", rc);
        return std::nullopt;
    }
    return records;
}

std::optional<std::int64_t> CJournalFollower::FirstRecordBeyond(std::int64_t sessionId,
                                                                std::int64_t sequence) {
    return Number("SELECT min(id) FROM records WHERE session_id = ? AND sequence > ?",
                  {sessionId, sequence});
}

std::optional<std::vector<std::int64_t>> CJournalFollower::UnacknowledgedSequences(
    std::int64_t sessionId) {
    CSqliteStatement st;
    int rc = st.Prepare(m_db,
                        "SELECT sequence FROM records WHERE session_id = ? AND acknowledged = 0 "
                        "ORDER BY sequence");
    std::vector<std::int64_t> sequences;
    if (rc == SQLITE_OK) {
        st.Bind(1, sessionId);
        while ((rc = st.Step()) == SQLITE_ROW) {
            sequences.push_back(st.Int(0));
        }
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot read the journal", rc);
        return std::nullopt;
    }
    return sequences;
}

std::optional<std::int64_t> CJournalFollower::CountRecordsAfter(std::int64_t recordId) {
    return Number("SELECT count(*) FROM records WHERE id > ?", {recordId});
}

std::optional<std::int64_t> CJournalFollower::CountSessionsAfter(std::int64_t revision) {
    return Number("SELECT count(*) FROM sessions WHERE revision > ?", {revision});
}

std::optional<std::pair<std::int64_t, std::int64_t>> CJournalFollower::HighestIds() {
    const auto record = Number("SELECT max(id) FROM records", {});
    const auto revision = record ? Number("SELECT max(revision) FROM sessions", {}) : std::nullopt;
    if (!revision) {
        return std::nullopt;
    }
    return std::make_pair(*record, *revision);
}

}  // namespace veltro
