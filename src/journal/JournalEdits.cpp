// CJournal's edits of subjects and session details, each with its history rows, and the reads
// of subjects, history and normative tables.

#include <sqlite3.h>

#include <algorithm>

#include "journal/BirthDate.h"
#include "journal/Journal.h"
#include "journal/JournalRows.h"
#include "journal/JournalSyncer.h"
#include "journal/NormTableCsv.h"
#include "journal/SqliteStatement.h"
#include "journal/UtcTime.h"

namespace veltro {
namespace {

constexpr int kFirstVersionWithSubjects = 4;

constexpr const char* kSubjectColumns =
    "sub.id, sub.code, sub.name, sub.birth_date, sub.sex, sub.dominant_hand, sub.notes, "
    "(SELECT count(*) FROM sessions s WHERE s.subject = sub.id), "
    "coalesce((SELECT max(s.started_at) FROM sessions s WHERE s.subject = sub.id), '')";

SubjectRow ReadSubjectRow(const CSqliteStatement& st) {
    SubjectRow row;
    row.id = st.Int(0);
    row.details.code = st.Text(1);
    row.details.name = st.Text(2);
    row.details.birthDate = st.Text(3);
    row.details.sex = SexFromText(st.Text(4)).value_or(Sex::NotRecorded);
    row.details.dominantHand = st.Text(5);
    row.details.notes = st.Text(6);
    row.sessionCount = st.Int(7);
    row.lastSessionAt = st.Text(8);
    return row;
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string HandProblem(const std::string& hand) {
    if (hand.empty() || hand == "left" || hand == "right") {
        return {};
    }
    return "the dominant hand is left, right or not set, not '" + hand + "'";
}

std::string SubjectProblem(const SubjectDetails& d) {
    if (IsBlank(d.code)) {
        return "a subject needs a code";
    }
    if (std::string problem = BirthDateProblem(d.birthDate); !problem.empty()) {
        return problem;
    }
    return HandProblem(d.dominantHand);
}

// The subject's fields as the history names them, with their values as stored.
std::vector<std::pair<const char*, std::string>> SubjectFields(const SubjectDetails& d) {
    return {{"code", d.code},
            {"name", d.name},
            {"birth_date", d.birthDate},
            {"sex", std::string(SexText(d.sex))},
            {"dominant_hand", d.dominantHand},
            {"notes", d.notes}};
}

}  // namespace

bool CJournal::NeedsWritableFile() {
    return (m_db && m_syncer) || Fail("the journal is not open for writing");
}

bool CJournal::InTransaction(const std::function<bool()>& body, const char* what) {
    if (!NeedsWritableFile()) {
        return false;
    }
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        return Fail(what, rc);
    }
    m_error.clear();
    if (!body()) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return m_error.empty() ? Fail(what) : false;
    }
    rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        Fail(what, rc);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    m_syncer->Notify();
    return true;
}

bool CJournal::AddHistory(HistoryEntity entity, std::int64_t entityId, std::string_view field,
                          const std::optional<std::string>& oldValue,
                          const std::optional<std::string>& newValue) {
    CSqliteStatement st;
    int rc = st.Prepare(m_db,
                        "INSERT INTO history (at, user, entity, entity_id, field, old_value, "
                        "new_value) VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (rc == SQLITE_OK) {
        st.Bind(1, UtcIsoNow());
        st.Bind(2, m_user);
        st.Bind(3, HistoryEntityText(entity));
        st.Bind(4, entityId);
        st.Bind(5, field);
        st.Bind(6, oldValue);
        st.Bind(7, newValue);
        rc = st.Step();
    }
    return rc == SQLITE_DONE || Fail("cannot keep the edit history", rc);
}

bool CJournal::SetField(HistoryEntity entity, std::int64_t id, std::string_view column,
                        const std::string& oldValue, const std::string& newValue) {
    if (oldValue == newValue) {
        return true;
    }
    const std::string sql = std::string("UPDATE ") +
                            (entity == HistoryEntity::Subject ? "subjects" : "sessions") + " SET " +
                            std::string(column) + " = ? WHERE id = ?";
    CSqliteStatement st;
    int rc = st.Prepare(m_db, sql);
    if (rc == SQLITE_OK) {
        st.Bind(1, newValue);
        st.Bind(2, id);
        rc = st.Step();
    }
    if (rc != SQLITE_DONE) {
        return Fail("cannot save the edit in the journal", rc);
    }
    return AddHistory(entity, id, column, oldValue, newValue);
}

std::optional<SubjectRow> CJournal::ReadSubject(
    std::string_view where, const std::function<void(CSqliteStatement&)>& bind) {
    if (!m_db) {
        Fail("the journal is not open");
        return std::nullopt;
    }
    if (m_version < kFirstVersionWithSubjects) {
        return std::nullopt;
    }
    CSqliteStatement st;
    int rc = st.Prepare(m_db, std::string("SELECT ") + kSubjectColumns +
                                  " FROM subjects sub WHERE " + std::string(where));
    if (rc == SQLITE_OK) {
        bind(st);
        rc = st.Step();
        if (rc == SQLITE_ROW) {
            return ReadSubjectRow(st);
        }
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot read the journal", rc);
    }
    return std::nullopt;
}

std::optional<SubjectRow> CJournal::Subject(std::int64_t subjectId) {
    m_error.clear();
    std::optional<SubjectRow> row =
        ReadSubject("sub.id = ?", [&](CSqliteStatement& st) { st.Bind(1, subjectId); });
    if (!row && m_error.empty()) {
        Fail("there is no subject " + std::to_string(subjectId));
    }
    return row;
}

std::optional<SubjectRow> CJournal::SubjectByCode(const std::string& code) {
    m_error.clear();
    std::optional<SubjectRow> row =
        ReadSubject("sub.code = ?", [&](CSqliteStatement& st) { st.Bind(1, code); });
    if (!row && m_error.empty()) {
        Fail("there is no subject with the code " + code);
    }
    return row;
}

std::vector<SubjectRow> CJournal::ListSubjects(const std::string& search) {
    std::vector<SubjectRow> rows;
    if (!m_db) {
        Fail("the journal is not open");
        return rows;
    }
    m_error.clear();
    std::string sql;
    if (m_version >= kFirstVersionWithSubjects) {
        sql = std::string("SELECT ") + kSubjectColumns +
              " FROM subjects sub WHERE (?1 = '' OR instr(lower(sub.code), lower(?1)) > 0 OR "
              "instr(lower(sub.name), lower(?1)) > 0) ORDER BY sub.code";
    } else {
        // As the upgrade would make them: the hand of the code's latest session that had one.
        sql = std::string("SELECT 0, s.subject_id, '', '', '', ") +
              (m_version >= 2 ? "coalesce((SELECT o.dominant_hand FROM sessions o WHERE "
                                "o.subject_id = s.subject_id AND o.dominant_hand <> '' ORDER BY "
                                "o.started_at DESC, o.id DESC LIMIT 1), '')"
                              : "''") +
              ", '', count(*), max(s.started_at) FROM sessions s WHERE s.subject_id <> '' AND "
              "(?1 = '' OR instr(lower(s.subject_id), lower(?1)) > 0) "
              "GROUP BY s.subject_id ORDER BY s.subject_id";
    }
    CSqliteStatement st;
    int rc = st.Prepare(m_db, sql);
    if (rc == SQLITE_OK) {
        st.Bind(1, search);
        while ((rc = st.Step()) == SQLITE_ROW) {
            rows.push_back(ReadSubjectRow(st));
        }
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot read the journal", rc);
        rows.clear();
    }
    return rows;
}

std::int64_t CJournal::SubjectIdForCode(const std::string& code) {
    if (std::optional<SubjectRow> existing =
            ReadSubject("sub.code = ?", [&](CSqliteStatement& st) { st.Bind(1, code); })) {
        return existing->id;
    }
    if (!m_error.empty()) {
        return 0;
    }
    CSqliteStatement st;
    int rc = st.Prepare(m_db, "INSERT INTO subjects (code) VALUES (?)");
    if (rc == SQLITE_OK) {
        st.Bind(1, code);
        rc = st.Step();
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot add the subject " + code + " to the journal", rc);
        return 0;
    }
    const std::int64_t id = sqlite3_last_insert_rowid(m_db);
    return AddHistory(HistoryEntity::Subject, id, "code", std::nullopt, code) ? id : 0;
}

std::int64_t CJournal::CreateSubject(const SubjectDetails& details) {
    if (std::string problem = SubjectProblem(details); !problem.empty()) {
        Fail(problem);
        return 0;
    }
    std::int64_t id = 0;
    const bool ok = InTransaction(
        [&] {
            if (ReadSubject("sub.code = ?",
                            [&](CSqliteStatement& st) { st.Bind(1, details.code); })) {
                return Fail("the code " + details.code + " is already another subject's");
            }
            if (!m_error.empty()) {
                return false;
            }
            CSqliteStatement st;
            int rc = st.Prepare(m_db,
                                "INSERT INTO subjects (code, name, birth_date, sex, dominant_hand, "
                                "notes) VALUES (?, ?, ?, ?, ?, ?)");
            if (rc == SQLITE_OK) {
                const auto fields = SubjectFields(details);
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    st.Bind(static_cast<int>(i + 1), fields[i].second);
                }
                rc = st.Step();
            }
            if (rc != SQLITE_DONE) {
                return Fail("cannot add the subject to the journal", rc);
            }
            id = sqlite3_last_insert_rowid(m_db);
            for (const auto& [field, value] : SubjectFields(details)) {
                if ((!value.empty() || std::string_view(field) == "code") &&
                    !AddHistory(HistoryEntity::Subject, id, field, std::nullopt, value)) {
                    return false;
                }
            }
            return true;
        },
        "cannot add the subject to the journal");
    return ok ? id : 0;
}

bool CJournal::UpdateSubject(std::int64_t subjectId, const SubjectDetails& details) {
    if (std::string problem = SubjectProblem(details); !problem.empty()) {
        return Fail(problem);
    }
    return InTransaction(
        [&] {
            const std::optional<SubjectRow> current = Subject(subjectId);
            if (!current) {
                return false;
            }
            if (details.code != current->details.code) {
                if (ReadSubject("sub.code = ?",
                                [&](CSqliteStatement& st) { st.Bind(1, details.code); })) {
                    return Fail("the code " + details.code + " is already another subject's");
                }
                if (!m_error.empty()) {
                    return false;
                }
            }
            const auto before = SubjectFields(current->details);
            const auto after = SubjectFields(details);
            for (std::size_t i = 0; i < before.size(); ++i) {
                if (!SetField(HistoryEntity::Subject, subjectId, before[i].first, before[i].second,
                              after[i].second)) {
                    return false;
                }
            }
            return true;
        },
        "cannot save the subject in the journal");
}

bool CJournal::SetSessionSubjectWithin(const SessionRow& session, const std::string& code,
                                       bool takeSubjectHand) {
    const std::string newCode = IsBlank(code) ? std::string() : code;
    if (newCode == session.details.subjectId) {
        return true;
    }
    std::int64_t subjectId = 0;
    if (!newCode.empty() && (subjectId = SubjectIdForCode(newCode)) == 0) {
        return false;
    }
    CSqliteStatement st;
    int rc = st.Prepare(m_db, "UPDATE sessions SET subject = ?, subject_id = ? WHERE id = ?");
    if (rc == SQLITE_OK) {
        if (subjectId != 0) {
            st.Bind(1, subjectId);
        } else {
            st.BindNull(1);
        }
        st.Bind(2, newCode);
        st.Bind(3, session.id);
        rc = st.Step();
    }
    if (rc != SQLITE_DONE) {
        return Fail("cannot save the session's subject in the journal", rc);
    }
    if (!AddHistory(HistoryEntity::Session, session.id, "subject", session.details.subjectId,
                    newCode)) {
        return false;
    }
    if (!takeSubjectHand || subjectId == 0) {
        return true;
    }
    const std::optional<SubjectRow> subject = Subject(subjectId);
    if (!subject) {
        return false;
    }
    return subject->details.dominantHand.empty() ||
           SetField(HistoryEntity::Session, session.id, "dominant_hand",
                    session.details.dominantHand, subject->details.dominantHand);
}

bool CJournal::UpdateSessionDetails(std::int64_t sessionId, const SessionDetails& details) {
    if (std::string problem = HandProblem(details.dominantHand); !problem.empty()) {
        return Fail(problem);
    }
    return InTransaction(
        [&] {
            std::optional<SessionRow> session = Session(sessionId);
            if (!session) {
                return false;
            }
            const bool handEdited = details.dominantHand != session->details.dominantHand;
            if (details.subjectId != session->details.subjectId) {
                if (!SetSessionSubjectWithin(*session, details.subjectId, !handEdited) ||
                    !(session = Session(sessionId))) {
                    return false;
                }
            }
            const SessionDetails& before = session->details;
            return (!handEdited || SetField(HistoryEntity::Session, sessionId, "dominant_hand",
                                            before.dominantHand, details.dominantHand)) &&
                   SetField(HistoryEntity::Session, sessionId, "operator", before.operatorName,
                            details.operatorName) &&
                   SetField(HistoryEntity::Session, sessionId, "notes", before.notes,
                            details.notes);
        },
        "cannot update the session in the journal");
}

bool CJournal::SetSessionSubject(std::int64_t sessionId, const std::string& code) {
    return InTransaction(
        [&] {
            const std::optional<SessionRow> session = Session(sessionId);
            return session && SetSessionSubjectWithin(*session, code, true);
        },
        "cannot save the session's subject in the journal");
}

bool CJournal::SetSessionProtocol(std::int64_t sessionId, std::string_view protocol) {
    if (protocol != "mean3" && protocol != "best") {
        return Fail("the figure per hand is mean3 or best, not '" + std::string(protocol) + "'");
    }
    return InTransaction(
        [&] {
            const std::optional<SessionRow> session = Session(sessionId);
            return session && SetField(HistoryEntity::Session, sessionId, "protocol",
                                       session->protocol, std::string(protocol));
        },
        "cannot save the session's protocol in the journal");
}

std::int64_t CJournal::ImportNormTable(const NormTable& table) {
    if (IsBlank(table.source)) {
        Fail("a normative table needs its source");
        return 0;
    }
    if (const std::vector<std::string> problems = NormRowProblems(table.rows); !problems.empty()) {
        Fail(problems.front());
        return 0;
    }
    std::int64_t id = 0;
    const bool ok = InTransaction(
        [&] {
            const std::optional<NormTable> previous = CurrentNormTable();
            if (!m_error.empty()) {
                return false;
            }
            CSqliteStatement st;
            int rc = st.Prepare(m_db,
                                "INSERT INTO norm_tables (source, file_name, imported_at, "
                                "imported_by) VALUES (?, ?, ?, ?)");
            if (rc == SQLITE_OK) {
                st.Bind(1, table.source);
                st.Bind(2, table.fileName);
                st.Bind(3, UtcIsoNow());
                st.Bind(4, m_user);
                rc = st.Step();
            }
            if (rc != SQLITE_DONE) {
                return Fail("cannot add the normative table to the journal", rc);
            }
            id = sqlite3_last_insert_rowid(m_db);
            rc = st.Prepare(m_db,
                            "INSERT INTO norm_rows (table_id, line, sex, age_from, age_to, hand, "
                            "mean_kg, sd_kg) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            for (std::size_t i = 0; rc == SQLITE_OK && i < table.rows.size(); ++i) {
                const NormRow& r = table.rows[i];
                st.Reset();
                st.Bind(1, id);
                st.Bind(2, r.line);
                st.Bind(3, SexText(r.sex));
                st.Bind(4, r.ageFrom);
                st.Bind(5, r.ageTo);
                st.Bind(6, NormHandText(r.hand));
                st.Bind(7, r.meanKg);
                st.Bind(8, r.sdKg);
                rc = st.Step();
                if (rc == SQLITE_DONE) {
                    rc = SQLITE_OK;
                }
            }
            if (rc != SQLITE_OK) {
                return Fail("cannot add the normative table to the journal", rc);
            }
            std::string now = table.source + " (" + std::to_string(table.rows.size()) +
                              (table.rows.size() == 1 ? " row" : " rows");
            if (!table.fileName.empty()) {
                now += " from " + table.fileName;
            }
            now += ")";
            return AddHistory(HistoryEntity::NormTable, id, "table",
                              previous ? std::optional(previous->source) : std::nullopt, now);
        },
        "cannot add the normative table to the journal");
    return ok ? id : 0;
}

std::optional<NormTable> CJournal::CurrentNormTable() {
    if (!m_db) {
        Fail("the journal is not open");
        return std::nullopt;
    }
    m_error.clear();
    if (m_version < kFirstVersionWithSubjects) {
        return std::nullopt;
    }
    CSqliteStatement st;
    int rc = st.Prepare(m_db,
                        "SELECT id, source, file_name, imported_at, imported_by FROM norm_tables "
                        "ORDER BY id DESC LIMIT 1");
    if (rc == SQLITE_OK && (rc = st.Step()) == SQLITE_DONE) {
        return std::nullopt;
    }
    if (rc != SQLITE_ROW) {
        Fail("cannot read the journal", rc);
        return std::nullopt;
    }
    NormTable table;
    table.id = st.Int(0);
    table.source = st.Text(1);
    table.fileName = st.Text(2);
    table.importedAt = st.Text(3);
    table.importedBy = st.Text(4);
    rc = st.Prepare(m_db,
                    "SELECT line, sex, age_from, age_to, hand, mean_kg, sd_kg FROM norm_rows "
                    "WHERE table_id = ? ORDER BY line");
    if (rc == SQLITE_OK) {
        st.Bind(1, table.id);
        while ((rc = st.Step()) == SQLITE_ROW) {
            NormRow row;
            row.line = static_cast<int>(st.Int(0));
            row.sex = SexFromText(st.Text(1)).value_or(Sex::Female);
            row.ageFrom = static_cast<int>(st.Int(2));
            row.ageTo = static_cast<int>(st.Int(3));
            row.hand = NormHandFromText(st.Text(4)).value_or(NormHand::Either);
            row.meanKg = st.Real(5);
            row.sdKg = st.Real(6);
            table.rows.push_back(row);
        }
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot read the journal", rc);
        return std::nullopt;
    }
    return table;
}

std::vector<HistoryRow> CJournal::History(HistoryEntity entity, std::int64_t entityId) {
    std::vector<HistoryRow> rows;
    if (!m_db) {
        Fail("the journal is not open");
        return rows;
    }
    m_error.clear();
    if (m_version < kFirstVersionWithSubjects) {
        return rows;
    }
    CSqliteStatement st;
    int rc = st.Prepare(m_db,
                        "SELECT id, at, user, field, old_value, new_value FROM history "
                        "WHERE entity = ? AND entity_id = ? ORDER BY id");
    if (rc == SQLITE_OK) {
        st.Bind(1, HistoryEntityText(entity));
        st.Bind(2, entityId);
        while ((rc = st.Step()) == SQLITE_ROW) {
            HistoryRow row;
            row.id = st.Int(0);
            row.at = st.Text(1);
            row.user = st.Text(2);
            row.entity = entity;
            row.entityId = entityId;
            row.field = st.Text(3);
            row.oldValue = st.OptionalText(4);
            row.newValue = st.OptionalText(5);
            rows.push_back(std::move(row));
        }
    }
    if (rc != SQLITE_DONE) {
        Fail("cannot read the journal", rc);
        rows.clear();
    }
    return rows;
}

}  // namespace veltro
