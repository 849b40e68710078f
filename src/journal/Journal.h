#pragma once
// The session journal: one SQLite file that every monitor and recorder on this machine may write
// at once. A record's insert is committed before the caller acknowledges the record, so a killed
// process loses nothing it acknowledged; a background sync bounds what a power cut can cost.
//
// One CJournal is used from one thread at a time. Failures never throw: the call returns false
// (or 0, or an empty result) and LastError() gives the reason a person can act on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/JournalTypes.h"

struct sqlite3;

namespace veltro {

class CJournalSyncer;
class CSqliteStatement;
struct JournalStatements;

class CJournal {
public:
    enum class Mode {
        ReadWrite,  // creates the file and its folder; closes sessions found unfinished
        // For export and for readers: never creates or changes anything. A journal in a folder
        // nobody may write (an archive on a read-only medium) is read as it stands.
        ReadOnly,
    };

    // The schema version this build writes; older files are migrated on opening.
    static constexpr int kSchemaVersion = 4;

    CJournal();
    ~CJournal();
    CJournal(const CJournal&) = delete;
    CJournal& operator=(const CJournal&) = delete;

    // syncDelayMs: how long after an insert the background sync may wait, to fold a burst of
    // records into one sync. A power cut loses at most this much (plus the sync itself).
    bool Open(const std::string& path, Mode mode = Mode::ReadWrite, int syncDelayMs = 250);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    const std::string& Path() const { return m_path; }
    // Why the last call failed, e.g. "the folder /x is read-only".
    const std::string& LastError() const { return m_error; }
    // Sessions that Open closed as found unfinished.
    int FoundUnfinishedCount() const { return m_foundUnfinished; }
    // Set when a ReadOnly open reads the file as it stands because its folder cannot be
    // written, e.g. "the folder /media/archive is on a read-only file system"; changes a writer
    // makes meanwhile are not seen.
    const std::string& ReadOnlyReason() const { return m_readOnlyReason; }

    // --- Writing (Mode::ReadWrite) ---

    // The new session's id, or 0.
    std::int64_t BeginSession(const SessionStart& start);
    // Inserts and commits one record; on success row.id is set. When this returns true the
    // record survives the process being killed.
    bool AppendRecord(RecordRow& row);
    // The acknowledgement could not be written after all.
    bool SetAcknowledged(std::int64_t recordId, bool acknowledged);
    bool SaveCounters(std::int64_t sessionId, const SessionCounters& totals);
    // endedAt empty: now.
    bool EndSession(std::int64_t sessionId, SessionEnd how, const std::string& endedAt = {});
    bool UpdateSessionDetails(std::int64_t sessionId, const SessionDetails& details);
    // Closes the sessions of dead processes as found unfinished, dated by their last record.
    // Open does this already; returns how many were closed, or -1.
    int CloseUnfinishedSessions();
    // How every opening finds them, for a look at its plan.
    static std::string UnfinishedSessionsSql();
    // Waits until everything committed so far is on the disk.
    bool SyncNow();

    // --- Reading ---

    std::vector<SessionRow> ListSessions(const SessionFilter& filter = {});
    // The subject's history: their sessions of real devices, oldest first.
    std::vector<SessionRow> SessionsOfSubject(const std::string& subjectId);
    std::optional<SessionRow> Session(std::int64_t sessionId);
    // 0 when the journal holds no such session.
    std::int64_t LastSessionId(bool includeSimulated = true);
    std::vector<RecordRow> Records(std::int64_t sessionId);

    // --- Reading with queries of one's own ---

    // The file's schema version once open; what the query may name depends on it.
    int SchemaVersion() const { return m_version; }
    // False when the journal is not open or the query is wrong; LastError says why.
    bool Prepare(std::string_view sql, CSqliteStatement& st);
    // For a step that gave neither a row nor the end: false, and LastError says why.
    bool ReadFailed(int rc);

private:
    bool Fail(const std::string& what);
    bool Fail(const std::string& what, int rc);
    bool PrepareFolder(const std::string& path);
    // ReadOnly: opens the file, or as it stands when only that can be read here.
    bool OpenForReading(const std::string& path);
    bool Exec(const char* sql);
    // One statement that changes the file, bound by bind; what names the failure.
    bool Change(std::string_view sql, const std::function<void(CSqliteStatement&)>& bind,
                const char* what);

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::string m_error;
    std::string m_readOnlyReason;
    Mode m_mode = Mode::ReadWrite;
    int m_foundUnfinished = 0;
    std::unique_ptr<JournalStatements> m_statements;
    int m_version = 0;  // the file's schema version once open
    std::unique_ptr<CJournalSyncer> m_syncer;
};

}  // namespace veltro
