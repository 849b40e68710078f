// The parts of the clinic sync that need no server: connection strings and the secrets they
// must not hold, the settings key, how a failure is sorted, and the status it leaves.

#include <gtest/gtest.h>

#include <fstream>

#include "ClinicTestSupport.h"
#include "clinic/ClinicConninfo.h"
#include "clinic/RetryDelay.h"
#include "clinic/ServerFault.h"
#include "clinic/SyncStatus.h"
#include "journal/ProcessTag.h"
#include "settings/VeltroSettings.h"

namespace veltro::test {
namespace {

TEST(ClinicConninfo, aPasswordIsRefusedWhereverItHidesAndTheRestIsTaken) {
    const std::pair<const char*, bool> cases[] = {
        {"host=db.clinic dbname=veltro user=veltro_station sslmode=verify-full", true},
        {"service=clinic", true},
        {"clinic", true},  // a service name
        {"postgresql://veltro_station@db.clinic:5433/veltro?sslmode=require", true},
        {"host=db password=hunter2", false},
        {"host=db password = 'two words'", false},
        {"postgresql://ann:hunter2@db/clinic", false},
        {"postgresql://db/clinic?password=hunter2", false},
        {"host=db dbname='unclosed", false},
        {"host=db frobnicate=1", false},
        {"   ", false},
    };
    for (const auto& [conninfo, usable] : cases) {
        SCOPED_TRACE(conninfo);
        const std::string problem = ConninfoProblem(conninfo, "[Clinic] Database");
        EXPECT_EQ(problem.empty(), usable) << problem;
        EXPECT_FALSE(Contains(problem, "hunter2"));
        if (Contains(conninfo, "hunter2")) {
            EXPECT_TRUE(Contains(problem, "holds a password")) << problem;
            EXPECT_TRUE(Contains(problem, "~/.pgpass")) << problem;
        }
        EXPECT_FALSE(Contains(MaskedConninfo(conninfo), "hunter2")) << MaskedConninfo(conninfo);
    }
    EXPECT_EQ(ConninfoForLibpq(" clinic "), "service=clinic");
    EXPECT_EQ(ConninfoForLibpq("dbname=x"), "dbname=x");
    EXPECT_TRUE(Contains(MaskedConninfo("host=db password=hunter2 user=ann"), "password=*****"));
    EXPECT_TRUE(Contains(MaskedConninfo("host=db user=ann"), "user=ann"));
}

TEST(ClinicConninfo, theSettingIsReadFromItsOwnSectionOnly) {
    CScratch dir;
    const std::string path = dir / "veltro.conf";
    std::ofstream(path) << "[PortMap]\nDatabase=wrong\n[Clinic]\n; a comment\n"
                           "Database = \"host=db dbname=veltro\"\n[Other]\nDatabase=also wrong\n";
    EXPECT_EQ(ReadVeltroSettings(path).clinicDatabase, "host=db dbname=veltro");
    EXPECT_EQ(ReadVeltroSettings(dir / "missing.conf").clinicDatabase, "");
}

TEST(ServerFaults, failuresAreSortedIntoWaitingAndRefusals) {
    using Kind = ServerFault::Kind;
    const std::pair<const char*, Kind> connections[] = {
        {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the "
         "server running on that host and accepting TCP/IP connections?",
         Kind::Unreachable},
        {"could not translate host name \"db\" to address: Name or service not known",
         Kind::Unreachable},
        {"timeout expired", Kind::Unreachable},
        {"FATAL:  the database system is starting up", Kind::Unreachable},
        {"FATAL:  password authentication failed for user \"veltro_station\"", Kind::Refused},
        {"FATAL:  no pg_hba.conf entry for host \"10.0.0.5\"", Kind::Refused},
        {"FATAL:  database \"veltro\" does not exist", Kind::Refused},
        {"server certificate for \"db\" does not match host name", Kind::Refused},
    };
    for (const auto& [message, kind] : connections) {
        SCOPED_TRACE(message);
        const ServerFault fault = ConnectFault(message, false);
        EXPECT_EQ(fault.kind, kind);
        EXPECT_FALSE(Contains(fault.reason, "\n"));
        EXPECT_FALSE(Contains(fault.reason, "FATAL"));
    }
    EXPECT_EQ(ConnectFault("fe_sendauth: no password supplied", true).kind, Kind::Refused);
    const std::pair<const char*, Kind> statements[] = {
        {"53100", Kind::Unreachable},                            // disk full
        {"57P01", Kind::Unreachable},                            // shut down by the administrator
        {"08006", Kind::Unreachable}, {"", Kind::Unreachable},   // the connection broke
        {"40P01", Kind::Unreachable}, {"42501", Kind::Refused},  // no grant
        {"42P01", Kind::Refused},                                // no such table
        {"22021", Kind::Refused},
    };
    for (const auto& [state, kind] : statements) {
        SCOPED_TRACE(state);
        EXPECT_EQ(StatementFault(state, "ERROR:  it failed").kind, kind);
    }
}

TEST(RetryDelay, growsToItsCeilingAndStartsOverAfterSuccess) {
    using std::chrono::milliseconds;
    CRetryDelay delay;
    std::vector<milliseconds> away;
    for (int i = 0; i < 12; ++i) {
        away.push_back(delay.Next(ServerFault::Kind::Unreachable));
    }
    EXPECT_GE(away.front(), milliseconds(900));
    EXPECT_LE(away.front(), milliseconds(1100));
    EXPECT_GE(away.back(), milliseconds(54'000));
    EXPECT_LE(away.back(), milliseconds(66'000));
    delay.Reset();
    EXPECT_LE(delay.Next(ServerFault::Kind::Unreachable), milliseconds(1100));
    delay.Reset();
    EXPECT_GE(delay.Next(ServerFault::Kind::Refused), milliseconds(27'000));
}

TEST(SyncStatus, isToldAsTheStatusBarShowsIt) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto localMinute = [](system_clock::time_point when, const char* format) {
        const std::time_t t = system_clock::to_time_t(when);
        std::tm local{};
        localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof text, format, &local);
        return std::string(text);
    };
    const auto utc = [](system_clock::time_point when) {
        const std::time_t t = system_clock::to_time_t(when);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
        return std::string(text);
    };
    const auto earlier = now - minutes(3);
    const auto days = now - hours(50);
    struct Case {
        SyncStatus status;
        std::string text;
    };
    const Case cases[] = {
        {{}, "clinic: up to date"},
        {{.recordsWaiting = 1}, "clinic: 1 record waiting"},
        {{.recordsWaiting = 120}, "clinic: 120 records waiting"},
        {{.sessionChangesWaiting = true}, "clinic: session changes waiting"},
        {{.recordsWaiting = 12, .faultSince = utc(earlier), .reason = "Connection refused"},
         "clinic: 12 records waiting, server unreachable since " + localMinute(earlier, "%H:%M") +
             " (Connection refused)"},
        {{.recordsWaiting = 3, .faultSince = utc(days), .reason = "timeout expired"},
         "clinic: 3 records waiting, server unreachable since " +
             localMinute(days, "%Y-%m-%d %H:%M") + " (timeout expired)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncStatusText(c.status, now), c.text);
    }
}

TEST(SyncStatus, oneFollowerHoldsTheFileAndWhatItWritesIsReadBack) {
    CScratch dir;
    const std::string path = dir / "journal.sqlite3.clinic-status";
    CSyncStatusFile first;
    std::string error;
    ASSERT_TRUE(first.Lock(path, error)) << error;
    SyncStatus status{.writer = CurrentProcessTag(),
                      .recordsWaiting = 7,
                      .faultSince = "2026-12-12T10:42:00.000Z",
                      .reason = "two\nlines",
                      .retryAt = "2026-12-12T10:43:00.000Z",
                      .confirmedRecordId = 40,
                      .confirmedRevision = 9};
    ASSERT_TRUE(first.Write(status));
    const auto read = ReadSyncStatus(path);
    ASSERT_TRUE(read.has_value());
    status.reason = "two lines";
    EXPECT_EQ(*read, status);

    CSyncStatusFile second;
    EXPECT_FALSE(second.Lock(path, error));
    EXPECT_EQ(error, "another veltro-sync follows this journal (process " +
                         std::to_string(getpid()) + ")");
    EXPECT_FALSE(ReadSyncStatus(dir / "missing").has_value());
}

}  // namespace
}  // namespace veltro::test
