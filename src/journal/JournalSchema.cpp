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
    // 4: the clinic sync: the station's identity, made once here, and a change number that every
    // change of a session (or of its records' acknowledgement) raises, so that a follower finds
    // what changed without comparing every session.
    R"sql(
CREATE TABLE station (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    uuid TEXT NOT NULL
);
INSERT INTO station (id, uuid) SELECT 1,
    lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' ||
    substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + abs(random() % 4), 1) ||
    substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6)));
ALTER TABLE sessions ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
UPDATE sessions SET revision = id;
CREATE INDEX sessions_by_revision ON sessions (revision);
CREATE TRIGGER sessions_revision_on_insert AFTER INSERT ON sessions BEGIN
    UPDATE sessions SET revision = (SELECT max(revision) FROM sessions) + 1 WHERE id = new.id;
END;
CREATE TRIGGER sessions_revision_on_update AFTER UPDATE OF
    started_at, ended_at, end_reason, com_name, device_path, device_by_id, program_version, host,
    subject_id, operator, dominant_hand, notes, keep_alives, checksum_rejects, short_records,
    overflowed_frames, simulated ON sessions BEGIN
    UPDATE sessions SET revision = (SELECT max(revision) FROM sessions) + 1 WHERE id = new.id;
END;
CREATE TRIGGER records_acknowledged_revision AFTER UPDATE OF acknowledged ON records
    WHEN old.acknowledged IS NOT new.acknowledged BEGIN
    UPDATE sessions SET revision = (SELECT max(revision) FROM sessions) + 1
        WHERE id = new.session_id;
END;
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
