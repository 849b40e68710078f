#pragma once
// Long reads a page at a time. Each page is read in a read transaction of its own that has
// ended before the page is handed out, so a reader of a big journal holds neither more than a
// page in memory nor the write-ahead log back for longer than one page takes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/JournalTypes.h"
#include "journal/SqliteStatement.h"

namespace veltro {

class CJournal;

// The sessions a filter matches, oldest first; with a limit, the newest that many.
class CSessionPages {
public:
    CSessionPages(CJournal& journal, const SessionFilter& filter, int pageSize = 256);

    // The next page; false at the end, or on failure with the reason in the journal's
    // LastError() and Failed() set.
    bool Next(std::vector<SessionRow>& page);
    bool Failed() const { return m_failed; }

    // The query a page is read with, for a look at its plan; ?-parameters as Next binds them.
    static std::string Sql(const SessionFilter& filter, int schemaVersion);

    // How many of the sessions the filter matches were recorded from a simulated device,
    // whatever its includeSimulated; none when the journal could not be read.
    static std::optional<std::int64_t> CountSimulated(CJournal& journal,
                                                      const SessionFilter& filter);
    static std::string CountSimulatedSql(const SessionFilter& filter, int schemaVersion);

private:
    bool Start();

    CJournal& m_journal;
    SessionFilter m_filter;
    int m_pageSize;
    CSqliteStatement m_page;
    bool m_started = false;
    bool m_done = false;
    bool m_failed = false;
    // The last session read: the next page starts after it.
    std::string m_afterStarted;
    std::int64_t m_afterId = 0;
    bool m_inclusive = false;  // the first page of a limited list starts at its first session
};

// One session's records in their order.
class CRecordPages {
public:
    CRecordPages(CJournal& journal, std::int64_t sessionId, int pageSize = 1024);

    bool Next(std::vector<RecordRow>& page);
    bool Failed() const { return m_failed; }

    static std::string Sql();

private:
    CJournal& m_journal;
    std::int64_t m_sessionId;
    int m_pageSize;
    CSqliteStatement m_page;
    std::int64_t m_afterSequence;
    bool m_done = false;
    bool m_failed = false;
};

// "2026-12-01" -> "2026-12-02": the end of a bare date given as "until"; other text unchanged.
std::string UntilBound(const std::string& until);

}  // namespace veltro
