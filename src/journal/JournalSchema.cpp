#include "journal/JournalSchema.h"

#include <sqlite3.h>

#include <array>

#include "journal/OsUser.h"
#include "journal/SqliteError.h"
#include "journal/UtcTime.h"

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
    // 4: subjects as records of their own, an append-only history of every edit, the figure
    // per hand each session used, and the clinic's normative tables. sessions.subject_id keeps
    // the subject's code, followed by a trigger, so that readers by code need no join.
    R"sql(
CREATE TABLE subjects (
    id INTEGER PRIMARY KEY,
    code TEXT NOT NULL UNIQUE CHECK (trim(code) <> ''),
    name TEXT NOT NULL DEFAULT '',
    birth_date TEXT NOT NULL DEFAULT '' CHECK (birth_date = ''
        OR birth_date GLOB '[12][0-9][0-9][0-9]'
        OR birth_date GLOB '[12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]'),
    sex TEXT NOT NULL DEFAULT '' CHECK (sex IN ('', 'female', 'male')),
    dominant_hand TEXT NOT NULL DEFAULT '' CHECK (dominant_hand IN ('', 'left', 'right')),
    notes TEXT NOT NULL DEFAULT ''
);
CREATE TRIGGER subjects_are_kept BEFORE DELETE ON subjects
BEGIN SELECT RAISE(ABORT, 'subjects are never deleted'); END;
ALTER TABLE sessions ADD COLUMN subject INTEGER REFERENCES subjects (id);
ALTER TABLE sessions ADD COLUMN protocol TEXT NOT NULL DEFAULT ''
    CHECK (protocol IN ('', 'mean3', 'best'));
CREATE INDEX sessions_by_subject_row ON sessions (subject, started_at);
CREATE TRIGGER sessions_follow_subject_code AFTER UPDATE OF code ON subjects
BEGIN UPDATE sessions SET subject_id = NEW.code WHERE subject = NEW.id; END;

CREATE TABLE history (
    id INTEGER PRIMARY KEY,
    at TEXT NOT NULL,
    user TEXT NOT NULL,
    entity TEXT NOT NULL CHECK (entity IN ('subject', 'session', 'norms')),
    entity_id INTEGER NOT NULL,
    field TEXT NOT NULL,
    old_value TEXT,
    new_value TEXT
);
CREATE INDEX history_by_entity ON history (entity, entity_id, id);
CREATE TRIGGER history_is_not_changed BEFORE UPDATE ON history
BEGIN SELECT RAISE(ABORT, 'the edit history is never changed'); END;
CREATE TRIGGER history_is_not_deleted BEFORE DELETE ON history
BEGIN SELECT RAISE(ABORT, 'the edit history is never deleted'); END;

-- Each code typed on a session becomes a subject, with the dominant hand of its latest
-- session that had one; every session keeps the hand it had.
INSERT INTO subjects (code, dominant_hand)
SELECT s.subject_id,
       coalesce((SELECT o.dominant_hand FROM sessions o
                 WHERE o.subject_id = s.subject_id AND o.dominant_hand <> ''
                 ORDER BY o.started_at DESC, o.id DESC LIMIT 1), '')
FROM sessions s WHERE trim(s.subject_id) <> ''
GROUP BY s.subject_id ORDER BY min(s.started_at), min(s.id);
UPDATE sessions SET subject = (SELECT id FROM subjects WHERE code = sessions.subject_id)
WHERE trim(subject_id) <> '';
INSERT INTO history (at, user, entity, entity_id, field, old_value, new_value)
SELECT journal_now(), journal_user(), 'subject', id, 'code', NULL, code FROM subjects;
INSERT INTO history (at, user, entity, entity_id, field, old_value, new_value)
SELECT journal_now(), journal_user(), 'subject', id, 'dominant_hand', NULL, dominant_hand
FROM subjects WHERE dominant_hand <> '';

CREATE TABLE norm_tables (
    id INTEGER PRIMARY KEY,
    source TEXT NOT NULL CHECK (trim(source) <> ''),
    file_name TEXT NOT NULL DEFAULT '',
    imported_at TEXT NOT NULL,
    imported_by TEXT NOT NULL
);
CREATE TABLE norm_rows (
    table_id INTEGER NOT NULL REFERENCES norm_tables (id),
    line INTEGER NOT NULL,
    sex TEXT NOT NULL CHECK (sex IN ('female', 'male')),
    age_from INTEGER NOT NULL,
    age_to INTEGER NOT NULL CHECK (age_to >= age_from),
    hand TEXT NOT NULL CHECK (hand IN ('left', 'right', 'dominant', 'non-dominant', 'either')),
    mean_kg REAL NOT NULL CHECK (mean_kg > 0),
    sd_kg REAL NOT NULL CHECK (sd_kg > 0)
);
CREATE INDEX norm_rows_by_table ON norm_rows (table_id);
CREATE TRIGGER norm_tables_are_kept BEFORE DELETE ON norm_tables
BEGIN SELECT RAISE(ABORT, 'normative tables are never deleted'); END;
CREATE TRIGGER norm_rows_are_not_changed BEFORE UPDATE ON norm_rows
BEGIN SELECT RAISE(ABORT, 'normative tables are never changed'); END;
CREATE TRIGGER norm_rows_are_kept BEFORE DELETE ON norm_rows
BEGIN SELECT RAISE(ABORT, 'normative tables are never changed'); END;
)sql",
};

// journal_user() and journal_now() for the steps that write history rows of their own.
void UserFunction(sqlite3_context* context, int, sqlite3_value**) {
    const auto* user = static_cast<const std::string*>(sqlite3_user_data(context));
    sqlite3_result_text(context, user->c_str(), static_cast<int>(user->size()), SQLITE_TRANSIENT);
}

void NowFunction(sqlite3_context* context, int, sqlite3_value**) {
    const std::string now = UtcIsoNow();
    sqlite3_result_text(context, now.c_str(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
}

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
    static std::string user = OsUserName();
    sqlite3_create_function_v2(db, "journal_user", 0, SQLITE_UTF8, &user, UserFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "journal_now", 0, SQLITE_UTF8, nullptr, NowFunction, nullptr,
                               nullptr, nullptr);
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
