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

    // --- Edits (Mode::ReadWrite) ---
    // Each edit writes the fields that changed and one history row per changed field (when,
    // who, field, old and new value) in one transaction: both are in the file, or neither.
    // An edit that changes nothing writes nothing.

    // A new subject code in details.subjectId makes a new subject. When the session gets a
    // subject with a dominant hand, the session takes that hand, unless this call changes the
    // session's hand itself.
    bool UpdateSessionDetails(std::int64_t sessionId, const SessionDetails& details);
    // The session's subject by code, as above; empty: none.
    bool SetSessionSubject(std::int64_t sessionId, const std::string& code);
    // "mean3" or "best": how the session's figure per hand is taken, once it is first used.
    bool SetSessionProtocol(std::int64_t sessionId, std::string_view protocol);
    // The new subject's id, or 0 (a code in use, a birth date that cannot be).
    std::int64_t CreateSubject(const SubjectDetails& details);
    bool UpdateSubject(std::int64_t subjectId, const SubjectDetails& details);
    // Adds a normative table (rows checked as NormTableCsv checks them); the newest one added
    // is in use. Its id, or 0.
    std::int64_t ImportNormTable(const NormTable& table);
    // Closes the sessions of dead processes as found unfinished, dated by their last record.
    // Open does this already; returns how many were closed, or -1.
    int CloseUnfinishedSessions();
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
    // Subjects whose code or name contains search (any case), by code. A file from before
    // subjects had a table lists the codes its sessions carry, with id 0.
    std::vector<SubjectRow> ListSubjects(const std::string& search = {});
    std::optional<SubjectRow> Subject(std::int64_t subjectId);
    std::optional<SubjectRow> SubjectByCode(const std::string& code);
    // Oldest first.
    std::vector<HistoryRow> History(HistoryEntity entity, std::int64_t entityId);
    // The table in use; none when no table was imported.
    std::optional<NormTable> CurrentNormTable();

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
    // Runs body in one write transaction; commits when it returns true.
    bool InTransaction(const std::function<bool()>& body, const char* what);
    bool AddHistory(HistoryEntity entity, std::int64_t entityId, std::string_view field,
                    const std::optional<std::string>& oldValue,
                    const std::optional<std::string>& newValue);
    // Sets one column of one row and writes its history row when the value differs.
    bool SetField(HistoryEntity entity, std::int64_t id, std::string_view column,
                  const std::string& oldValue, const std::string& newValue);
    // Within a transaction: the subject of this code, made when it is new. 0 on failure.
    std::int64_t SubjectIdForCode(const std::string& code);
    bool SetSessionSubjectWithin(const SessionRow& session, const std::string& code,
                                 bool takeSubjectHand);
    bool NeedsWritableFile();
    std::optional<SubjectRow> ReadSubject(std::string_view where,
                                          const std::function<void(CSqliteStatement&)>& bind);

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::string m_error;
    std::string m_readOnlyReason;
    Mode m_mode = Mode::ReadWrite;
    int m_foundUnfinished = 0;
    std::unique_ptr<JournalStatements> m_statements;
    int m_version = 0;  // the file's schema version once open
    std::unique_ptr<CJournalSyncer> m_syncer;
    std::string m_user;  // who the history names for this program's edits
};

}  // namespace veltro
