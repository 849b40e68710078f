// veltro-sync and veltro-export as real processes against the test's own PostgreSQL: exit
// statuses, what is told and what never is, following through a server that stops, and a
// scripted session through the recorder read back from the clinic.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ClinicTestSupport.h"
#include "clinic/ClinicSchema.h"
#include "clinic/SyncStatus.h"
#include "journal/JournalTestSupport.h"
#include "support/ChildProcess.h"

namespace veltro::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// "2026-12-12T18:32:34.123Z" in seconds since 1970.
long long UtcSeconds(const std::string& iso) {
    std::tm utc{};
    if (strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%S", &utc) == nullptr) {
        return 0;
    }
    return static_cast<long long>(timegm(&utc));
}

class SyncCommand : public ::testing::Test {
protected:
    void SetUp() override {
        VELTRO_NEEDS_SERVER();
        m_database = Server().NewClinicDatabase();
        ASSERT_FALSE(m_database.empty()) << Server().Reason();
        // The programs' settings are the test's, never the machine's.
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    std::string Journal() const { return m_dir / "journal.sqlite3"; }
    std::string Station(const std::string& passfile = {}) const {
        return Server().Conninfo(m_database, kStationRole, passfile);
    }
    std::string Reader() const { return Server().Conninfo(m_database, kReaderRole); }

    static std::unique_ptr<CChildProcess> Start(const std::string& program,
                                                std::vector<std::string> args) {
        args.insert(args.begin(), program);
        auto child = std::make_unique<CChildProcess>(args);
        EXPECT_TRUE(child->Started());
        return child;
    }
    std::unique_ptr<CChildProcess> Sync(std::vector<std::string> args) const {
        return Start(VELTRO_SYNC_PATH, std::move(args));
    }
    std::unique_ptr<CChildProcess> Follow(const std::string& conninfo) const {
        return Sync({"--follow", "--journal", Journal(), "--database", conninfo});
    }
    std::optional<SyncStatus> Status() const { return ReadSyncStatus(SyncStatusPath(Journal())); }
    std::int64_t ServerRecords() const {
        return std::atoll(AdminValue(m_database, "SELECT count(*) FROM veltro.records").c_str());
    }
    void ExpectSame() const {
        const Comparison c = Compare(Journal(), Reader());
        EXPECT_EQ(c.lost, 0);
        EXPECT_EQ(c.duplicated, 0);
        EXPECT_EQ(c.differences, "");
        std::printf("%lld committed records: %lld lost, %lld duplicated\n",
                    static_cast<long long>(c.localRecords), static_cast<long long>(c.lost),
                    static_cast<long long>(c.duplicated));
    }

    CScratch m_dir;
    std::string m_database;
};

TEST_F(SyncCommand, onceExitsByWhatIsStillWaitingAndNeverShowsAPassword) {
    CStation station(Journal());
    station.Records(station.Begin(), 5);
    const std::string wrong = Server().WritePassfile("wrong", kStationRole, "not-the-password");
    struct Case {
        const char* name;
        std::string conninfo;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"no server on the port", "host=127.0.0.1 port=1 dbname=x user=veltro_station", 3,
         "clinic: 5 records waiting, server unreachable since ", "is unreachable"},
        {"a wrong password", Station(wrong), 1, "clinic: 5 records waiting, server unreachable",
         "password authentication failed"},
        {"TLS required of a server without it", Station() + " sslmode=require", 1,
         "clinic: 5 records waiting, server unreachable", "SSL"},
        {"the server answers", Station(), 0, "clinic: up to date\n", ""},
        {"again, with nothing new", Station(), 0, "clinic: up to date\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sync = Sync({"--once", "--journal", Journal(), "--database", c.conninfo});
        EXPECT_EQ(sync->Wait(kDeadline), c.status) << sync->Err();
        EXPECT_TRUE(Contains(sync->Out(), c.out)) << sync->Out();
        EXPECT_TRUE(Contains(sync->Err(), c.err)) << sync->Err();
        for (const std::string& secret :
             {std::string("not-the-password"), std::string(kStationPassword)}) {
            EXPECT_FALSE(Contains(sync->Out() + sync->Err(), secret));
        }
    }
    ExpectSame();
}

TEST_F(SyncCommand, aPasswordInTheSettingsOrOnTheCommandLineIsRefusedAndNeverEchoed) {
    CStation station(Journal());
    station.Records(station.Begin(), 1);
    std::filesystem::create_directories(m_dir / "config/veltro");
    std::ofstream(m_dir / "config/veltro/veltro.conf")
        << "[Clinic]\nDatabase=\"host=127.0.0.1 dbname=clinic password=hunter2\"\n";
    const std::vector<std::vector<std::string>> commands = {
        {"--once", "--journal", Journal()},
        {"--status", "--journal", Journal()},
        {"--once", "--journal", Journal(), "--database", "postgresql://ann:hunter2@db/clinic"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.back());
        auto sync = Sync(args);
        EXPECT_EQ(sync->Wait(kDeadline), 1) << sync->Err();
        EXPECT_TRUE(Contains(sync->Err(), "holds a password")) << sync->Err();
        EXPECT_TRUE(Contains(sync->Err(), "~/.pgpass")) << sync->Err();
        EXPECT_FALSE(Contains(sync->Out() + sync->Err(), "hunter2"));
    }
    auto help = Sync({"--help"});
    EXPECT_EQ(help->Wait(kDeadline), 0);
    EXPECT_FALSE(Contains(help->Out(), "hunter2"));
    auto exporter = Start(VELTRO_EXPORT_PATH, {"--database", "host=x password=hunter2", "--list"});
    EXPECT_EQ(exporter->Wait(kDeadline), 1);
    EXPECT_FALSE(Contains(exporter->Out() + exporter->Err(), "hunter2"));
}

TEST_F(SyncCommand, followingGoesOnThroughAServerThatStopsInMidSyncAndComesBack) {
    CStation station(Journal());
    const auto session = station.Begin();
    station.Records(session, 30);
    auto follower = Follow(Station());
    ASSERT_TRUE(
        follower->ReadUntil([&] { return Contains(follower->Err(), "up to date"); }, kDeadline))
        << follower->Err();

    // The station records all the while; a commit is what it acknowledges on.
    std::atomic<bool> stop{false};
    std::atomic<int> appended{0};
    std::atomic<int> failed{0};
    std::thread device([&] {
        CStation writer(Journal());
        while (!stop) {
            RecordRow row = test::TrialRow(session, 31 + appended, 500);
            row.receivedAt.clear();
            if (writer.Journal().AppendRecord(row)) {
                ++appended;
            } else {
                ++failed;
            }
            std::this_thread::sleep_for(2ms);  // the device's pace, not a wait for anything
        }
    });
    // In mid-sync: records are arriving on the server as it goes down.
    ASSERT_TRUE(Eventually([&] { return ServerRecords() > 40; }));
    ASSERT_TRUE(Server().Stop(false));
    ASSERT_TRUE(follower->ReadUntil(
        [&] { return Contains(follower->Err(), "the clinic server is unreachable"); }, kDeadline))
        << follower->Err();
    ASSERT_TRUE(Eventually([&] {
        const auto status = Status();
        return status && status->recordsWaiting > 0 && !status->faultSince.empty();
    }));
    const int duringOutage = appended;
    ASSERT_TRUE(Eventually([&] { return appended > duringOutage + 50; }));
    ASSERT_TRUE(Server().Restart()) << Server().Reason();
    ASSERT_TRUE(follower->ReadUntil(
        [&] { return Count(follower->Err(), "clinic: up to date") >= 2; }, 2 * kDeadline))
        << follower->Err();
    stop = true;
    device.join();
    ASSERT_TRUE(Eventually([&] { return ServerRecords() == 30 + appended; }))
        << ServerRecords() << " of " << 30 + appended;
    ASSERT_TRUE(Eventually([&] { return Status() && Status()->UpToDate(); }));
    follower->Signal(SIGTERM);
    EXPECT_EQ(follower->Wait(kDeadline), 0) << follower->Err();
    EXPECT_EQ(failed, 0) << "the station could not commit while the server was away";
    ExpectSame();
}

TEST_F(SyncCommand, aRefusalIsToldOnceAndRetriedMinutesApartWhateverTheJournalDoes) {
    CStation station(Journal());
    const auto session = station.Begin();
    station.Records(session, 3);
    const auto logBefore = Server().Log().size();
    const std::string wrong = Server().WritePassfile("wrong", kStationRole, "not-the-password");
    auto follower = Follow(Station(wrong));
    ASSERT_TRUE(
        follower->ReadUntil([&] { return Contains(follower->Err(), "refuses"); }, kDeadline))
        << follower->Err();
    EXPECT_TRUE(Contains(follower->Err(), "password authentication failed")) << follower->Err();
    ASSERT_TRUE(Eventually([&] { return Status() && !Status()->faultSince.empty(); }));
    const SyncStatus refused = *Status();
    EXPECT_EQ(refused.recordsWaiting, 3);
    // The next try is scheduled well away, not at once.
    EXPECT_GE(UtcSeconds(refused.retryAt) - UtcSeconds(refused.faultSince), 25)
        << refused.faultSince << " then " << refused.retryAt;

    // New records are counted as waiting, and are no reason to try the server again.
    station.Records(session, 4);
    ASSERT_TRUE(Eventually([&] { return Status() && Status()->recordsWaiting == 7; }));
    const std::string text = SyncStatusText(*Status());
    EXPECT_TRUE(Contains(text, "clinic: 7 records waiting, server unreachable since ")) << text;
    EXPECT_TRUE(Contains(text, "password authentication failed")) << text;
    EXPECT_EQ(Count(Server().Log().substr(logBefore), "password authentication failed"), 1u);
    follower->Signal(SIGTERM);
    EXPECT_EQ(follower->Wait(kDeadline), 0);
    EXPECT_EQ(Count(follower->Err(), "refuses"), 1u) << follower->Err();
    EXPECT_FALSE(Contains(follower->Err(), "not-the-password"));
}

// The server's disk: a tablespace on a tmpfs of the test's, filled and then grown.
class SmallTablespace {
public:
    explicit SmallTablespace(const std::string& folder) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,uid=65534,gid=65534,mode=0700") !=
            0) {
            m_reason = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) +
                       "); the server's full disk is tried where the test may mount one";
            return;
        }
        m_mounted = true;
    }
    ~SmallTablespace() {
        if (m_mounted) {
            umount2(m_folder.c_str(), MNT_DETACH);
        }
    }
    SmallTablespace(const SmallTablespace&) = delete;
    SmallTablespace& operator=(const SmallTablespace&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Reason() const { return m_reason; }
    bool Grow() { return mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT, "size=64m") == 0; }

private:
    std::string m_folder;
    std::string m_reason;
    bool m_mounted = false;
};

TEST_F(SyncCommand, aServerWhoseDiskIsFullGetsEverythingOnceItHasRoomAgain) {
    SmallTablespace disk(m_dir / "tablespace");
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Reason();
    }
    chmod(m_dir.Path().c_str(), 0711);  // the server, as nobody, passes through
    const std::string tablespace = "small_" + m_database;
    ASSERT_EQ(AdminValue("postgres", "CREATE TABLESPACE " + tablespace + " LOCATION '" +
                                         (m_dir / "tablespace") + "'"),
              "");
    ASSERT_EQ(AdminValue(m_database, "ALTER TABLE veltro.records SET TABLESPACE " + tablespace),
              "");
    CStation station(Journal());
    const auto session = station.Begin();
    station.Records(session, 3000);
    auto follower = Follow(Station());
    ASSERT_TRUE(follower->ReadUntil(
        [&] { return Contains(follower->Err(), "No space left on device"); }, kDeadline))
        << follower->Err();
    ASSERT_TRUE(Eventually([&] {
        const auto status = Status();
        return status && status->recordsWaiting > 0 &&
               Contains(status->reason, "No space left on device");
    }));
    station.Records(session, 100);  // the station goes on
    ASSERT_TRUE(disk.Grow());
    ASSERT_TRUE(Eventually([&] { return Status() && Status()->UpToDate(); }, 120s))
        << follower->Err();
    follower->Signal(SIGTERM);
    EXPECT_EQ(follower->Wait(kDeadline), 0);
    ExpectSame();
    // The database goes, so that nothing of the server is left on the tmpfs.
    AdminValue("postgres", "DROP DATABASE " + m_database);
    AdminValue("postgres", "DROP TABLESPACE " + tablespace);
}

TEST_F(SyncCommand, statusAsksTheFollowerWhenOneRunsAndTheServerWhenNone) {
    CStation station(Journal());
    const auto session = station.Begin();
    station.Records(session, 2);
    struct Step {
        const char* name;
        std::function<void()> before;
        std::string conninfo;
        int status;
        const char* out;
    };
    const Step steps[] = {
        {"nothing copied yet, server up", [] {}, Station(), 3, "clinic: 2 records waiting\n"},
        {"copied",
         [&] {
             EXPECT_EQ(
                 Sync({"--once", "--journal", Journal(), "--database", Station()})->Wait(kDeadline),
                 0);
         },
         Station(), 0, "clinic: up to date\n"},
        {"one more, server away", [&] { station.Record(session); },
         "host=127.0.0.1 port=1 dbname=x user=veltro_station", 3,
         "clinic: 1 record waiting, server unreachable since "},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        auto status = Sync({"--status", "--journal", Journal(), "--database", step.conninfo});
        EXPECT_EQ(status->Wait(kDeadline), step.status) << status->Err();
        EXPECT_TRUE(Contains(status->Out(), step.out)) << status->Out();
        EXPECT_TRUE(Contains(status->Err(), "no veltro-sync --follow runs")) << status->Err();
    }

    // With a follower, its word is taken: --status asks no server.
    auto follower = Follow(Station());
    ASSERT_TRUE(
        follower->ReadUntil([&] { return Contains(follower->Err(), "up to date"); }, kDeadline))
        << follower->Err();
    ASSERT_TRUE(Eventually([&] { return Status() && Status()->UpToDate(); }));
    auto status =
        Sync({"--status", "--journal", Journal(), "--database", "host=127.0.0.1 port=1 dbname=x"});
    EXPECT_EQ(status->Wait(kDeadline), 0) << status->Err();
    EXPECT_EQ(status->Out(), "clinic: up to date\n");

    auto second = Follow(Station());
    EXPECT_EQ(second->Wait(kDeadline), 1);
    const std::string said = "another veltro-sync follows this journal (process ";
    const auto at = second->Err().find(said);
    ASSERT_NE(at, std::string::npos) << second->Err();
    const std::string pid =
        second->Err().substr(at + said.size(), second->Err().find(')', at) - at - said.size());
    EXPECT_TRUE(!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos)
        << second->Err();
    follower->Signal(SIGTERM);
    EXPECT_EQ(follower->Wait(kDeadline), 0);
}

// A session through the recorder, copied, and exported from the clinic: the same export as
// from the journal, with the station first.
// A session from a simulated device reaches the server marked, and the clinic's export leaves
// it out unless asked, as the journal's export does.
TEST_F(SyncCommand, aSimulatedSessionArrivesMarkedAndIsExportedOnlyWhenAsked) {
    CStation station(Journal());
    const std::int64_t real = station.Begin();
    station.Records(real, 4);
    ASSERT_TRUE(station.Journal().EndSession(real, SessionEnd::Operator));
    SessionStart demo;
    demo.simulated = true;
    const std::int64_t simulated = station.Journal().BeginSession(demo);
    ASSERT_NE(simulated, 0) << station.Journal().LastError();
    station.Records(simulated, 3);
    auto sync = Sync({"--once", "--journal", Journal(), "--database", Station()});
    ASSERT_EQ(sync->Wait(kDeadline), 0) << sync->Err();
    ExpectSame();
    EXPECT_EQ(AdminValue(m_database,
                         "SELECT string_agg(session || ':' || simulated, ',' "
                         "ORDER BY session) FROM veltro.sessions"),
              std::to_string(real) + ":false," + std::to_string(simulated) + ":true");

    const auto recordLines = [](const std::string& csv) { return Count(csv, "\r\n") - 1; };
    auto left = Start(VELTRO_EXPORT_PATH, {"--database", Reader()});
    ASSERT_EQ(left->Wait(kDeadline), 0) << left->Err();
    EXPECT_EQ(recordLines(left->Out()), 4u) << left->Out();
    EXPECT_TRUE(Contains(left->Err(), "left out 1 session recorded from a simulated device"))
        << left->Err();
    auto all = Start(VELTRO_EXPORT_PATH, {"--database", Reader(), "--include-simulated"});
    ASSERT_EQ(all->Wait(kDeadline), 0) << all->Err();
    EXPECT_EQ(recordLines(all->Out()), 7u) << all->Out();
    EXPECT_EQ(all->Err(), "");
    auto last = Start(VELTRO_EXPORT_PATH, {"--database", Reader(), "--last"});
    ASSERT_EQ(last->Wait(kDeadline), 0) << last->Err();
    EXPECT_EQ(recordLines(last->Out()), 4u) << last->Out();
    auto one =
        Start(VELTRO_EXPORT_PATH, {"--database", Reader(), "--session", std::to_string(simulated)});
    EXPECT_EQ(one->Wait(kDeadline), 1);
    EXPECT_TRUE(Contains(one->Err(), "--include-simulated")) << one->Err();
    auto list = Start(VELTRO_EXPORT_PATH, {"--database", Reader(), "--list"});
    ASSERT_EQ(list->Wait(kDeadline), 0) << list->Err();
    EXPECT_EQ(Count(list->Out(), "simulated"), 1u) << list->Out();
    EXPECT_EQ(Count(list->Out(), "real"), 1u) << list->Out();
}

TEST_F(SyncCommand, aRecordedSessionExportsFromTheClinicAsFromTheJournal) {
    std::ofstream(m_dir / "script.txt") << "F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 45 A8 F4\n"
                                           "wait-acks\n"
                                           "F1 07 28 01 00 00 0C 00 2F 0D F4\n"
                                           "wait-acks\n"
                                           "F1 0D 27 0E 07 EA 0B 04 17 05 00 00 00 04 D2 02 F4\n"
                                           "wait-acks\n";
    auto device = Start(VELTRO_DEVSIM_PATH,
                        {"--script", m_dir / "script.txt", "--no-keepalive", "--wait-for-monitor"});
    ASSERT_TRUE(device->ReadUntil([&] { return Contains(device->Out(), "\n"); }, kDeadline));
    const std::string tty = device->Out().substr(0, device->Out().find('\n'));
    auto recorder = Start(VELTRO_RECORD_PATH, {"--device", tty, "--journal", Journal()});
    ASSERT_TRUE(
        device->ReadUntil([&] { return Contains(device->Err(), "script done\n"); }, kDeadline))
        << device->Err();
    recorder->Signal(SIGTERM);
    ASSERT_EQ(recorder->Wait(kDeadline), 0) << recorder->Err();
    device->Signal(SIGTERM);
    device->Wait(kDeadline);
    {
        CJournal journal;
        ASSERT_TRUE(journal.Open(Journal()));
        ASSERT_TRUE(journal.UpdateSessionDetails(1, {"S-9", "Ann", "right", "a, \"quoted\" note"}));
    }
    auto sync = Sync({"--once", "--journal", Journal(), "--database", Station()});
    ASSERT_EQ(sync->Wait(kDeadline), 0) << sync->Err();

    for (const char* format : {"csv", "tsv", "json"}) {
        SCOPED_TRACE(format);
        auto local =
            Start(VELTRO_EXPORT_PATH, {"--journal", Journal(), "--last", "--format", format});
        auto clinic = Start(VELTRO_EXPORT_PATH,
                            {"--database", Reader(), "--subject", "S-9", "--format", format});
        ASSERT_EQ(local->Wait(kDeadline), 0) << local->Err();
        ASSERT_EQ(clinic->Wait(kDeadline), 0) << clinic->Err();
        ASSERT_TRUE(Contains(local->Out(), "S-9")) << local->Out();
        std::string stripped;
        if (std::string(format) == "json") {
            // Each session's station, the one thing the journal's export has not.
            stripped = clinic->Out();
            for (auto at = stripped.find("\"station\": "); at != std::string::npos;
                 at = stripped.find("\"station\": ")) {
                const auto end = stripped.find("\"session\": ", at);
                ASSERT_NE(end, std::string::npos) << stripped;
                EXPECT_NE(stripped.substr(at, end - at).find("\"station_id\": "),
                          std::string::npos);
                stripped.erase(at, end - at);
            }
        } else {
            const char separator = std::string(format) == "csv" ? ',' : '\t';
            std::istringstream lines(clinic->Out());
            for (std::string line; std::getline(lines, line);) {
                ASSERT_NE(line.find(separator), std::string::npos) << line;
                stripped += line.substr(line.find(separator) + 1) + "\n";
            }
            EXPECT_EQ(clinic->Out().substr(0, 8), "station" + std::string(1, separator));
        }
        EXPECT_EQ(stripped, local->Out());
    }
}

}  // namespace
}  // namespace veltro::test
