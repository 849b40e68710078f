#include "browse/SessionListQuery.h"

#include <sqlite3.h>

#include <cctype>

#include "journal/Journal.h"
#include "journal/JournalRows.h"
#include "journal/SqliteStatement.h"

namespace veltro {

namespace {

enum Parameter { kSubjectPart = 1, kFrom, kTo, kLimit, kFirstKey };

// What the list is ordered by, most significant first; the start time and the id make every
// order total, so a page can start exactly after the last row shown.
std::vector<std::string> SortKey(SessionSort sort, int schemaVersion) {
    std::vector<std::string> key;
    switch (sort) {
        case SessionSort::Started:
            break;
        case SessionSort::Port:
            key = {"s.com_name", "s.device_path"};
            break;
        case SessionSort::Subject:
            key = {"s.subject_id"};
            break;
        case SessionSort::Trials:
            key = {schemaVersion >= 4 ? "s.trial_count"
                                      : "(SELECT count(*) FROM records r WHERE r.session_id = s.id"
                                        " AND r.kind = 'trial')"};
            break;
        case SessionSort::Ended:
            key = {"coalesce(s.end_reason, 'running')"};
            break;
    }
    key.emplace_back("s.started_at");
    key.emplace_back("s.id");
    return key;
}

void BindKey(CSqliteStatement& st, SessionSort sort, const SessionRow& after) {
    int at = kFirstKey;
    switch (sort) {
        case SessionSort::Started:
            break;
        case SessionSort::Port:
            st.Bind(at++, after.comName);
            st.Bind(at++, after.devicePath);
            break;
        case SessionSort::Subject:
            st.Bind(at++, after.details.subjectId);
            break;
        case SessionSort::Trials:
            st.Bind(at++, after.trialCount);
            break;
        case SessionSort::Ended:
            st.Bind(at++, after.ended ? SessionEndText(*after.ended) : std::string_view("running"));
            break;
    }
    st.Bind(at++, after.startedAt);
    st.Bind(at, after.id);
}

std::string AsciiLower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

std::string CSessionListQuery::MatchCountSql() const {
    return "SELECT count(*) FROM (SELECT 1 FROM sessions s WHERE instr(lower(s.subject_id), ?1) > 0"
           " LIMIT " +
           std::to_string(m_fewMatches + 1) + ")";
}

bool CSessionListQuery::ThroughSubjects(CJournal& journal) const {
    if (m_query.subjectContains.empty()) {
        return false;
    }
    if (!m_throughSubjects) {
        CSqliteStatement count;
        if (!journal.Prepare(MatchCountSql(), count)) {
            return false;
        }
        count.Bind(kSubjectPart, AsciiLower(m_query.subjectContains));
        if (count.Step() != SQLITE_ROW) {
            return false;
        }
        m_throughSubjects = count.Int(0) <= m_fewMatches;
    }
    return *m_throughSubjects;
}

std::string CSessionListQuery::Sql(int schemaVersion, bool first, bool throughSubjects) const {
    const std::vector<std::string> key = SortKey(m_query.sort, schemaVersion);
    std::string where;
    const auto add = [&](const std::string& condition) {
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
    };
    if (!m_query.subjectContains.empty()) {
        add(throughSubjects ? "s.subject_id IN (SELECT subject_id FROM sessions"
                              " WHERE instr(lower(subject_id), ?1) > 0)"
                            : "instr(lower(s.subject_id), ?1) > 0");
    }
    if (!m_query.fromUtc.empty()) {
        add("s.started_at >= ?2");
    }
    if (!m_query.toUtc.empty()) {
        add("s.started_at < ?3");
    }
    std::string order;
    if (!first) {
        std::string columns;
        std::string values;
        for (std::size_t i = 0; i < key.size(); ++i) {
            columns += (i ? ", " : "") + key[i];
            values += (i ? ", ?" : "?") + std::to_string(kFirstKey + static_cast<int>(i));
        }
        add("(" + columns + ") " + (m_query.descending ? "<" : ">") + " (" + values + ")");
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        order += (i ? ", " : "") + key[i] + (m_query.descending ? " DESC" : "");
    }
    return "SELECT " + SessionSelectList(schemaVersion) + " FROM sessions s" + where +
           " ORDER BY " + order + " LIMIT ?4";
}

bool CSessionListQuery::ReadPage(CJournal& journal, const SessionRow* after, int limit,
                                 std::vector<SessionRow>& rows) const {
    rows.clear();
    CSqliteStatement st;
    if (!journal.Prepare(Sql(journal.SchemaVersion(), after == nullptr, ThroughSubjects(journal)),
                         st)) {
        return false;
    }
    if (!m_query.subjectContains.empty()) {
        st.Bind(kSubjectPart, AsciiLower(m_query.subjectContains));
    }
    if (!m_query.fromUtc.empty()) {
        st.Bind(kFrom, m_query.fromUtc);
    }
    if (!m_query.toUtc.empty()) {
        st.Bind(kTo, m_query.toUtc);
    }
    st.Bind(kLimit, limit);
    if (after != nullptr) {
        BindKey(st, m_query.sort, *after);
    }
    int rc = SQLITE_OK;
    while ((rc = st.Step()) == SQLITE_ROW) {
        rows.push_back(ReadSessionRow(st));
    }
    if (rc != SQLITE_DONE) {
        rows.clear();
        return journal.ReadFailed(rc);
    }
    return true;
}

}  // namespace veltro
