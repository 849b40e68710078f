#include "journal/Journal.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "journal/JournalFiles.h"
#include "journal/JournalPages.h"
#include "journal/JournalRows.h"
#include "journal/JournalSchema.h"
#include "journal/JournalSyncer.h"
#include "journal/ProcessTag.h"
#include "journal/SqliteError.h"
#include "journal/SqliteStatement.h"
#include "journal/UtcTime.h"

namespace veltro {

// Long enough for another monitor's commit or the sessions window's edit, short enough that an
// acknowledgement is never held past the device's patience.
constexpr int kBusyTimeoutMs = 500;

struct JournalStatements {
    CSqliteStatement insertRecord;
};

namespace {

constexpr std::array<std::pair<SessionEnd, std::string_view>, 5> kEndTexts{{
    {SessionEnd::Operator, "operator"},
    {SessionEnd::Watchdog, "watchdog"},
    {SessionEnd::HangUp, "hang-up"},
    {SessionEnd::ProgramExit, "program exit"},
    {SessionEnd::FoundUnfinished, "found unfinished"},
}};

// A bare file name lives in the current folder.
std::string FolderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

bool MakeFolders(const std::string& folder, std::string& error) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            error = folder + " is not a folder";
            return false;
        }
        return true;
    }
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    if (!parent.empty() && parent != folder && !MakeFolders(parent, error)) {
        return false;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Why nothing can be written in the folder, or empty when it can.
std::string UnwritableFolder(const std::string& folder) {
    if (access(folder.c_str(), W_OK) == 0) {
        return {};
    }
    return errno == EROFS ? "the folder " + folder + " is on a read-only file system"
                          : "the folder " + folder + " is read-only";
}

// A path as an SQLite URI names it.
std::string FileUri(const std::string& path) {
    std::string uri = path.front() == '/' ? "file://" : "file:";
    for (const char c : path) {
        switch (c) {
            case '%':
                uri += "%25";
                break;
            case '?':
                uri += "%3f";
                break;
            case '#':
                uri += "%23";
                break;
            default:
                uri += c;
        }
    }
    return uri;
}

}  // namespace

std::string_view SessionEndText(SessionEnd how) {
    for (const auto& [end, text] : kEndTexts) {
        if (end == how) {
            return text;
        }
    }
    return {};
}

std::optional<SessionEnd> SessionEndFromText(std::string_view text) {
    for (const auto& [end, endText] : kEndTexts) {
        if (endText == text) {
            return end;
        }
    }
    return std::nullopt;
}

std::string_view RecordKindText(RecordKind kind) {
    return kind == RecordKind::Trial ? "trial" : "statistics";
}

CJournal::CJournal() = default;

CJournal::~CJournal() {
    Close();
}

bool CJournal::Fail(const std::string& what) {
    m_error = what;
    return false;
}

bool CJournal::Fail(const std::string& what, int rc) {
    return Fail(what + ": " + DescribeSqliteError(m_db, rc));
}

bool CJournal::Exec(const char* sql) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK || Fail("cannot use the journal", rc);
}

bool CJournal::PrepareFolder(const std::string& path) {
    const std::string folder = FolderOf(path);
    std::string error;
    if (!MakeFolders(folder, error)) {
        return Fail(error);
    }
    // SQLite would only say "unable to open database file"; name the cause instead.
    if (const std::string why = UnwritableFolder(folder); !why.empty()) {
        return Fail(why);
    }
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) {
        return Fail("the file is read-only");
    }
    return PrepareJournalFiles(path, folder, error) || Fail(error);
}

bool CJournal::OpenForReading(const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) {
        return Fail(errno == ENOENT
                        ? std::string("there is no journal file")
                        : std::string("cannot reach the file: ") + std::strerror(errno));
    }
    int rc =
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK && JournalSchemaVersion(m_db) >= 0) {
        return true;
    }
    // A reader of a write-ahead-log journal needs its -wal and -shm files, which it must create
    // when no writer has the journal open. Where it cannot, SQLite says the file cannot be
    // opened (a read-only file system) or that its folder is read-only; only the file as it
    // stands can be read then, and SQLite reads it so when told that nothing will change it.
    const int failed = (rc != SQLITE_OK ? rc : sqlite3_errcode(m_db)) & 0xff;
    const std::string why = UnwritableFolder(FolderOf(path));
    if ((failed != SQLITE_CANTOPEN && failed != SQLITE_READONLY) || why.empty()) {
        // Otherwise the version check names the failure.
        return rc == SQLITE_OK || Fail("cannot open the journal", rc);
    }
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    rc = sqlite3_open_v2((FileUri(path) + "?immutable=1").c_str(), &m_db,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        return Fail("cannot open the journal", rc);
    }
    m_readOnlyReason = why;
    struct stat wal {};
    if (stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) {
        m_readOnlyReason +=
            "; the last changes, in " + path + "-wal, cannot be read there and are left out";
    }
    return true;
}

bool CJournal::Open(const std::string& path, Mode mode, int syncDelayMs) {
    Close();
    m_path = path;
    m_mode = mode;
    m_error.clear();
    m_readOnlyReason.clear();
    m_foundUnfinished = 0;
    if (path.empty()) {
        return Fail("no journal path: neither XDG_DATA_HOME nor HOME is set");
    }
    if (mode == Mode::ReadWrite && !PrepareFolder(path)) {
        return false;
    }
    int rc = SQLITE_OK;
    bool opened = false;
    if (mode == Mode::ReadOnly) {
        opened = OpenForReading(path);
    } else {
        rc = sqlite3_open_v2(path.c_str(), &m_db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
        opened = rc == SQLITE_OK || Fail("cannot open the journal", rc);
    }
    if (!opened) {
        Close();
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);

    bool ok = true;
    if (mode == Mode::ReadWrite) {
        // WAL: readers never block the writer, and a commit is one append to the log.
        // NORMAL: a commit reaches the kernel, the syncer puts it on the disk.
        // Small pages: a commit writes a quarter of the bytes it would with 4 KiB pages
        // (no effect on an existing file).
        // Two programs setting up a new file at once can meet in a lock that SQLite breaks by
        // failing one of them at once rather than waiting; that one tries again.
        for (int attempt = 0;; ++attempt) {
            std::string error;
            ok = Exec("PRAGMA page_size = 1024") && Exec("PRAGMA journal_mode = WAL") &&
                 Exec("PRAGMA synchronous = NORMAL") && Exec("PRAGMA foreign_keys = ON") &&
                 (MigrateJournal(m_db, kSchemaVersion, error) || Fail(error));
            if (ok || (sqlite3_errcode(m_db) & 0xff) != SQLITE_BUSY || attempt == 50) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        sqlite3_wal_autocheckpoint(m_db, 0);  // the syncer checkpoints
    }
    if (ok) {
        m_version = JournalSchemaVersion(m_db);
        if (m_version < 0) {
            ok = Fail("cannot read the journal", sqlite3_errcode(m_db));
        } else if (m_version == 0 && mode == Mode::ReadOnly) {
            ok = Fail("the file is not a journal");
        } else if (m_version > kSchemaVersion) {
            ok = Fail(
                "the journal was written by a newer version of this program (journal "
                "version " +
                std::to_string(m_version) + ")");
        }
    }
    if (ok && mode == Mode::ReadWrite) {
        m_statements = std::make_unique<JournalStatements>();
        rc = m_statements->insertRecord.Prepare(
            m_db,
            "INSERT INTO records (session_id, sequence, received_at, code, frame, kind, trial, "
            "device_date, device_time, hand, unit, force_tenths, av_tenths, sd_tenths, "
            "cv_tenths, report_text, acknowledged) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        ok = rc == SQLITE_OK || Fail("cannot use the journal", rc);
        if (ok) {
            m_syncer =
                std::make_unique<CJournalSyncer>(path, std::chrono::milliseconds(syncDelayMs));
            const int closed = CloseUnfinishedSessions();
            ok = closed >= 0;
            m_foundUnfinished = std::max(closed, 0);
        }
    }
    if (!ok) {
        const std::string error = m_error;
        Close();
        m_error = error;
    }
    return ok;
}

void CJournal::Close() {
    m_statements.reset();
    m_syncer.reset();  // syncs what is left
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

std::int64_t CJournal::BeginSession(const SessionStart& start) {
    if (!m_db || !m_syncer) {
        Fail("the journal is not open for writing");
        return 0;
    }
    CSqliteStatement st;
    int rc = st.Prepare(m_db,
                        "INSERT INTO sessions (started_at, com_name, device_path, device_by_id, "
                        "program_version, host, process_tag, simulated) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (rc == SQLITE_OK) {
        st.Bind(1, start.startedAt.empty() ? UtcIsoNow() : start.startedAt);
        st.Bind(2, start.comName);
        st.Bind(3, start.devicePath);
        st.Bind(4, start.deviceById);
        st.Bind(5, start.programVersion.empty() ? std::string(VELTRO_VERSION_TEXT)
                                                : start.programVersion);
        st.Bind(6, start.host.empty() ? HostName() : start.host);
        st.Bind(7, CurrentProcessTag());
        st.Bind(8, start.simulated ? 1 : 0);
        rc = st.Step();
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot start a session in the journal", rc);
        return 0;
    }
    m_syncer->Notify();
    return sqlite3_last_insert_rowid(m_db);
}

bool CJournal::AppendRecord(RecordRow& row) {
    if (!m_db || !m_statements) {
        return Fail("the journal is not open");
    }
    auto& st = m_statements->insertRecord;
    st.Reset();
    st.Bind(1, row.sessionId);
    st.Bind(2, row.sequence);
    if (row.receivedAt.empty()) {
        row.receivedAt = UtcIsoNow();
    }
    st.Bind(3, row.receivedAt);
    st.Bind(4, static_cast<int>(row.code));
    st.Bind(5, std::span<const std::uint8_t>(row.frame));
    st.Bind(6, RecordKindText(row.kind));
    st.Bind(7, row.trial);
    st.Bind(8, row.deviceDate);
    st.Bind(9, row.deviceTime);
    st.Bind(10, row.hand);
    st.Bind(11, row.unit);
    st.Bind(12, row.forceTenths);
    st.Bind(13, row.averageTenths);
    st.Bind(14, row.sdTenths);
    st.Bind(15, row.cvTenths);
    st.Bind(16, std::u16string_view(row.reportText));
    st.Bind(17, row.acknowledged ? 1 : 0);
    const int rc = st.Step();
    st.Reset();
    if (rc != SQLITE_DONE) {
        return Fail("cannot record in the journal", rc);
    }
    row.id = sqlite3_last_insert_rowid(m_db);
    m_syncer->Notify();
    return true;
}

bool CJournal::Change(std::string_view sql, const std::function<void(CSqliteStatement&)>& bind,
                      const char* what) {
    if (!m_db || !m_syncer) {
        return Fail("the journal is not open for writing");
    }
    CSqliteStatement st;
    int rc = st.Prepare(m_db, sql);
    if (rc == SQLITE_OK) {
        bind(st);
        rc = st.Step();
    }
    if (rc != SQLITE_DONE) {
        return Fail(what, rc);
    }
    m_syncer->Notify();
    return true;
}

bool CJournal::SetAcknowledged(std::int64_t recordId, bool acknowledged) {
    return Change(
        "UPDATE records SET acknowledged = ? WHERE id = ?",
        [&](CSqliteStatement& st) {
            st.Bind(1, acknowledged ? 1 : 0);
            st.Bind(2, recordId);
        },
        "cannot update the journal");
}

bool CJournal::SaveCounters(std::int64_t sessionId, const SessionCounters& totals) {
    return Change(
        "UPDATE sessions SET keep_alives = ?, checksum_rejects = ?, short_records = ?, "
        "overflowed_frames = ? WHERE id = ?",
        [&](CSqliteStatement& st) {
            st.Bind(1, totals.keepAlives);
            st.Bind(2, totals.checksumRejects);
            st.Bind(3, totals.shortRecords);
            st.Bind(4, totals.overflowedFrames);
            st.Bind(5, sessionId);
        },
        "cannot update the journal");
}

bool CJournal::EndSession(std::int64_t sessionId, SessionEnd how, const std::string& endedAt) {
    return Change(
        "UPDATE sessions SET ended_at = ?, end_reason = ? WHERE id = ?",
        [&](CSqliteStatement& st) {
            st.Bind(1, endedAt.empty() ? UtcIsoNow() : endedAt);
            st.Bind(2, SessionEndText(how));
            st.Bind(3, sessionId);
        },
        "cannot end the session in the journal");
}

bool CJournal::UpdateSessionDetails(std::int64_t sessionId, const SessionDetails& details) {
    if (!Change(
            "UPDATE sessions SET subject_id = ?, operator = ?, dominant_hand = ?, notes = ? "
            "WHERE id = ?",
            [&](CSqliteStatement& st) {
                st.Bind(1, details.subjectId);
                st.Bind(2, details.operatorName);
                st.Bind(3, details.dominantHand);
                st.Bind(4, details.notes);
                st.Bind(5, sessionId);
            },
            "cannot update the session in the journal")) {
        return false;
    }
    return sqlite3_changes(m_db) != 0 || Fail("there is no session " + std::to_string(sessionId));
}

std::string CJournal::UnfinishedSessionsSql() {
    return "SELECT id, host, process_tag FROM sessions WHERE ended_at IS NULL";
}

int CJournal::CloseUnfinishedSessions() {
    if (!m_db || m_mode != Mode::ReadWrite) {
        Fail("the journal is not open for writing");
        return -1;
    }
    if (!Exec("BEGIN IMMEDIATE")) {
        return -1;
    }
    CSqliteStatement find;
    int rc = find.Prepare(m_db, UnfinishedSessionsSql());
    std::vector<std::int64_t> dead;
    const std::string host = HostName();
    if (rc == SQLITE_OK) {
        while ((rc = find.Step()) == SQLITE_ROW) {
            // A session of another machine is that machine's to judge.
            if (find.Text(1) == host && !ProcessTagIsAlive(find.Text(2))) {
                dead.push_back(find.Int(0));
            }
        }
        if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    CSqliteStatement close;
    if (rc == SQLITE_OK) {
        rc = close.Prepare(
            m_db,
            "UPDATE sessions SET end_reason = 'found unfinished', ended_at = coalesce("
            "(SELECT max(received_at) FROM records WHERE session_id = sessions.id), started_at) "
            "WHERE id = ? AND ended_at IS NULL");
    }
    for (std::size_t i = 0; rc == SQLITE_OK && i < dead.size(); ++i) {
        close.Reset();
        close.Bind(1, dead[i]);
        rc = close.Step();
        if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    if (rc != SQLITE_OK) {
        Fail("cannot close unfinished sessions", rc);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return -1;
    }
    if (!Exec("COMMIT")) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return -1;
    }
    if (!dead.empty()) {
        m_syncer->Notify();
    }
    return static_cast<int>(dead.size());
}

bool CJournal::SyncNow() {
    if (!m_syncer) {
        return Fail("the journal is not open for writing");
    }
    return m_syncer->SyncNow() ||
           Fail(std::string("cannot sync the journal: ") + std::strerror(errno));
}

std::vector<SessionRow> CJournal::ListSessions(const SessionFilter& filter) {
    std::vector<SessionRow> rows;
    m_error.clear();
    CSessionPages pages(*this, filter);
    std::vector<SessionRow> page;
    while (pages.Next(page)) {
        rows.insert(rows.end(), std::make_move_iterator(page.begin()),
                    std::make_move_iterator(page.end()));
    }
    if (pages.Failed()) {
        rows.clear();
    }
    return rows;
}

std::vector<SessionRow> CJournal::SessionsOfSubject(const std::string& subjectId) {
    SessionFilter filter;
    filter.subjectId = subjectId;
    filter.includeSimulated = false;
    return ListSessions(filter);
}

std::optional<SessionRow> CJournal::Session(std::int64_t sessionId) {
    if (!m_db) {
        Fail("the journal is not open");
        return std::nullopt;
    }
    CSqliteStatement st;
    int rc = st.Prepare(
        m_db, "SELECT " + SessionSelectList(m_version) + " FROM sessions s WHERE s.id = ?");
    if (rc == SQLITE_OK) {
        st.Bind(1, sessionId);
        rc = st.Step();
        if (rc == SQLITE_ROW) {
            return ReadSessionRow(st);
        }
    }
    if (rc == SQLITE_DONE) {
        Fail("there is no session " + std::to_string(sessionId));
    } else {
        Fail("cannot read the journal", rc);
    }
    return std::nullopt;
}

std::int64_t CJournal::LastSessionId(bool includeSimulated) {
    if (!m_db) {
        Fail("the journal is not open");
        return 0;
    }
    CSqliteStatement st;
    int rc =
        st.Prepare(m_db, "SELECT s.id FROM sessions s WHERE ?1 OR " + SimulatedColumn(m_version) +
                             " = 0 ORDER BY s.started_at DESC, s.id DESC LIMIT 1");
    if (rc == SQLITE_OK) {
        st.Bind(1, includeSimulated ? 1 : 0);
        rc = st.Step();
    }
    if (rc == SQLITE_ROW) {
        return st.Int(0);
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot read the journal", rc);
    }
    return 0;
}

std::vector<RecordRow> CJournal::Records(std::int64_t sessionId) {
    std::vector<RecordRow> rows;
    if (!m_db) {
        Fail("the journal is not open");
        return rows;
    }
    CSqliteStatement st;
    int rc = st.Prepare(m_db, std::string("SELECT ") + RecordSelectList() +
                                  " FROM records r WHERE r.session_id = ? ORDER BY r.sequence");
    if (rc == SQLITE_OK) {
        st.Bind(1, sessionId);
        while ((rc = st.Step()) == SQLITE_ROW) {
            rows.push_back(ReadRecordRow(st));
        }
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot read the journal", rc);
        rows.clear();
    }
    return rows;
}

bool CJournal::Prepare(std::string_view sql, CSqliteStatement& st) {
    if (!m_db) {
        return Fail("the journal is not open");
    }
    const int rc = st.Prepare(m_db, sql);
    return rc == SQLITE_OK || Fail("cannot read the journal", rc);
}

bool CJournal::ReadFailed(int rc) {
    return Fail("cannot read the journal", rc);
}

}  // namespace veltro
