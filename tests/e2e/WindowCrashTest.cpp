// The window killed at random moments while records arrive: every record the device saw
// acknowledged is in the journal, byte for byte.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <random>

#include "journal/Journal.h"
#include "support/ChildProcess.h"
#include "support/CrashDevice.h"

namespace veltro {
namespace {

using test::Bytes;
using test::DeviceEnd;
using test::kDeadline;
using test::UniqueRecord;

TEST(WindowCrash, windowKilledWhileRecordsArriveLosesNoAcknowledgedRecord) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::filesystem::path dir = [] {
        char name[] = "/tmp/veltro-wcrash-XXXXXX";
        return std::filesystem::path(mkdtemp(name));
    }();
    const std::string journalPath = (dir / "journal.sqlite3").string();
    std::mt19937 random(4711);
    std::vector<Bytes> acknowledged;
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        DeviceEnd device;
        test::CChildProcess window({VELTRO_WINDOW_CHILD_PATH, device.path, journalPath});
        ASSERT_TRUE(window.Started());
        ASSERT_TRUE(window.ReadUntil(
            [&] { return window.Out().find("connected\n") != std::string::npos; }, kDeadline))
            << window.Err();
        const int answered = std::uniform_int_distribution<int>(1, 4)(random);
        test::SendAndKill(device, window, round, answered, random, acknowledged);
    }

    const test::CrashTally tally = test::TallyJournal(journalPath, acknowledged);
    std::printf("window crash test: %d kills, %zu records acknowledged, %d lost\n", kRounds,
                acknowledged.size(), tally.lost);
    EXPECT_EQ(tally.lost, 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltro
