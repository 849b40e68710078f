// Exports and the session table written as the journal is read, page by page, against the same
// rows read whole and written at once: pages of every size must give the same bytes.

#include "journal/SessionStream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalTestSupport.h"

namespace veltro {
namespace {

class SessionStreamTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_journal.Open((m_dir / "journal.sqlite3").string())) << m_journal.LastError();
        // Two sessions share a start, so a page boundary between them must still keep both.
        m_ids = {
            Add("2026-01-05T09:00:00.000Z", "S-1", 5),
            Add("2026-01-31T23:59:59.999Z", "", 0),
            Add("2026-02-01T08:00:00.000Z", "S-1", 7),
            Add("2026-02-01T08:00:00.000Z", "x, \"quoted\"\nname", 3, false),
            Add("2026-03-01T12:00:00.000Z", "S-2", 4),
        };
    }

    // A session with records trial, trial, trial, statistics, ...
    std::int64_t Add(const std::string& startedAt, const std::string& subject, int records,
                     bool ended = true) {
        SessionStart start = test::StartedAt(startedAt);
        start.comName = "COM1";
        const std::int64_t id = m_journal.BeginSession(start);
        EXPECT_NE(id, 0) << m_journal.LastError();
        for (int i = 1; i <= records; ++i) {
            RecordRow row =
                i % 4 == 0 ? test::StatisticsRow(id, i) : test::TrialRow(id, i, 300 + i);
            EXPECT_TRUE(m_journal.AppendRecord(row)) << m_journal.LastError();
        }
        if (ended) {
            EXPECT_TRUE(m_journal.EndSession(id, SessionEnd::Operator, startedAt));
        }
        EXPECT_TRUE(m_journal.UpdateSessionDetails(id, {subject, "Kim", "", ""}));
        return id;
    }

    // The sessions at these places of m_ids, read whole.
    std::vector<ExportedSession> Whole(const std::vector<int>& places) {
        std::vector<ExportedSession> sessions;
        for (const int place : places) {
            const std::int64_t id = m_ids[static_cast<std::size_t>(place)];
            sessions.push_back({*m_journal.Session(id), m_journal.Records(id)});
        }
        return sessions;
    }

    test::ScratchDir m_dir;
    CJournal m_journal;
    std::vector<std::int64_t> m_ids;
};

struct Selection {
    const char* name;
    SessionFilter filter;
    std::vector<int> byId;      // places in m_ids to select by id, in this order
    std::vector<int> expected;  // places in m_ids of the sessions written, in order
};

const Selection kSelections[] = {
    {"every session", {}, {}, {0, 1, 2, 3, 4}},
    {"one subject", {"S-1", "", "", 0}, {}, {0, 2}},
    {"since a time", {"", "2026-02-01T08:00:00.000Z", "", 0}, {}, {2, 3, 4}},
    {"until a bare date, which includes that day", {"", "", "2026-01-31", 0}, {}, {0, 1}},
    {"since and until", {"", "2026-01-06", "2026-02-01", 0}, {}, {1, 2, 3}},
    {"the newest three", {"", "", "", 3}, {}, {2, 3, 4}},
    {"the newest three of a subject", {"S-1", "", "", 3}, {}, {0, 2}},
    {"by id, in the order given", {}, {4, 0, 3}, {4, 0, 3}},
};

const ReadPaging kPagings[] = {{1, 1}, {2, 3}, {3, 2}, {}};

TEST_F(SessionStreamTest, streamedExportIsTheWholeExportForEverySelectionFormatAndPageSize) {
    for (const Selection& selection : kSelections) {
        SessionSelection which;
        which.filter = selection.filter;
        for (const int place : selection.byId) {
            which.sessionIds.push_back(m_ids[static_cast<std::size_t>(place)]);
        }
        const std::vector<ExportedSession> whole = Whole(selection.expected);
        for (const ExportFormat format :
             {ExportFormat::Csv, ExportFormat::Tsv, ExportFormat::Json}) {
            std::ostringstream expected;
            WriteExport(expected, format, whole);
            for (const ReadPaging& paging : kPagings) {
                SCOPED_TRACE(std::string(selection.name) + ", format " +
                             std::to_string(static_cast<int>(format)) + ", pages of " +
                             std::to_string(paging.sessions) + " and " +
                             std::to_string(paging.records));
                std::ostringstream streamed;
                CExportWriter writer(streamed, format);
                ASSERT_TRUE(StreamExport(m_journal, which, writer, paging))
                    << m_journal.LastError();
                EXPECT_EQ(streamed.str(), expected.str());
            }
        }
        std::vector<SessionRow> rows;
        for (const auto& s : whole) {
            rows.push_back(s.session);
        }
        std::ostringstream expectedTable;
        WriteSessionTable(expectedTable, rows);
        for (const ReadPaging& paging : kPagings) {
            std::ostringstream table;
            ASSERT_TRUE(StreamSessionTable(m_journal, which, table, paging));
            EXPECT_EQ(table.str(), expectedTable.str()) << selection.name;
        }
    }
}

TEST_F(SessionStreamTest, aSessionThatIsNotThereFailsAndSaysWhich) {
    SessionSelection which;
    which.sessionIds = {m_ids[0], 999};
    std::ostringstream out;
    CExportWriter writer(out, ExportFormat::Csv);
    EXPECT_FALSE(StreamExport(m_journal, which, writer));
    EXPECT_NE(m_journal.LastError().find("999"), std::string::npos) << m_journal.LastError();
}

TEST_F(SessionStreamTest, aJsonExportOfNoSessionIsAnEmptyList) {
    SessionSelection which;
    which.filter.subjectId = "nobody";
    std::ostringstream out;
    CExportWriter writer(out, ExportFormat::Json);
    ASSERT_TRUE(StreamExport(m_journal, which, writer));
    EXPECT_EQ(out.str(), "{\"sessions\": []}\n");
}

}  // namespace
}  // namespace veltro
