#include "browse/SubjectTrend.h"

#include <sqlite3.h>

#include "analysis/JournalRecords.h"
#include "analysis/SessionFigures.h"
#include "journal/Journal.h"
#include "journal/JournalRows.h"
#include "journal/SqliteStatement.h"

namespace veltro {

namespace {

TrendSession Reduce(std::int64_t id, std::string startedAt, const std::vector<TrialRecord>& records,
                    ForceUnit unit) {
    const SessionFigures f = ComputeSessionFigures(records, std::nullopt);
    TrendSession point;
    point.sessionId = id;
    point.startedAt = std::move(startedAt);
    if (f.left) {
        point.left = ConvertForce(f.left->mean, f.unit, unit);
    }
    if (f.right) {
        point.right = ConvertForce(f.right->mean, f.unit, unit);
    }
    return point;
}

}  // namespace

namespace {

// The subject's sessions of real devices.
std::string OfSubject(int schemaVersion) {
    return "s.subject_id = ?1 AND " + SimulatedColumn(schemaVersion) + " = 0";
}

}  // namespace

std::string CSubjectTrendQuery::Sql(int schemaVersion) {
    return std::string("SELECT s.id, s.started_at, ") + RecordSelectList() +
           " FROM sessions s JOIN records r ON r.session_id = s.id WHERE " +
           OfSubject(schemaVersion) + " ORDER BY s.started_at, s.id, r.sequence";
}

std::optional<std::vector<TrendSession>> CSubjectTrendQuery::Read(CJournal& journal,
                                                                  const std::string& subjectId,
                                                                  ForceUnit unit) {
    CSqliteStatement st;
    if (!journal.Prepare(Sql(journal.SchemaVersion()), st)) {
        return std::nullopt;
    }
    st.Bind(1, subjectId);
    std::vector<TrendSession> points;
    std::int64_t session = 0;
    std::string startedAt;
    std::vector<TrialRecord> records;
    int rc = SQLITE_OK;
    while ((rc = st.Step()) == SQLITE_ROW) {
        const std::int64_t id = st.Int(0);
        if (id != session && !records.empty()) {
            points.push_back(Reduce(session, std::move(startedAt), records, unit));
            records.clear();
        }
        if (id != session) {
            session = id;
            startedAt = st.Text(1);
        }
        records.push_back(ToTrialRecord(ReadRecordRow(st, 2)));
    }
    if (rc != SQLITE_DONE) {
        journal.ReadFailed(rc);
        return std::nullopt;
    }
    if (!records.empty()) {
        points.push_back(Reduce(session, std::move(startedAt), records, unit));
    }
    return points;
}

std::string CSubjectSessionsQuery::Sql(int schemaVersion) {
    return "SELECT s.id FROM sessions s WHERE " + OfSubject(schemaVersion) +
           " ORDER BY s.started_at, s.id";
}

std::optional<std::vector<std::int64_t>> CSubjectSessionsQuery::Read(CJournal& journal,
                                                                     const std::string& subjectId) {
    CSqliteStatement st;
    if (!journal.Prepare(Sql(journal.SchemaVersion()), st)) {
        return std::nullopt;
    }
    st.Bind(1, subjectId);
    std::vector<std::int64_t> ids;
    int rc = SQLITE_OK;
    while ((rc = st.Step()) == SQLITE_ROW) {
        ids.push_back(st.Int(0));
    }
    if (rc != SQLITE_DONE) {
        journal.ReadFailed(rc);
        return std::nullopt;
    }
    return ids;
}

}  // namespace veltro
