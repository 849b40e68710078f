#include "journal/JournalSchema.h"

#include <sqlite3.h>

#include <array>

#include "journal/SqliteError.h"

namespace veltro {
namespace {

// Step n takes a file from version n - 1 to version n. Never edit a step once released; add one.
constexpr std::array<const char*, 4> kSteps = {
    // 1: sessions, their counters, and records.
    R"sql(
CREATE TABLE sessions (
    id INTEGER PRIMARY KEY,
    started_at TEXT NOT NULL,
    ended_at TEXT,
    end_reason TEXT CHECK (end_reason IN
        ('operator', 'watchdog', 'hang-up', 'program exit', 'found unfinished')),
    com_name TEXT NOT NULL DEFAULT '',
    device_path TEXT NOT NULL DEFAULT '',
    device_by_id TEXT NOT NULL DEFAULT '',
    program_version TEXT NOT NULL DEFAULT '',
    host TEXT NOT NULL DEFAULT '',
    process_tag TEXT NOT NULL DEFAULT '',
    subject_id TEXT NOT NULL DEFAULT '',
    operator TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    keep_alives INTEGER NOT NULL DEFAULT 0,
    checksum_rejects INTEGER NOT NULL DEFAULT 0,
    short_records INTEGER NOT NULL DEFAULT 0,
    overflowed_frames INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX sessions_by_start ON sessions (started_at);
CREATE TABLE records (
    id INTEGER PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions (id),
    sequence INTEGER NOT NULL,
    received_at TEXT NOT NULL,
    code INTEGER NOT NULL,
    frame BLOB NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('trial', 'statistics')),
    trial INTEGER,
    device_date TEXT,
    device_time TEXT,
    hand TEXT,
    unit TEXT,
    force_tenths INTEGER,
    av_tenths INTEGER,
    sd_tenths INTEGER,
    cv_tenths INTEGER,
    report_text TEXT NOT NULL,
    acknowledged INTEGER NOT NULL,
    UNIQUE (session_id, sequence)
);
)sql",
    // 2: the sessions window files sessions by subject and notes the dominant hand.
    R"sql(
ALTER TABLE sessions ADD COLUMN dominant_hand TEXT NOT NULL DEFAULT '';
CREATE INDEX sessions_by_subject ON sessions (subject_id, started_at);
)sql",
    // 3: sessions recorded from a simulated device are told apart from a subject's.
    R"sql(
ALTER TABLE sessions ADD COLUMN simulated INTEGER NOT NULL DEFAULT 0;
)sql",
    // 4: years of sessions. Each session counts its records as they are inserted, so a list
    // never counts records; the search for unfinished sessions at every start-up and the count
    // of simulated sessions an export leaves out read only those.
    R"sql(
ALTER TABLE sessions ADD COLUMN trial_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN statistics_count INTEGER NOT NULL DEFAULT 0;
UPDATE sessions SET (trial_count, statistics_count) = (
    SELECT count(*) FILTER (WHERE kind = 'trial'), count(*) FILTER (WHERE kind = 'statistics')
    FROM records WHERE records.session_id = sessions.id);
CREATE TRIGGER records_counted AFTER INSERT ON records BEGIN
    UPDATE sessions SET trial_count = trial_count + (NEW.kind = 'trial'),
                        statistics_count = statistics_count + (NEW.kind = 'statistics')
    WHERE id = NEW.session_id;
END;
CREATE INDEX sessions_unfinished ON sessions (id) WHERE ended_at IS NULL;
CREATE INDEX sessions_simulated ON sessions (started_at) WHERE simulated = 1;
)sql",
};

bool Run(sqlite3* db, const char* sql, std::string& error) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        error = DescribeSqliteError(db, rc);
        return false;
    }
    return true;
}

}  // namespace

int JournalSchemaVersion(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        version = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return version;
}

bool MigrateJournal(sqlite3* db, int targetVersion, std::string& error) {
    if (targetVersion < 0 || targetVersion > static_cast<int>(kSteps.size())) {
        error = "no such journal version: " + std::to_string(targetVersion);
        return false;
    }
    if (!Run(db, "BEGIN IMMEDIATE", error)) {
        return false;
    }
    int version = JournalSchemaVersion(db);
    if (version < 0) {
        error = DescribeSqliteError(db, sqlite3_errcode(db));
    } else if (version > static_cast<int>(kSteps.size())) {
        error = "the journal was written by a newer version of this program (journal version " +
                std::to_string(version) + ")";
    } else if (version >= targetVersion) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return true;
    } else {
        for (; version < targetVersion; ++version) {
            if (!Run(db, kSteps[static_cast<std::size_t>(version)], error)) {
                break;
            }
        }
        const std::string setVersion = "PRAGMA user_version = " + std::to_string(version);
        if (version == targetVersion && Run(db, setVersion.c_str(), error) &&
            Run(db, "COMMIT", error)) {
            return true;
        }
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

}  // namespace veltro
