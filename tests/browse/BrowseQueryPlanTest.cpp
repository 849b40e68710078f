// Every query the sessions window and the export read a big journal with, through SQLite's own
// plan: none may read all of records, nor all of sessions where an index could find the rows.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>
#include <string>
#include <vector>

#include "VariedJournal.h"
#include "browse/SessionContent.h"
#include "browse/SessionListQuery.h"
#include "browse/SubjectTrend.h"
#include "journal/JournalPages.h"

namespace veltro {
namespace {

// The plan's lines, as EXPLAIN QUERY PLAN gives them.
std::vector<std::string> Plan(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> lines;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    const std::string explain = "EXPLAIN QUERY PLAN " + sql;
    EXPECT_EQ(sqlite3_prepare_v2(db, explain.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db) << "\n"
        << sql;
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
        lines.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return lines;
}

// "SCAN s": every row of the table read, without an index to go by. For records, a walk along
// any index is as bad: no query here may read every record.
bool ScansWhole(const std::vector<std::string>& plan, const char* table) {
    const std::string alias(1, table[0]);
    const std::regex whole(std::string("^SCAN (") + table + "|" + alias + ")" +
                           (alias == "r" ? "( .*)?$" : "$"));
    for (const std::string& line : plan) {
        if (std::regex_match(line, whole)) {
            return true;
        }
    }
    return false;
}

std::string Lines(const std::vector<std::string>& plan) {
    std::string text;
    for (const std::string& line : plan) {
        text += "\n  " + line;
    }
    return text;
}

struct Query {
    std::string name;
    std::string sql;
    // Sorting by a column no index holds reads every session; such an index would be written
    // at every record's commit (the trial count) or serves only a rarely chosen order.
    bool readsEverySession = false;
};

std::vector<Query> Queries(int version) {
    std::vector<Query> queries = {
        {"unfinished sessions at every opening", CJournal::UnfinishedSessionsSql()},
        {"a session's records, a page", CRecordPages::Sql()},
        {"the session before on the device", CSessionContentQuery::PreviousOnDeviceSql()},
        {"its records left unacknowledged", CSessionContentQuery::UnacknowledgedSql()},
        {"a subject over time", CSubjectTrendQuery::Sql(version)},
        {"a subject's sessions for export", CSubjectSessionsQuery::Sql(version)},
        {"how many sessions a subject's part matches", CSessionListQuery({}).MatchCountSql()},
    };
    const struct {
        const char* name;
        SessionFilter filter;
    } exportFilters[] = {
        {"every session", {}},
        {"a subject", {"S-1", "", "", 0}},
        {"since", {"", "2026-05-11", "", 0}},
        {"until", {"", "", "2026-05-11", 0}},
        {"since and until", {"", "2026-05-10", "2026-05-11", 0}},
        {"the newest", {"", "", "", 5}},
        {"real devices only", {"", "2026-05-11", "", 0, false}},
    };
    for (const auto& [name, filter] : exportFilters) {
        queries.push_back({std::string("export, ") + name, CSessionPages::Sql(filter, version)});
        queries.push_back({std::string("simulated sessions left out, ") + name,
                           CSessionPages::CountSimulatedSql(filter, version)});
    }
    const struct {
        const char* name;
        SessionSort sort;
        bool everySession;
    } sorts[] = {
        {"started", SessionSort::Started, false}, {"subject", SessionSort::Subject, false},
        {"port", SessionSort::Port, true},        {"trials", SessionSort::Trials, true},
        {"ended", SessionSort::Ended, true},
    };
    const struct {
        const char* name;
        std::string subject;
        std::string from;
        std::string to;
    } filters[] = {
        {"no filter", "", "", ""},
        {"a subject's part", "s-1", "", ""},
        {"from a day", "", "2026-05-11T00:00:00.000Z", ""},
        {"a day", "", "2026-05-11T00:00:00.000Z", "2026-05-12T00:00:00.000Z"},
    };
    for (const auto& sort : sorts) {
        for (const auto& filter : filters) {
            for (const bool descending : {true, false}) {
                SessionListQuery q;
                q.sort = sort.sort;
                q.descending = descending;
                q.subjectContains = filter.subject;
                q.fromUtc = filter.from;
                q.toUtc = filter.to;
                for (const bool first : {true, false}) {
                    for (const bool throughSubjects : {true, false}) {
                        if (throughSubjects && filter.subject.empty()) {
                            continue;
                        }
                        // Ordering the few sessions of the matching subjects is quick whatever
                        // the order.
                        queries.push_back(
                            {std::string("list by ") + sort.name +
                                 (descending ? " down, " : " up, ") + filter.name +
                                 (first ? ", first page" : ", next page") +
                                 (throughSubjects ? ", through the subjects" : ""),
                             CSessionListQuery(q).Sql(version, first, throughSubjects),
                             sort.everySession && !throughSubjects});
                    }
                }
            }
        }
    }
    return queries;
}

TEST(BrowseQueryPlan, noQueryReadsEveryRecordNorEverySessionWhereAnIndexCouldServe) {
    test::CVariedJournal varied(12);
    const std::string path = varied.Path();
    for (const Query& query : Queries(varied.Journal().SchemaVersion())) {
        const std::vector<std::string> plan = Plan(path, query.sql);
        ASSERT_FALSE(plan.empty()) << query.name;
        EXPECT_FALSE(ScansWhole(plan, "records"))
            << query.name << " reads every record:" << Lines(plan) << "\n"
            << query.sql;
        if (!query.readsEverySession) {
            EXPECT_FALSE(ScansWhole(plan, "sessions"))
                << query.name << " reads every session:" << Lines(plan) << "\n"
                << query.sql;
        }
    }
}

// The check itself: a query written without regard for the indexes is caught.
TEST(BrowseQueryPlan, aFilterThatDefeatsTheIndexIsCaught) {
    test::CVariedJournal varied(3);
    const std::vector<std::string> plan =
        Plan(varied.Path(), "SELECT s.* FROM sessions s WHERE (?1 = '' OR s.subject_id = ?1)");
    EXPECT_TRUE(ScansWhole(plan, "sessions")) << Lines(plan);
    EXPECT_TRUE(
        ScansWhole(Plan(varied.Path(), "SELECT r.* FROM records r WHERE r.hand = ?1"), "records"));
}

}  // namespace
}  // namespace veltro
