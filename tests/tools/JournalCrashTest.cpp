// The recorder killed at random moments while records arrive: every record the device saw
// acknowledged is in the journal, byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CrashDevice.h"
#include "common/UniqueFd.h"
#include "devsim/GripGenerator.h"
#include "journal/Journal.h"
#include "protocol/FrameFormat.h"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

using test::DeviceEnd;
using test::kDeadline;
using test::UniqueRecord;

TEST(JournalCrash, recorderKilledAtRandomMomentsLosesNoAcknowledgedRecord) {
    const std::filesystem::path dir = [] {
        char name[] = "/tmp/veltro-crash-XXXXXX";
        return std::filesystem::path(mkdtemp(name));
    }();
    const std::string journalPath = (dir / "journal.sqlite3").string();
    std::mt19937 random(1212);
    std::vector<Bytes> acknowledged;
    int rounds = 0;
    int killedBeforeAck = 0;
    for (int round = 0; round < 200; ++round) {
        DeviceEnd device;
        ASSERT_FALSE(device.path.empty());
        test::CChildProcess recorder(
            {VELTRO_RECORD_PATH, "--device", device.path, "--journal", journalPath});
        ASSERT_TRUE(recorder.Started());
        ASSERT_TRUE(recorder.ReadUntil(
            [&] { return recorder.Err().find("Connected !!!!\n") != std::string::npos; },
            kDeadline))
            << recorder.Err();

        // Some records answered in full, then one more with the kill somewhere in its handling:
        // before it is read, during its commit, between commit and acknowledgement, or after.
        const int answered = std::uniform_int_distribution<int>(0, 4)(random);
        for (int i = 0; i < answered; ++i) {
            const Bytes record = UniqueRecord(round, i);
            device.Send(record);
            ASSERT_EQ(device.ReadAcks(static_cast<std::size_t>(i) + 1, kDeadline),
                      static_cast<std::size_t>(i + 1))
                << recorder.Err();
            acknowledged.push_back(record);
        }
        const Bytes last = UniqueRecord(round, answered);
        device.Send(last);
        const auto delay =
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random));
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
            // spin: the moment of the kill, not a wait for anything
        }
        recorder.Signal(SIGKILL);
        EXPECT_EQ(recorder.Wait(kDeadline), -1);
        // An acknowledgement written before the kill is still on its way to the device.
        if (device.ReadAcks(static_cast<std::size_t>(answered) + 1, 0ms) >
            static_cast<std::size_t>(answered)) {
            acknowledged.push_back(last);
        } else {
            ++killedBeforeAck;
        }
        ++rounds;
    }

    CJournal journal;
    ASSERT_TRUE(journal.Open(journalPath)) << journal.LastError();
    std::map<Bytes, int> journalled;
    const auto sessions = journal.ListSessions();
    for (const auto& session : sessions) {
        EXPECT_EQ(session.ended, SessionEnd::FoundUnfinished) << session.id;
        for (const auto& record : journal.Records(session.id)) {
            ++journalled[record.frame];
        }
    }
    int lost = 0;
    for (const Bytes& record : acknowledged) {
        if (journalled[record]-- <= 0) {
            ++lost;
        }
    }
    // Killed between commit and acknowledgement: kept, and the device will send it again.
    int keptUnacknowledged = 0;
    for (const auto& [record, left] : journalled) {
        keptUnacknowledged += left;
    }
    std::printf(
        "crash test: %d kills, %zu records acknowledged, %d lost; the last record "
        "unacknowledged in %d rounds, of which journalled in %d\n",
        rounds, acknowledged.size(), lost, killedBeforeAck, keptUnacknowledged);
    EXPECT_EQ(lost, 0);
    EXPECT_GT(killedBeforeAck, 0);
    EXPECT_LT(killedBeforeAck, rounds);
    journal.Close();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltro
