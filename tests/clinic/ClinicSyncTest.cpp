// The sync as a library, against the test's own PostgreSQL: what arrives, exactly once, and
// what the server lets a station do.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <functional>
#include <thread>

#include "ClinicTestSupport.h"
#include "clinic/ClinicReader.h"
#include "clinic/ClinicSchema.h"
#include "clinic/PgConnection.h"
#include "journal/JournalTestSupport.h"
#include "journal/ProcessTag.h"

namespace veltro::test {
namespace {

class ClinicSync : public ::testing::Test {
protected:
    void SetUp() override {
        VELTRO_NEEDS_SERVER();
        m_database = Server().NewClinicDatabase();
        ASSERT_FALSE(m_database.empty()) << Server().Reason();
    }

    std::string StationConninfo() const { return Server().Conninfo(m_database, kStationRole); }
    std::string ReaderConninfo() const { return Server().Conninfo(m_database, kReaderRole); }

    std::unique_ptr<CClinicSync> MakeSync(CJournalFollower& follower, int perBatch = 5000) {
        SyncSettings settings;
        settings.conninfo = StationConninfo();
        settings.recordsPerBatch = perBatch;
        return std::make_unique<CClinicSync>(follower, settings, HostName());
    }

    std::string AdminValue(const std::string& sql) const {
        return test::AdminValue(m_database, sql);
    }

    void ExpectSame(const std::string& journalPath) {
        const Comparison c = Compare(journalPath, ReaderConninfo());
        EXPECT_EQ(c.lost, 0);
        EXPECT_EQ(c.duplicated, 0);
        EXPECT_EQ(c.differences, "");
    }

    CScratch m_dir;
    std::string m_database;
};

TEST_F(ClinicSync, everyRowArrivesOnceByteForByteAndASecondSyncAddsNothing) {
    CStation station(m_dir / "journal.sqlite3");
    const auto first = station.Begin();
    station.Records(first, 12);
    ASSERT_TRUE(station.Journal().UpdateSessionDetails(
        first, {"S-7", "O'Brien, \"Ann\"", "left", "tab\there\nline two \\ end"}));
    ASSERT_TRUE(station.Journal().SaveCounters(first, {61, 2, 1, 3}));
    ASSERT_TRUE(station.Journal().EndSession(first, SessionEnd::Watchdog));
    const auto running = station.Begin();
    station.Records(running, 3);

    CJournalFollower follower;
    ASSERT_TRUE(follower.Open(station.Path())) << follower.LastError();
    auto sync = MakeSync(follower);
    ASSERT_EQ(SyncAll(*sync), CClinicSync::Outcome::UpToDate) << sync->Fault().reason;
    ExpectSame(station.Path());
    EXPECT_EQ(sync->RecordsWaiting(), 0);
    EXPECT_FALSE(sync->SessionChangesWaiting());

    // A sync that knows nothing, as after a restart, finds everything there already.
    const std::string before = AdminValue(
        "SELECT (SELECT count(*) FROM veltro.records) || '/' || "
        "(SELECT count(*) FROM veltro.session_details) || '/' || "
        "(SELECT count(*) FROM veltro.session_counters) || '/' || "
        "(SELECT count(*) FROM veltro.session_ends)");
    EXPECT_EQ(before, "15/1/1/1");
    auto again = MakeSync(follower);
    ASSERT_EQ(SyncAll(*again), CClinicSync::Outcome::UpToDate) << again->Fault().reason;
    EXPECT_EQ(AdminValue("SELECT (SELECT count(*) FROM veltro.records) || '/' || "
                         "(SELECT count(*) FROM veltro.session_details) || '/' || "
                         "(SELECT count(*) FROM veltro.session_counters) || '/' || "
                         "(SELECT count(*) FROM veltro.session_ends)"),
              before);
}

TEST_F(ClinicSync, laterChangesArriveAsNewRowsAndTheNewestStands) {
    CStation station(m_dir / "journal.sqlite3");
    const auto id = station.Begin();
    const RecordRow taken = station.Record(id);
    station.Records(id, 4);
    ASSERT_TRUE(station.Journal().UpdateSessionDetails(id, {"S-1", "Ann", "", ""}));
    CJournalFollower follower;
    ASSERT_TRUE(follower.Open(station.Path())) << follower.LastError();
    auto sync = MakeSync(follower);
    ASSERT_EQ(SyncAll(*sync), CClinicSync::Outcome::UpToDate) << sync->Fault().reason;

    // Each change the journal can see after a row was copied, alone, as it may come.
    const std::pair<const char*, std::function<bool()>> changes[] = {
        {"details",
         [&] {
             return station.Journal().UpdateSessionDetails(id, {"S-2", "Ann", "right", "redone"});
         }},
        {"acknowledgement taken back",
         [&] { return station.Journal().SetAcknowledged(taken.id, false); }},
        {"counters",
         [&] {
             return station.Journal().SaveCounters(id, {30, 0, 0, 0});
         }},
        {"counters again",
         [&] {
             return station.Journal().SaveCounters(id, {45, 1, 0, 0});
         }},
        {"acknowledgement given again",
         [&] { return station.Journal().SetAcknowledged(taken.id, true); }},
        {"end", [&] { return station.Journal().EndSession(id, SessionEnd::HangUp); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(change()) << station.Journal().LastError();
        EXPECT_TRUE(sync->SessionChangesWaiting());
        ASSERT_EQ(SyncAll(*sync), CClinicSync::Outcome::UpToDate) << sync->Fault().reason;
        EXPECT_FALSE(sync->SessionChangesWaiting());
        ExpectSame(station.Path());
    }

    // The history stays: nothing was overwritten.
    EXPECT_EQ(AdminValue("SELECT string_agg(subject_id, ',' ORDER BY revision) FROM "
                         "veltro.session_details"),
              "S-1,S-2");
    EXPECT_EQ(AdminValue("SELECT string_agg(acknowledged::text, ',' ORDER BY revision) FROM "
                         "veltro.record_acknowledgements"),
              "false,true");
    EXPECT_EQ(AdminValue("SELECT string_agg(keep_alives::text, ',' ORDER BY revision) FROM "
                         "veltro.session_counters"),
              "30,45");
    EXPECT_EQ(AdminValue("SELECT acknowledged::text FROM veltro.records WHERE sequence = 1"),
              "true");
}

TEST_F(ClinicSync, aSyncStoppedBetweenBatchesIsFinishedByAnotherWithNothingTwice) {
    CStation station(m_dir / "journal.sqlite3");
    const auto a = station.Begin();
    station.Records(a, 7);
    const auto b = station.Begin();
    station.Records(b, 5);
    CJournalFollower follower;
    ASSERT_TRUE(follower.Open(station.Path())) << follower.LastError();
    {
        auto first = MakeSync(follower, 3);
        ASSERT_EQ(first->Step(), CClinicSync::Outcome::More) << first->Fault().reason;
        ASSERT_EQ(first->Step(), CClinicSync::Outcome::More) << first->Fault().reason;
        // Gone here, as if killed after the server's commit: it keeps nothing of its own.
    }
    ASSERT_EQ(AdminValue("SELECT count(*) FROM veltro.records"), "6");
    station.Records(b, 2);  // the station went on meanwhile
    auto second = MakeSync(follower, 3);
    EXPECT_EQ(second->RecordsWaiting(), 14) << "before it knows the server, everything waits";
    ASSERT_EQ(SyncAll(*second), CClinicSync::Outcome::UpToDate) << second->Fault().reason;
    ExpectSame(station.Path());
}

TEST_F(ClinicSync, twoStationsWritingAtOnceEachArriveWholeAndNamed) {
    constexpr int kRecords = 150;
    CStation one(m_dir / "one.sqlite3");
    CStation two(m_dir / "two.sqlite3");
    std::vector<std::string> faults;
    std::mutex mutex;
    auto run = [&](CStation& station) {
        CJournalFollower follower;
        if (!follower.Open(station.Path())) {
            std::lock_guard lock(mutex);
            faults.push_back(follower.LastError());
            return;
        }
        auto sync = MakeSync(follower, 20);
        const auto id = station.Begin();
        for (int i = 0; i < kRecords; ++i) {
            station.Record(id);
            if (i % 7 == 0 && sync->Step() == CClinicSync::Outcome::Refused) {
                std::lock_guard lock(mutex);
                faults.push_back(sync->Fault().reason);
            }
        }
        station.Journal().EndSession(id, SessionEnd::Operator);
        if (SyncAll(*sync) != CClinicSync::Outcome::UpToDate) {
            std::lock_guard lock(mutex);
            faults.push_back(sync->Fault().reason);
        }
    };
    std::thread first(run, std::ref(one));
    std::thread second(run, std::ref(two));
    first.join();
    second.join();
    EXPECT_TRUE(faults.empty()) << faults.front();
    ExpectSame(one.Path());
    ExpectSame(two.Path());

    CClinicReader reader;
    ASSERT_TRUE(reader.Open(ReaderConninfo())) << reader.Fault().reason;
    const auto sessions = reader.ListSessions({});
    ASSERT_TRUE(sessions.has_value());
    ASSERT_EQ(sessions->size(), 2u);
    EXPECT_NE((*sessions)[0].station, (*sessions)[1].station);
    for (const auto& s : *sessions) {
        EXPECT_EQ(s.stationName, HostName());
        EXPECT_EQ(s.row.id, 1);
        EXPECT_EQ(s.row.trialCount + s.row.statisticsCount, kRecords);
    }
}

TEST_F(ClinicSync, aStationMayAddButNeverChangeOrRemoveAndAReaderOnlyReads) {
    CStation station(m_dir / "journal.sqlite3");
    const auto id = station.Begin();
    station.Records(id, 3);
    ASSERT_TRUE(station.Journal().UpdateSessionDetails(id, {"S-1", "", "", ""}));
    ASSERT_TRUE(station.Journal().EndSession(id, SessionEnd::Operator));
    CJournalFollower follower;
    ASSERT_TRUE(follower.Open(station.Path())) << follower.LastError();
    auto sync = MakeSync(follower);
    ASSERT_EQ(SyncAll(*sync), CClinicSync::Outcome::UpToDate) << sync->Fault().reason;

    struct Case {
        const char* role;
        const char* sql;
    };
    const Case refused[] = {
        {kStationRole, "UPDATE veltro.records SET acknowledged = false"},
        {kStationRole, "UPDATE veltro.records SET report_text = 'forged' WHERE sequence = 1"},
        {kStationRole, "DELETE FROM veltro.records"},
        {kStationRole, "TRUNCATE veltro.records"},
        {kStationRole, "UPDATE veltro.sessions SET started_at = 'x'"},
        {kStationRole, "DELETE FROM veltro.sessions"},
        {kStationRole, "UPDATE veltro.session_details SET subject_id = 'S-2'"},
        {kStationRole, "DELETE FROM veltro.session_ends"},
        {kStationRole, "UPDATE veltro.stations SET host = 'elsewhere'"},
        {kStationRole, "INSERT INTO veltro.schema_version VALUES (99)"},
        {kStationRole, "CREATE TABLE veltro.mine (x int)"},
        {kReaderRole,
         "INSERT INTO veltro.stations (station, host) VALUES "
         "('00000000-0000-4000-8000-000000000000', 'x')"},
        {kReaderRole, "DELETE FROM veltro.records"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.role) + ": " + c.sql);
        CPgConnection connection;
        ASSERT_TRUE(connection.Connect(Server().Conninfo(m_database, c.role), "veltro-tests"))
            << connection.Fault().reason;
        EXPECT_FALSE(connection.Run(c.sql));
        EXPECT_EQ(connection.Fault().kind, ServerFault::Kind::Refused);
        EXPECT_NE(connection.Fault().reason.find("permission denied"), std::string::npos)
            << connection.Fault().reason;
    }
    ExpectSame(station.Path());
}

TEST_F(ClinicSync, aDatabaseNeverSetUpIsARefusalThatSaysWhatToDo) {
    CPgConnection admin;
    ASSERT_TRUE(admin.Connect(Server().AdminConninfo(), "veltro-tests"));
    ASSERT_TRUE(admin.Run("CREATE DATABASE bare_" + m_database));
    CStation station(m_dir / "journal.sqlite3");
    station.Records(station.Begin(), 2);
    CJournalFollower follower;
    ASSERT_TRUE(follower.Open(station.Path())) << follower.LastError();
    SyncSettings settings;
    settings.conninfo = Server().Conninfo("bare_" + m_database, kStationRole);
    CClinicSync sync(follower, settings, HostName());
    EXPECT_EQ(sync.Step(), CClinicSync::Outcome::Refused);
    EXPECT_NE(sync.Fault().reason.find("veltro-sync --init-database"), std::string::npos)
        << sync.Fault().reason;
    EXPECT_EQ(sync.RecordsWaiting(), 2);
}

TEST_F(ClinicSync, settingUpAgainChangesNothingAndANewerDatabaseIsLeftAlone) {
    CStation station(m_dir / "journal.sqlite3");
    station.Records(station.Begin(), 4);
    CJournalFollower follower;
    ASSERT_TRUE(follower.Open(station.Path())) << follower.LastError();
    auto sync = MakeSync(follower);
    ASSERT_EQ(SyncAll(*sync), CClinicSync::Outcome::UpToDate) << sync->Fault().reason;

    CPgConnection admin;
    ASSERT_TRUE(admin.Connect(Server().AdminConninfo(m_database), "veltro-tests"));
    std::string error;
    EXPECT_TRUE(InitClinicDatabase(admin, error)) << error;
    ExpectSame(station.Path());
    ASSERT_TRUE(admin.Run("UPDATE veltro.schema_version SET version = 99"));
    EXPECT_FALSE(InitClinicDatabase(admin, error));
    EXPECT_NE(error.find("newer version"), std::string::npos) << error;
    EXPECT_EQ(AdminValue("SELECT version FROM veltro.schema_version"), "99");
}

}  // namespace
}  // namespace veltro::test
