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

#include "common/UniqueFd.h"
#include "devsim/GripGenerator.h"
#include "journal/Journal.h"
#include "protocol/FrameFormat.h"
#include "support/ChildProcess.h"
#include "support/CrashDevice.h"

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

        // Some records answered in full, then one more with the kill somewhere in its handling.
        const int answered = std::uniform_int_distribution<int>(0, 4)(random);
        if (!test::SendAndKill(device, recorder, round, answered, random, acknowledged)) {
            ++killedBeforeAck;
        }
        ++rounds;
    }

    const test::CrashTally tally = test::TallyJournal(journalPath, acknowledged);
    std::printf(
        "crash test: %d kills, %zu records acknowledged, %d lost; the last record "
        "unacknowledged in %d rounds, of which journalled in %d\n",
        rounds, acknowledged.size(), tally.lost, killedBeforeAck, tally.keptUnacknowledged);
    EXPECT_EQ(tally.sessions, static_cast<std::size_t>(rounds));
    EXPECT_EQ(tally.lost, 0);
    EXPECT_GT(killedBeforeAck, 0);
    EXPECT_LT(killedBeforeAck, rounds);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltro
