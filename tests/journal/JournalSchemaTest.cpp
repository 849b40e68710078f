#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>

#include "journal/Journal.h"
#include "journal/JournalSchema.h"
#include "journal/JournalTestSupport.h"

namespace veltro {
namespace {

using test::ScratchDir;

std::string QueryText(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// A file as an older build left it: that version's tables and one finished session with one
// trial, written with the columns every version has.
void WriteFileAtVersion(const std::string& path, int version) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string error;
    ASSERT_TRUE(MigrateJournal(db, version, error)) << error;
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO sessions (id, started_at, ended_at, end_reason, com_name,"
                           " subject_id, operator, notes, keep_alives)"
                           " VALUES (7, '2025-01-02T03:04:05.006Z', '2025-01-02T04:00:00.000Z',"
                           " 'operator', 'COM3', 'S-12', 'Ann', 'first visit', 42);"
                           "INSERT INTO records (session_id, sequence, received_at, code, frame,"
                           " kind, trial, device_date, device_time, hand, unit, force_tenths,"
                           " report_text, acknowledged) VALUES (7, 1, '2025-01-02T03:05:00.000Z',"
                           " 39, x'F10D27', 'trial', 5, '2025-01-02', '03:05', 'left', 'lb', 1234,"
                           " 'text', 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(JournalSchema, newFileIsCreatedAtTheCurrentVersionInWalMode) {
    ScratchDir dir;
    const std::string path = (dir / "sub/folder/journal.sqlite3").string();
    CJournal journal;
    ASSERT_TRUE(journal.Open(path)) << journal.LastError();
    EXPECT_EQ(QueryText(path, "PRAGMA user_version"), std::to_string(CJournal::kSchemaVersion));
    EXPECT_EQ(QueryText(path, "PRAGMA journal_mode"), "wal");
}

class JournalMigration : public testing::TestWithParam<int> {};

TEST_P(JournalMigration, olderFileIsMigratedWithItsRowsIntact) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    WriteFileAtVersion(path, GetParam());

    CJournal journal;
    ASSERT_TRUE(journal.Open(path)) << journal.LastError();
    EXPECT_EQ(QueryText(path, "PRAGMA user_version"), std::to_string(CJournal::kSchemaVersion));
    const auto session = journal.Session(7);
    ASSERT_TRUE(session.has_value()) << journal.LastError();
    EXPECT_EQ(session->startedAt, "2025-01-02T03:04:05.006Z");
    EXPECT_EQ(session->ended, SessionEnd::Operator);
    EXPECT_EQ(session->details.subjectId, "S-12");
    EXPECT_EQ(session->details.notes, "first visit");
    EXPECT_EQ(session->counters.keepAlives, 42);
    EXPECT_EQ(session->trialCount, 1);
    const auto records = journal.Records(7);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].forceTenths, 1234);
    EXPECT_EQ(records[0].frame, (std::vector<std::uint8_t>{0xF1, 0x0D, 0x27}));

    // What later versions added works on the migrated file.
    SessionDetails details = session->details;
    details.dominantHand = "left";
    ASSERT_TRUE(journal.UpdateSessionDetails(7, details)) << journal.LastError();
    EXPECT_EQ(journal.Session(7)->details.dominantHand, "left");
}

INSTANTIATE_TEST_SUITE_P(FromEachOlderVersion, JournalMigration,
                         testing::Range(1, CJournal::kSchemaVersion),
                         [](const auto& param) { return "version" + std::to_string(param.param); });

// A file the previous version wrote: every session comes through the step that marks simulated
// sessions unchanged, as a real device's, and the new mark works on it.
TEST(JournalSchema, versionTwoFileKeepsEverySessionAndLearnsTheSimulatedMark) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    WriteFileAtVersion(path, 2);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO sessions (id, started_at, com_name, device_path, host,"
                           " subject_id, dominant_hand, checksum_rejects)"
                           " VALUES (8, '2025-02-01T10:00:00.000Z', 'COM1', '/dev/pts/3',"
                           " 'another-host', 'S-12', 'right', 3);"
                           "INSERT INTO sessions (id, started_at, ended_at, end_reason)"
                           " VALUES (9, '2025-03-01T10:00:00.000Z', '2025-03-01T10:05:00.000Z',"
                           " 'watchdog');"
                           "INSERT INTO records (session_id, sequence, received_at, code, frame,"
                           " kind, av_tenths, sd_tenths, cv_tenths, report_text, acknowledged)"
                           " VALUES (8, 1, '2025-02-01T10:01:00.000Z', 40, x'F10728', 'statistics',"
                           " 256, 12, 47, 'AV', 0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    std::vector<SessionRow> before;
    std::vector<std::vector<RecordRow>> recordsBefore;
    {
        CJournal old;
        ASSERT_TRUE(old.Open(path, CJournal::Mode::ReadOnly)) << old.LastError();
        before = old.ListSessions();
        for (const SessionRow& s : before) {
            recordsBefore.push_back(old.Records(s.id));
        }
    }
    ASSERT_EQ(before.size(), 3u);

    CJournal journal;
    ASSERT_TRUE(journal.Open(path)) << journal.LastError();
    EXPECT_EQ(QueryText(path, "PRAGMA user_version"), std::to_string(CJournal::kSchemaVersion));
    const std::vector<SessionRow> after = journal.ListSessions();
    EXPECT_EQ(after, before);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_FALSE(after[i].simulated) << after[i].id;
        EXPECT_EQ(journal.Records(after[i].id), recordsBefore[i]) << after[i].id;
    }
    SessionStart demo;
    demo.simulated = true;
    const std::int64_t simulated = journal.BeginSession(demo);
    ASSERT_NE(simulated, 0) << journal.LastError();
    EXPECT_TRUE(journal.Session(simulated)->simulated);
    EXPECT_EQ(journal.SessionsOfSubject("S-12").size(), 2u);
}

TEST(JournalSchema, olderFileIsReadWithoutChangeWhenOpenedReadOnly) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    WriteFileAtVersion(path, 1);
    CJournal journal;
    ASSERT_TRUE(journal.Open(path, CJournal::Mode::ReadOnly)) << journal.LastError();
    ASSERT_EQ(journal.ListSessions().size(), 1u) << journal.LastError();
    EXPECT_EQ(journal.Records(7).size(), 1u);
    journal.Close();
    EXPECT_EQ(QueryText(path, "PRAGMA user_version"), "1");
}

TEST(JournalSchema, fileOfANewerVersionIsRefusedAndLeftAlone) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    WriteFileAtVersion(path, CJournal::kSchemaVersion);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    for (auto mode : {CJournal::Mode::ReadWrite, CJournal::Mode::ReadOnly}) {
        CJournal journal;
        EXPECT_FALSE(journal.Open(path, mode));
        EXPECT_NE(journal.LastError().find("newer version"), std::string::npos)
            << journal.LastError();
        EXPECT_FALSE(journal.IsOpen());
    }
    EXPECT_EQ(QueryText(path, "PRAGMA user_version"), "99");
    EXPECT_EQ(QueryText(path, "SELECT count(*) FROM records"), "1");
}

TEST(JournalSchema, twoProgramsCreatingOneFileAtOnceBothSucceed) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    for (int round = 0; round < 20; ++round) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(path + suffix);
        }
        CJournal first;
        CJournal second;
        bool firstOk = false;
        std::thread other([&] { firstOk = first.Open(path); });
        const bool secondOk = second.Open(path);
        other.join();
        ASSERT_TRUE(firstOk) << first.LastError();
        ASSERT_TRUE(secondOk) << second.LastError();
        EXPECT_NE(first.BeginSession({}), 0);
        EXPECT_NE(second.BeginSession({}), 0);
    }
}

}  // namespace
}  // namespace veltro
