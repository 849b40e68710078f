// The sessions window's list read a page at a time in SQL against the same journal read whole
// and sorted and filtered here: every order, direction, filter and page size gives the same
// rows, ties and page boundaries included.

#include "browse/SessionListQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include "VariedJournal.h"

namespace veltro {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// What the list is sorted by, as the window shows it.
std::tuple<std::string, std::int64_t> SortValue(const SessionRow& s, SessionSort sort) {
    switch (sort) {
        case SessionSort::Started:
            return {"", 0};
        case SessionSort::Port:
            return {s.comName + '\x01' + s.devicePath, 0};
        case SessionSort::Subject:
            return {s.details.subjectId, 0};
        case SessionSort::Trials:
            return {"", s.trialCount};
        case SessionSort::Ended:
            return {s.ended ? std::string(SessionEndText(*s.ended)) : "running", 0};
    }
    return {};
}

std::vector<std::int64_t> Expected(const std::vector<SessionRow>& all, const SessionListQuery& q) {
    std::vector<SessionRow> rows;
    for (const SessionRow& s : all) {
        if (!q.subjectContains.empty() &&
            Lower(s.details.subjectId).find(Lower(q.subjectContains)) == std::string::npos) {
            continue;
        }
        if ((!q.fromUtc.empty() && s.startedAt < q.fromUtc) ||
            (!q.toUtc.empty() && s.startedAt >= q.toUtc)) {
            continue;
        }
        rows.push_back(s);
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const SessionRow& a, const SessionRow& b) {
        const auto ka = std::tuple_cat(SortValue(a, q.sort), std::tuple(a.startedAt, a.id));
        const auto kb = std::tuple_cat(SortValue(b, q.sort), std::tuple(b.startedAt, b.id));
        return q.descending ? kb < ka : ka < kb;
    });
    std::vector<std::int64_t> ids;
    for (const SessionRow& s : rows) {
        ids.push_back(s.id);
    }
    return ids;
}

std::vector<std::int64_t> Paged(CJournal& journal, const CSessionListQuery& query, int pageSize) {
    std::vector<std::int64_t> ids;
    std::vector<SessionRow> page;
    std::optional<SessionRow> last;
    for (int pages = 0; pages < 1000; ++pages) {
        EXPECT_TRUE(query.ReadPage(journal, last ? &*last : nullptr, pageSize, page))
            << journal.LastError();
        for (const SessionRow& s : page) {
            ids.push_back(s.id);
        }
        if (static_cast<int>(page.size()) < pageSize) {
            break;
        }
        last = page.back();
    }
    return ids;
}

TEST(SessionListQuery, pagesInEveryOrderAndFilterAreTheWholeListSortedAndFiltered) {
    test::CVariedJournal varied;
    CJournal& journal = varied.Journal();
    const std::vector<SessionRow> all = journal.ListSessions();
    ASSERT_EQ(all.size(), varied.Ids().size());

    const struct {
        const char* name;
        std::string subject;
        std::string from;
        std::string to;
    } filters[] = {
        {"everything", "", "", ""},
        {"part of a subject, any case", "s-1", "", ""},
        {"a subject with a comma and quotes", "\"b\"", "", ""},
        {"no subject matches", "nobody", "", ""},
        {"from a time", "", "2026-05-11T09:00:00.000Z", ""},
        {"before a time", "", "", "2026-05-11T09:03:00.000Z"},
        {"subject and times", "S", "2026-05-10T09:05:00.000Z", "2026-05-12T00:00:00.000Z"},
    };
    for (const auto& filter : filters) {
        for (const SessionSort sort :
             {SessionSort::Started, SessionSort::Port, SessionSort::Subject, SessionSort::Trials,
              SessionSort::Ended}) {
            for (const bool descending : {false, true}) {
                SessionListQuery q;
                q.subjectContains = filter.subject;
                q.fromUtc = filter.from;
                q.toUtc = filter.to;
                q.sort = sort;
                q.descending = descending;
                const std::vector<std::int64_t> expected = Expected(all, q);
                // Few matches are ordered, many are found along the list's order: both ways.
                for (const int fewMatches : {CSessionListQuery::kFewMatches, 0}) {
                    for (const int pageSize : {1, 2, 5, 1000}) {
                        SCOPED_TRACE(std::string(filter.name) + ", sort " +
                                     std::to_string(static_cast<int>(sort)) +
                                     (descending ? " descending" : " ascending") + ", pages of " +
                                     std::to_string(pageSize) +
                                     (fewMatches == 0 ? ", along the order" : ""));
                        EXPECT_EQ(Paged(journal, CSessionListQuery(q, fewMatches), pageSize),
                                  expected);
                    }
                }
            }
        }
    }
}

TEST(SessionListQuery, aJournalThatCannotBeReadFailsAndSaysWhy) {
    CJournal closed;
    std::vector<SessionRow> rows;
    EXPECT_FALSE(CSessionListQuery({}).ReadPage(closed, nullptr, 10, rows));
    EXPECT_FALSE(closed.LastError().empty());
    EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace veltro
