#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "journal/Journal.h"
#include "journal/JournalSyncer.h"
#include "journal/JournalTestSupport.h"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using test::ScratchDir;

// A writer process that appends records 1, 2, ... to one new session and reports each sequence
// number on out once its commit has returned. It never ends by itself.
[[noreturn]] void WriteRecordsForever(const std::string& path, int out) {
    CJournal journal;
    if (!journal.Open(path)) {
        _exit(1);
    }
    const std::int64_t session = journal.BeginSession({});
    test::WriteText(out, "S" + std::to_string(session) + "\n");
    for (std::int64_t seq = 1;; ++seq) {
        RecordRow row = test::TrialRow(session, seq, static_cast<int>(seq % 65536));
        if (!journal.AppendRecord(row)) {
            _exit(2);
        }
        test::WriteText(out, std::to_string(seq) + "\n");
    }
}

// Kills a writer at a random moment, again and again: every record whose commit had returned
// is in the journal, byte for byte.
TEST(JournalDurability, killedWriterLosesNoRecordWhoseCommitReturned) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    std::mt19937 random(20261212);
    int lost = 0;
    int confirmed = 0;
    for (int round = 0; round < 25; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            WriteRecordsForever(path, fds[1]);
        }
        close(fds[1]);
        // Kill after a random number of confirmed records, in the middle of the next commit
        // more often than not.
        const int killAfter = std::uniform_int_distribution<int>(0, 60)(random);
        std::string text;
        char buffer[256];
        auto lines = [&] { return std::count(text.begin(), text.end(), '\n'); };
        while (lines() < killAfter + 1) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        kill(pid, SIGKILL);
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with " << WEXITSTATUS(status);

        std::istringstream in(text);
        std::string line;
        std::getline(in, line);
        ASSERT_EQ(line[0], 'S');
        const std::int64_t session = std::stoll(line.substr(1));
        CJournal journal;
        ASSERT_TRUE(journal.Open(path)) << journal.LastError();
        const auto records = journal.Records(session);
        while (std::getline(in, line)) {
            const std::int64_t seq = std::stoll(line);
            ++confirmed;
            RecordRow expected = test::TrialRow(session, seq, static_cast<int>(seq % 65536));
            if (seq > static_cast<std::int64_t>(records.size())) {
                ++lost;
                continue;
            }
            expected.id = records[static_cast<std::size_t>(seq - 1)].id;
            EXPECT_EQ(records[static_cast<std::size_t>(seq - 1)], expected);
        }
        EXPECT_EQ(journal.Session(session)->ended, SessionEnd::FoundUnfinished);
    }
    EXPECT_EQ(lost, 0) << "of " << confirmed << " confirmed records";
}

// Two programs write their own sessions into one journal while a third reads it.
TEST(JournalDurability, twoWritersAndAReaderShareOneJournal) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    constexpr int kRecords = 300;
    {
        CJournal create;
        ASSERT_TRUE(create.Open(path));
    }
    pid_t writers[2];
    for (pid_t& pid : writers) {
        pid = fork();
        if (pid == 0) {
            CJournal journal;
            if (!journal.Open(path, CJournal::Mode::ReadWrite, 0)) {
                _exit(1);
            }
            const std::int64_t session = journal.BeginSession({});
            for (int seq = 1; seq <= kRecords; ++seq) {
                RecordRow row = test::TrialRow(session, seq, seq);
                if (!journal.AppendRecord(row)) {
                    std::fprintf(stderr, "%s\n", journal.LastError().c_str());
                    _exit(2);
                }
            }
            _exit(journal.EndSession(session, SessionEnd::Operator) ? 0 : 3);
        }
    }
    CJournal reader;
    ASSERT_TRUE(reader.Open(path, CJournal::Mode::ReadOnly)) << reader.LastError();
    for (pid_t pid : writers) {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            ASSERT_LE(reader.ListSessions().size(), 2u) << reader.LastError();
            EXPECT_TRUE(reader.LastError().empty()) << reader.LastError();
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    const auto sessions = reader.ListSessions();
    ASSERT_EQ(sessions.size(), 2u);
    for (const auto& session : sessions) {
        EXPECT_EQ(session.trialCount, kRecords);
        EXPECT_EQ(session.ended, SessionEnd::Operator);
        const auto records = reader.Records(session.id);
        ASSERT_EQ(records.size(), static_cast<std::size_t>(kRecords));
        for (int i = 0; i < kRecords; ++i) {
            EXPECT_EQ(records[static_cast<std::size_t>(i)].forceTenths, i + 1);
        }
    }
}

TEST(JournalDurability, syncerRunsAfterACommitWithoutBeingAsked) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    CJournal journal;
    ASSERT_TRUE(journal.Open(path));
    CJournalSyncer syncer(path, 10ms);
    const long before = syncer.SyncCount();
    syncer.Notify();
    EXPECT_TRUE(syncer.WaitForSyncs(before + 1, 20s));
}

// After a sync the records are in the database file itself, not only in the write-ahead log.
TEST(JournalDurability, syncMovesCommittedRecordsIntoTheDatabaseFile) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    CJournal journal;
    ASSERT_TRUE(journal.Open(path));
    const auto session = journal.BeginSession({});
    for (int seq = 1; seq <= 50; ++seq) {
        RecordRow row = test::TrialRow(session, seq, seq);
        ASSERT_TRUE(journal.AppendRecord(row));
    }
    ASSERT_TRUE(journal.SyncNow()) << journal.LastError();

    const std::string copy = (dir / "copy.sqlite3").string();
    std::filesystem::copy_file(path, copy);
    CJournal alone;
    ASSERT_TRUE(alone.Open(copy, CJournal::Mode::ReadOnly)) << alone.LastError();
    EXPECT_EQ(alone.Records(session).size(), 50u);
}

// Restarting the write-ahead log after a checkpoint syncs its header. The syncer does that
// itself, so the next commit on the acknowledging thread only appends.
TEST(JournalDurability, syncerRestartsTheLogSoTheNextCommitDoesNotHaveTo) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    CJournal journal;
    ASSERT_TRUE(journal.Open(path));
    const auto session = journal.BeginSession({});
    const auto logSalts = [&] {
        std::ifstream log(path + "-wal", std::ios::binary);
        std::array<char, 8> salts{};
        log.seekg(16);
        log.read(salts.data(), salts.size());
        return salts;
    };
    for (int seq = 1; seq <= 50; ++seq) {
        RecordRow row = test::TrialRow(session, seq, seq);
        ASSERT_TRUE(journal.AppendRecord(row));
    }
    const auto beforeCheckpoint = logSalts();
    ASSERT_TRUE(journal.SyncNow()) << journal.LastError();
    const auto restarted = logSalts();
    EXPECT_NE(restarted, beforeCheckpoint);

    RecordRow row = test::TrialRow(session, 51, 51);
    ASSERT_TRUE(journal.AppendRecord(row));
    EXPECT_EQ(logSalts(), restarted);
    EXPECT_EQ(journal.Records(session).size(), 51u);
}

// The syncer checkpoints once the log file has grown; the file must shrink again when the log
// restarts, or every later sync would checkpoint.
TEST(JournalDurability, restartedLogFileIsCutBack) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    CJournal journal;
    ASSERT_TRUE(journal.Open(path));
    const auto session = journal.BeginSession({});
    for (int seq = 1; seq <= 200; ++seq) {
        RecordRow row = test::TrialRow(session, seq, seq);
        ASSERT_TRUE(journal.AppendRecord(row));
    }
    const auto grown = std::filesystem::file_size(path + "-wal");
    ASSERT_GT(grown, 200u * 1024u);
    ASSERT_TRUE(journal.SyncNow()) << journal.LastError();
    EXPECT_LT(std::filesystem::file_size(path + "-wal"), 16u * 1024u);
    EXPECT_EQ(journal.Records(session).size(), 200u);
}

}  // namespace
}  // namespace veltro
