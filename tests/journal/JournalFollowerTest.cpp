// What a follower of the journal (the clinic sync) relies on: one station identity per file,
// records in commit order, and a revision that every later change of a session raises.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "journal/Journal.h"
#include "journal/JournalFollower.h"
#include "journal/JournalSchema.h"
#include "journal/JournalTestSupport.h"

namespace veltro {
namespace {

using test::ScratchDir;

bool IsUuid(const std::string& text) {
    static const std::string shape = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hex =
            std::isxdigit(static_cast<unsigned char>(text[i])) && !std::isupper(text[i]);
        if ((shape[i] == 'x' && !hex) ||
            (shape[i] == 'y' && std::string("89ab").find(text[i]) == std::string::npos) ||
            ((shape[i] == '-' || shape[i] == '4') && text[i] != shape[i])) {
            return false;
        }
    }
    return true;
}

std::int64_t RevisionOf(CJournalFollower& follower, std::int64_t session) {
    const auto sessions = follower.SessionsAfter(0);
    for (const auto& s : sessions.value_or(std::vector<FollowedSession>{})) {
        if (s.row.id == session) {
            return s.revision;
        }
    }
    return -1;
}

TEST(JournalFollower, theStationIdentityIsMadeOnceAndKeptButEachFileHasItsOwn) {
    ScratchDir dir;
    std::string first;
    for (int open = 0; open < 3; ++open) {
        CJournalFollower follower;
        ASSERT_TRUE(follower.Open((dir / "a.sqlite3").string())) << follower.LastError();
        EXPECT_TRUE(IsUuid(follower.StationId())) << follower.StationId();
        if (open == 0) {
            first = follower.StationId();
        }
        EXPECT_EQ(follower.StationId(), first);
    }
    CJournalFollower other;
    ASSERT_TRUE(other.Open((dir / "b.sqlite3").string())) << other.LastError();
    EXPECT_NE(other.StationId(), first);
}

TEST(JournalFollower, anOlderFileGetsAnIdentityAndItsSessionsAreAllFollowed) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        std::string error;
        ASSERT_TRUE(MigrateJournal(db, 2, error)) << error;
        ASSERT_EQ(
            sqlite3_exec(db, "INSERT INTO sessions (id, started_at) VALUES (4, 'a'), (9, 'b')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    CJournalFollower follower;
    ASSERT_TRUE(follower.Open(path)) << follower.LastError();
    EXPECT_TRUE(IsUuid(follower.StationId()));
    const auto sessions = follower.SessionsAfter(0);
    ASSERT_TRUE(sessions.has_value());
    ASSERT_EQ(sessions->size(), 2u);
    EXPECT_NE((*sessions)[0].revision, (*sessions)[1].revision);
}

// Each change a session can see after its start, and whether it must move the revision.
TEST(JournalFollower, everyChangeOfASessionRaisesItsRevisionAndARecordAloneDoesNot) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    CJournal journal;
    ASSERT_TRUE(journal.Open(path)) << journal.LastError();
    const auto id = journal.BeginSession(test::StartedAt("2026-12-12T10:00:00.000Z"));
    const auto other = journal.BeginSession(test::StartedAt("2026-12-12T10:00:01.000Z"));
    RecordRow first = test::TrialRow(id, 1, 325);
    ASSERT_TRUE(journal.AppendRecord(first));

    CJournalFollower follower;
    ASSERT_TRUE(follower.Open(path)) << follower.LastError();
    struct Case {
        const char* change;
        std::function<bool()> make;
        bool raises;
    };
    const Case cases[] = {
        {"a record",
         [&] {
             RecordRow r = test::TrialRow(id, 2, 400);
             return journal.AppendRecord(r);
         },
         false},
        {"details",
         [&] {
             return journal.UpdateSessionDetails(id, {"S-1", "Ann", "left", "n"});
         },
         true},
        {"counters",
         [&] {
             return journal.SaveCounters(id, {5, 1, 0, 0});
         },
         true},
        {"an acknowledgement taken back", [&] { return journal.SetAcknowledged(first.id, false); },
         true},
        {"the end", [&] { return journal.EndSession(id, SessionEnd::Watchdog); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        const auto before = RevisionOf(follower, id);
        const auto otherBefore = RevisionOf(follower, other);
        ASSERT_TRUE(c.make()) << journal.LastError();
        const auto after = RevisionOf(follower, id);
        EXPECT_EQ(after > before, c.raises) << before << " -> " << after;
        EXPECT_EQ(RevisionOf(follower, other), otherBefore);
        // Raised above every other session, so a follower's mark finds it.
        if (c.raises) {
            EXPECT_GT(after, otherBefore);
        }
    }
}

TEST(JournalFollower, recordsComeInCommitOrderFromAMarkAndChangesAreNoticed) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    CJournal journal;
    ASSERT_TRUE(journal.Open(path)) << journal.LastError();
    CJournalFollower follower;
    ASSERT_TRUE(follower.Open(path)) << follower.LastError();
    EXPECT_TRUE(follower.ChangedSinceLastAsked());
    EXPECT_FALSE(follower.ChangedSinceLastAsked());

    const auto a = journal.BeginSession({});
    const auto b = journal.BeginSession({});
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= 3; ++i) {
        for (const auto session : {a, b}) {
            RecordRow row = test::TrialRow(session, i, 100 + i);
            ASSERT_TRUE(journal.AppendRecord(row));
            ids.push_back(row.id);
        }
    }
    EXPECT_TRUE(follower.ChangedSinceLastAsked());
    const auto records = follower.RecordsAfter(ids[1], 3);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*records)[i].id, ids[i + 2]);
    }
    EXPECT_EQ((*records)[0], journal.Records(a)[1]);
    EXPECT_EQ(follower.FirstRecordBeyond(b, 1), ids[3]);
    EXPECT_EQ(follower.FirstRecordBeyond(b, 3), 0);
    EXPECT_EQ(follower.CountRecordsAfter(ids[3]), 2);
}

}  // namespace
}  // namespace veltro
