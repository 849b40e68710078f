#include "journal/JournalPages.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <limits>

#include "journal/Journal.h"
#include "journal/JournalRows.h"

namespace veltro {

namespace {

// Parameters of a page's query.
enum SessionParameter { kSubject = 1, kSince, kUntil, kAfterStarted, kAfterId, kLimit };

std::string FilterWhere(const SessionFilter& filter, int schemaVersion) {
    std::string where;
    if (!filter.includeSimulated && schemaVersion >= 3) {
        where += " AND " + SimulatedColumn(schemaVersion) + " = 0";
    }
    if (!filter.subjectId.empty()) {
        where += " AND s.subject_id = ?1";
    }
    if (!filter.since.empty()) {
        where += " AND s.started_at >= ?2";
    }
    if (!filter.until.empty()) {
        where += " AND s.started_at < ?3";
    }
    return where;
}

void BindFilter(CSqliteStatement& st, const SessionFilter& filter) {
    if (!filter.subjectId.empty()) {
        st.Bind(kSubject, filter.subjectId);
    }
    if (!filter.since.empty()) {
        st.Bind(kSince, filter.since);
    }
    if (!filter.until.empty()) {
        st.Bind(kUntil, UntilBound(filter.until));
    }
}

}  // namespace

std::string UntilBound(const std::string& until) {
    int year = 0;
    int month = 0;
    int day = 0;
    char rest = 0;
    if (until.size() != 10 ||
        std::sscanf(until.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &rest) != 3) {
        return until;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day + 1;
    const std::time_t next = timegm(&tm);
    gmtime_r(&next, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
    return text;
}

CSessionPages::CSessionPages(CJournal& journal, const SessionFilter& filter, int pageSize)
    : m_journal(journal), m_filter(filter), m_pageSize(pageSize) {}

std::string CSessionPages::Sql(const SessionFilter& filter, int schemaVersion) {
    return "SELECT " + SessionSelectList(schemaVersion) +
           " FROM sessions s WHERE (s.started_at, s.id) > (?4, ?5)" +
           FilterWhere(filter, schemaVersion) + " ORDER BY s.started_at, s.id LIMIT ?6";
}

std::string CSessionPages::CountSimulatedSql(const SessionFilter& filter, int schemaVersion) {
    SessionFilter all = filter;
    all.includeSimulated = true;
    return "SELECT count(*) FROM sessions s WHERE s.simulated = 1" +
           FilterWhere(all, schemaVersion);
}

std::optional<std::int64_t> CSessionPages::CountSimulated(CJournal& journal,
                                                          const SessionFilter& filter) {
    if (journal.SchemaVersion() < 3) {
        return 0;  // older files hold none
    }
    CSqliteStatement count;
    if (!journal.Prepare(CountSimulatedSql(filter, journal.SchemaVersion()), count)) {
        return std::nullopt;
    }
    BindFilter(count, filter);
    const int rc = count.Step();
    if (rc != SQLITE_ROW) {
        journal.ReadFailed(rc);
        return std::nullopt;
    }
    return count.Int(0);
}

bool CSessionPages::Start() {
    m_started = true;
    if (!m_journal.Prepare(Sql(m_filter, m_journal.SchemaVersion()), m_page)) {
        return false;
    }
    if (m_filter.limit <= 0) {
        return true;
    }
    // The newest N: the list starts at the Nth newest, or at the oldest when there are fewer.
    CSqliteStatement first;
    if (!m_journal.Prepare("SELECT s.started_at, s.id FROM sessions s WHERE 1" +
                               FilterWhere(m_filter, m_journal.SchemaVersion()) +
                               " ORDER BY s.started_at DESC, s.id DESC LIMIT 1 OFFSET ?6 - 1",
                           first)) {
        return false;
    }
    BindFilter(first, m_filter);
    first.Bind(kLimit, m_filter.limit);
    const int rc = first.Step();
    if (rc == SQLITE_ROW) {
        m_afterStarted = first.Text(0);
        m_afterId = first.Int(1) - 1;  // ids are whole numbers: just before it
    } else if (rc != SQLITE_DONE) {
        return m_journal.ReadFailed(rc);
    }
    return true;
}

bool CSessionPages::Next(std::vector<SessionRow>& page) {
    page.clear();
    if (m_done || m_failed) {
        return false;
    }
    if (!m_started && !Start()) {
        m_failed = true;
        return false;
    }
    m_page.Reset();
    BindFilter(m_page, m_filter);
    m_page.Bind(kAfterStarted, m_afterStarted);
    m_page.Bind(kAfterId, m_afterId);
    m_page.Bind(kLimit, m_pageSize);
    int rc = SQLITE_OK;
    while ((rc = m_page.Step()) == SQLITE_ROW) {
        page.push_back(ReadSessionRow(m_page));
    }
    m_page.Reset();  // ends the read transaction
    if (rc != SQLITE_DONE) {
        m_failed = true;
        page.clear();
        return m_journal.ReadFailed(rc);
    }
    if (static_cast<int>(page.size()) < m_pageSize) {
        m_done = true;
    }
    if (page.empty()) {
        return false;
    }
    m_afterStarted = page.back().startedAt;
    m_afterId = page.back().id;
    return true;
}

CRecordPages::CRecordPages(CJournal& journal, std::int64_t sessionId, int pageSize)
    : m_journal(journal),
      m_sessionId(sessionId),
      m_pageSize(pageSize),
      m_afterSequence(std::numeric_limits<std::int64_t>::min()) {}

std::string CRecordPages::Sql() {
    return std::string("SELECT ") + RecordSelectList() +
           " FROM records r WHERE r.session_id = ?1 AND r.sequence > ?2 ORDER BY r.sequence"
           " LIMIT ?3";
}

bool CRecordPages::Next(std::vector<RecordRow>& page) {
    page.clear();
    if (m_done || m_failed) {
        return false;
    }
    if (!m_page.IsPrepared() && !m_journal.Prepare(Sql(), m_page)) {
        m_failed = true;
        return false;
    }
    m_page.Reset();
    m_page.Bind(1, m_sessionId);
    m_page.Bind(2, m_afterSequence);
    m_page.Bind(3, m_pageSize);
    int rc = SQLITE_OK;
    while ((rc = m_page.Step()) == SQLITE_ROW) {
        page.push_back(ReadRecordRow(m_page));
    }
    m_page.Reset();
    if (rc != SQLITE_DONE) {
        m_failed = true;
        page.clear();
        return m_journal.ReadFailed(rc);
    }
    if (static_cast<int>(page.size()) < m_pageSize) {
        m_done = true;
    }
    if (page.empty()) {
        return false;
    }
    m_afterSequence = page.back().sequence;
    return true;
}

}  // namespace veltro
