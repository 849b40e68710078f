#include "journal/Journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "journal/JournalLocation.h"
#include "journal/JournalTestSupport.h"
#include "journal/ProcessTag.h"

namespace veltro {
namespace {

using test::ScratchDir;

class JournalTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_journal.Open(m_path)) << m_journal.LastError(); }

    std::int64_t Begin(const std::string& startedAt, const std::string& subject = {},
                       bool simulated = false) {
        SessionStart start;
        start.startedAt = startedAt;
        start.comName = "COM3";
        start.devicePath = "/dev/ttyUSB0";
        start.simulated = simulated;
        const std::int64_t id = m_journal.BeginSession(start);
        EXPECT_NE(id, 0) << m_journal.LastError();
        if (!subject.empty()) {
            SessionDetails details;
            details.subjectId = subject;
            EXPECT_TRUE(m_journal.UpdateSessionDetails(id, details)) << m_journal.LastError();
        }
        return id;
    }

    ScratchDir m_dir;
    std::string m_path = (m_dir / "journal.sqlite3").string();
    CJournal m_journal;
};

TEST_F(JournalTest, recordsComeBackFieldForField) {
    const std::int64_t session = Begin("2026-12-12T10:00:00.000Z");
    RecordRow trial = test::TrialRow(session, 1, 325);
    trial.reportText = u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n\u00e9\u4e2d";
    RecordRow statistics = test::StatisticsRow(session, 2);
    statistics.acknowledged = false;
    ASSERT_TRUE(m_journal.AppendRecord(trial)) << m_journal.LastError();
    ASSERT_TRUE(m_journal.AppendRecord(statistics)) << m_journal.LastError();
    EXPECT_NE(trial.id, 0);
    EXPECT_NE(statistics.id, trial.id);

    const auto records = m_journal.Records(session);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], trial);
    EXPECT_EQ(records[1], statistics);
}

TEST_F(JournalTest, recordWithoutTimeIsStampedNowInUtcWithMilliseconds) {
    const std::int64_t session = Begin({});
    RecordRow row = test::TrialRow(session, 1, 100);
    row.receivedAt.clear();
    ASSERT_TRUE(m_journal.AppendRecord(row));
    EXPECT_THAT(m_journal.Records(session)[0].receivedAt,
                testing::MatchesRegex(R"(20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:)"
                                      R"([0-6][0-9]\.[0-9][0-9][0-9]Z)"));
}

TEST_F(JournalTest, aRecordTwiceInOneSessionIsRefusedAndTheFirstKept) {
    const std::int64_t session = Begin("2026-12-12T10:00:00.000Z");
    RecordRow first = test::TrialRow(session, 1, 100);
    RecordRow again = test::TrialRow(session, 1, 200);
    ASSERT_TRUE(m_journal.AppendRecord(first));
    EXPECT_FALSE(m_journal.AppendRecord(again));
    EXPECT_FALSE(m_journal.LastError().empty());
    ASSERT_EQ(m_journal.Records(session).size(), 1u);
    EXPECT_EQ(m_journal.Records(session)[0].forceTenths, 100);
}

TEST_F(JournalTest, sessionKeepsWhereItCameFromHowItEndedAndItsCounters) {
    SessionStart start;
    start.startedAt = "2026-12-12T10:00:00.000Z";
    start.comName = "COM4";
    start.devicePath = "/dev/ttyACM0";
    start.deviceById = "/dev/serial/by-id/usb-Grip_Meter-if00";
    const std::int64_t id = m_journal.BeginSession(start);
    ASSERT_NE(id, 0);

    auto running = m_journal.Session(id);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->endedAt, "");
    EXPECT_EQ(running->ended, std::nullopt);
    EXPECT_EQ(running->programVersion, VELTRO_VERSION_TEXT);
    EXPECT_EQ(running->host, HostName());

    const SessionCounters counters{61, 2, 1, 3};
    ASSERT_TRUE(m_journal.SaveCounters(id, counters));
    ASSERT_TRUE(m_journal.EndSession(id, SessionEnd::Watchdog, "2026-12-12T10:01:01.500Z"));
    RecordRow row = test::TrialRow(id, 1, 100);
    ASSERT_TRUE(m_journal.AppendRecord(row));
    ASSERT_TRUE(m_journal.SetAcknowledged(row.id, false));

    const auto ended = m_journal.Session(id);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->comName, "COM4");
    EXPECT_EQ(ended->devicePath, "/dev/ttyACM0");
    EXPECT_EQ(ended->deviceById, "/dev/serial/by-id/usb-Grip_Meter-if00");
    EXPECT_EQ(ended->endedAt, "2026-12-12T10:01:01.500Z");
    EXPECT_EQ(ended->ended, SessionEnd::Watchdog);
    EXPECT_EQ(ended->counters, counters);
    EXPECT_FALSE(m_journal.Records(id)[0].acknowledged);
}

TEST_F(JournalTest, everyWayASessionEndsIsStoredAndReadBack) {
    for (auto how : {SessionEnd::Operator, SessionEnd::Watchdog, SessionEnd::HangUp,
                     SessionEnd::ProgramExit, SessionEnd::FoundUnfinished}) {
        const std::int64_t id = Begin("2026-12-12T10:00:00.000Z");
        ASSERT_TRUE(m_journal.EndSession(id, how)) << SessionEndText(how);
        EXPECT_EQ(m_journal.Session(id)->ended, how) << SessionEndText(how);
        EXPECT_EQ(SessionEndFromText(SessionEndText(how)), how);
    }
}

TEST_F(JournalTest, detailsAreUpdatedAndAMissingSessionSaysSo) {
    const std::int64_t id = Begin("2026-12-12T10:00:00.000Z");
    const SessionDetails details{"S-7", "Dr. O'Neil", "right", "line one\nline \"two\""};
    ASSERT_TRUE(m_journal.UpdateSessionDetails(id, details)) << m_journal.LastError();
    EXPECT_EQ(m_journal.Session(id)->details, details);

    EXPECT_FALSE(m_journal.UpdateSessionDetails(id + 100, details));
    EXPECT_NE(m_journal.LastError().find("no session"), std::string::npos);
    EXPECT_FALSE(m_journal.Session(id + 100).has_value());
}

TEST_F(JournalTest, sessionsAreListedBySubjectAndDateOldestFirst) {
    const auto a = Begin("2026-11-30T23:59:59.999Z", "S-1");
    const auto b = Begin("2026-12-01T00:00:00.000Z", "S-2");
    const auto c = Begin("2026-12-01T12:00:00.000Z", "S-1");
    const auto d = Begin("2026-12-02T00:00:00.000Z", "S-1");
    RecordRow trial = test::TrialRow(c, 1, 100);
    RecordRow statistics = test::StatisticsRow(c, 2);
    ASSERT_TRUE(m_journal.AppendRecord(trial));
    ASSERT_TRUE(m_journal.AppendRecord(statistics));

    auto ids = [](const std::vector<SessionRow>& rows) {
        std::vector<std::int64_t> out;
        for (const auto& row : rows) {
            out.push_back(row.id);
        }
        return out;
    };
    struct Case {
        SessionFilter filter;
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {{"", "", "", 0}, {a, b, c, d}},
        {{"S-1", "", "", 0}, {a, c, d}},
        {{"", "2026-12-01", "", 0}, {b, c, d}},
        {{"", "", "2026-12-01", 0}, {a, b, c}},  // a bare date includes its whole day
        {{"", "", "2026-12-01T12:00:00.000Z", 0}, {a, b}},
        {{"S-1", "2026-12-01", "2026-12-01", 0}, {c}},
        {{"", "", "", 2}, {c, d}},  // the newest two, still oldest first
        {{"nobody", "", "", 0}, {}},
    };
    for (const auto& [filter, expected] : cases) {
        EXPECT_EQ(ids(m_journal.ListSessions(filter)), expected)
            << "subject=" << filter.subjectId << " since=" << filter.since
            << " until=" << filter.until << " limit=" << filter.limit;
    }
    EXPECT_EQ(ids(m_journal.SessionsOfSubject("S-2")), std::vector<std::int64_t>{b});
    EXPECT_EQ(m_journal.LastSessionId(), d);
    const auto listed = m_journal.ListSessions({"S-1", "2026-12-01T12:00", "", 0});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].trialCount, 1);
    EXPECT_EQ(listed[0].statisticsCount, 1);
}

// A simulated device's sessions are listed as such, but are no part of a subject's history, and
// the newest real session is found past them.
TEST_F(JournalTest, simulatedSessionsAreMarkedAndLeftOutOfHistoriesWhenAsked) {
    const auto real = Begin("2026-12-01T09:00:00.000Z", "S-1");
    const auto demo = Begin("2026-12-01T10:00:00.000Z", "S-1", true);
    const auto later = Begin("2026-12-02T09:00:00.000Z", "S-1");
    const auto newest = Begin("2026-12-03T09:00:00.000Z", "S-2", true);

    auto ids = [](const std::vector<SessionRow>& rows) {
        std::vector<std::int64_t> out;
        for (const auto& row : rows) {
            out.push_back(row.id);
        }
        return out;
    };
    SessionFilter realOnly;
    realOnly.includeSimulated = false;
    SessionFilter realSince = realOnly;
    realSince.since = "2026-12-01T09:30";
    SessionFilter newestReal = realOnly;
    newestReal.limit = 1;
    EXPECT_EQ(ids(m_journal.ListSessions()),
              (std::vector<std::int64_t>{real, demo, later, newest}));
    EXPECT_EQ(ids(m_journal.ListSessions(realOnly)), (std::vector<std::int64_t>{real, later}));
    EXPECT_EQ(ids(m_journal.ListSessions(realSince)), std::vector<std::int64_t>{later});
    EXPECT_EQ(ids(m_journal.ListSessions(newestReal)), std::vector<std::int64_t>{later});
    EXPECT_EQ(ids(m_journal.SessionsOfSubject("S-1")), (std::vector<std::int64_t>{real, later}));
    EXPECT_TRUE(m_journal.SessionsOfSubject("S-2").empty());
    EXPECT_EQ(m_journal.LastSessionId(), newest);
    EXPECT_EQ(m_journal.LastSessionId(false), later);
    EXPECT_TRUE(m_journal.Session(demo)->simulated);
    EXPECT_FALSE(m_journal.Session(real)->simulated);
}

TEST_F(JournalTest, emptyJournalHasNoLastSession) {
    EXPECT_EQ(m_journal.LastSessionId(), 0);
}

// A session of a process that died is closed at the next opening, dated by its last record;
// those of a live process and of another machine are left running.
TEST_F(JournalTest, onlySessionsOfDeadProcessesAreClosedAsFoundUnfinished) {
    const std::string path = m_path;
    m_journal.Close();  // no open connection or syncer thread across the fork
    const auto child =
        test::RunInChild(m_dir.path().string(), test::FolderView::AsIs, [&](int out) {
            CJournal journal;
            if (!journal.Open(path)) {
                return 1;
            }
            const auto id = journal.BeginSession(test::StartedAt("2026-12-12T09:00:00.000Z"));
            RecordRow first = test::TrialRow(id, 1, 100);
            first.receivedAt = "2026-12-12T09:00:05.000Z";
            RecordRow last = test::TrialRow(id, 2, 100);
            last.receivedAt = "2026-12-12T09:07:30.250Z";
            if (!journal.AppendRecord(first) || !journal.AppendRecord(last)) {
                return 2;
            }
            const auto empty = journal.BeginSession(test::StartedAt("2026-12-12T09:10:00.000Z"));
            test::WriteText(out, std::to_string(id) + " " + std::to_string(empty));
            _exit(0);  // dies with both sessions open
        });
    ASSERT_EQ(child.exitCode, 0);
    std::int64_t crashed = 0;
    std::int64_t crashedEmpty = 0;
    ASSERT_EQ(std::sscanf(child.output.c_str(), "%ld %ld", &crashed, &crashedEmpty), 2);

    ASSERT_TRUE(m_journal.Open(m_path)) << m_journal.LastError();
    EXPECT_EQ(m_journal.FoundUnfinishedCount(), 2);
    const auto live = Begin("2026-12-12T09:30:00.000Z");  // this process, still running
    const auto elsewhere =
        m_journal.BeginSession(test::StartedAt("2026-12-12T09:40:00.000Z", "another-machine"));

    CJournal reopened;
    ASSERT_TRUE(reopened.Open(m_path)) << reopened.LastError();
    EXPECT_EQ(reopened.FoundUnfinishedCount(), 0);
    const auto closed = reopened.Session(crashed);
    EXPECT_EQ(closed->ended, SessionEnd::FoundUnfinished);
    EXPECT_EQ(closed->endedAt, "2026-12-12T09:07:30.250Z");
    const auto closedEmpty = reopened.Session(crashedEmpty);
    EXPECT_EQ(closedEmpty->ended, SessionEnd::FoundUnfinished);
    EXPECT_EQ(closedEmpty->endedAt, "2026-12-12T09:10:00.000Z");
    EXPECT_EQ(reopened.Session(live)->ended, std::nullopt);
    EXPECT_EQ(reopened.Session(elsewhere)->ended, std::nullopt);
}

TEST(ProcessTag, namesThisProcessAliveAndAStaleTagDead) {
    const std::string tag = CurrentProcessTag();
    ASSERT_FALSE(tag.empty());
    EXPECT_TRUE(ProcessTagIsAlive(tag));
    // Same pid, another start time: the pid was reused by someone else.
    EXPECT_FALSE(ProcessTagIsAlive(tag + "1"));
    for (const char* bad : {"", "x", "boot:", "boot:abc:1", "boot:-1:1"}) {
        EXPECT_FALSE(ProcessTagIsAlive(bad)) << bad;
    }
}

TEST(JournalLocation, followsXdgDataHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/data", "/home/ann", "/data/veltro/journal.sqlite3"},
        {nullptr, "/home/ann", "/home/ann/.local/share/veltro/journal.sqlite3"},
        {"", "/home/ann", "/home/ann/.local/share/veltro/journal.sqlite3"},
        {"relative/data", "/home/ann", "/home/ann/.local/share/veltro/journal.sqlite3"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const auto& [xdg, home, expected] : cases) {
        EXPECT_EQ(DefaultJournalPath(xdg, home), expected)
            << (xdg ? xdg : "(unset)") << " " << (home ? home : "(unset)");
    }
}

TEST(JournalLocation, commandLineThenSettingThenDefaultAndTheDemoBesideIt) {
    const std::string fallback = DefaultJournalPath();
    ASSERT_FALSE(fallback.empty());
    const std::string fallbackFolder = fallback.substr(0, fallback.rfind('/') + 1);
    struct Case {
        std::string commandLine;
        std::string setting;
        bool simulated;
        std::string expected;
    };
    const Case cases[] = {
        {"/cli/j.sqlite3", "/set/j.sqlite3", false, "/cli/j.sqlite3"},
        {"/cli/j.sqlite3", "/set/j.sqlite3", true, "/cli/j.sqlite3"},
        {"", "/set/j.sqlite3", false, "/set/j.sqlite3"},
        {"", "/set/j.sqlite3", true, "/set/demo-journal.sqlite3"},
        {"", "", false, fallback},
        {"", "", true, fallbackFolder + "demo-journal.sqlite3"},
    };
    for (const auto& [commandLine, setting, simulated, expected] : cases) {
        EXPECT_EQ(ChooseJournalPath(commandLine, setting, simulated), expected)
            << "'" << commandLine << "' '" << setting << "' " << simulated;
    }
}

}  // namespace
}  // namespace veltro
