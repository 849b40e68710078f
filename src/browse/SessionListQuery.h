#pragma once
// The sessions window's list: sessions filtered and sorted in SQL and read a page at a time
// after the last row shown, so a list of years of sessions costs what one screenful costs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/JournalTypes.h"

namespace veltro {

class CJournal;

enum class SessionSort { Started, Port, Subject, Trials, Ended };

struct SessionListQuery {
    std::string subjectContains;  // part of the subject, ASCII letters in any case; empty: any
    std::string fromUtc;          // started at or after this UTC time; empty: open
    std::string toUtc;            // started before this UTC time; empty: open
    SessionSort sort = SessionSort::Started;
    bool descending = true;

    bool operator==(const SessionListQuery&) const = default;
};

class CSessionListQuery {
public:
    // fewMatches: up to how many sessions matching the subject's part are ordered rather than
    // found along the list's order.
    explicit CSessionListQuery(SessionListQuery query, int fewMatches = kFewMatches)
        : m_query(std::move(query)), m_fewMatches(fewMatches) {}

    // Up to limit rows that follow after in the list's order (from the start when after is
    // null). False when the journal could not be read; its LastError() says why.
    bool ReadPage(CJournal& journal, const SessionRow* after, int limit,
                  std::vector<SessionRow>& rows) const;

    // The page's query: ?1 the subject's part, ?2 and ?3 the times, ?4 the row count, then
    // the sort key of the row after which the page starts (none for the first page).
    // throughSubjects: the sessions of the matching subjects are found through the subjects'
    // index and then ordered, rather than found by walking the list's order.
    std::string Sql(int schemaVersion, bool first, bool throughSubjects) const;
    // How many sessions match the subject's part, up to one more than fewMatches: ?1 as above.
    std::string MatchCountSql() const;
    static constexpr int kFewMatches = 2000;

    const SessionListQuery& Query() const { return m_query; }

private:
    bool ThroughSubjects(CJournal& journal) const;

    SessionListQuery m_query;
    int m_fewMatches;
    // When few sessions match, ordering them is quickest; when many do, a page's worth turns up
    // soonest along the list's order. Decided at the first page; one thread reads a query.
    mutable std::optional<bool> m_throughSubjects;
};

}  // namespace veltro
