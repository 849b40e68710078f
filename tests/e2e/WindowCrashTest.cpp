// The window killed at random moments while records arrive: every record the device saw
// acknowledged is in the journal, byte for byte.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <random>

#include "ChildProcess.h"
#include "CrashDevice.h"
#include "journal/Journal.h"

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
        for (int i = 0; i < answered; ++i) {
            const Bytes record = UniqueRecord(round, i);
            device.Send(record);
            ASSERT_EQ(device.ReadAcks(static_cast<std::size_t>(i) + 1, kDeadline),
                      static_cast<std::size_t>(i) + 1)
                << window.Err();
            acknowledged.push_back(record);
        }
        const Bytes last = UniqueRecord(round, answered);
        device.Send(last);
        const auto until =
            std::chrono::steady_clock::now() +
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random));
        while (std::chrono::steady_clock::now() < until) {
            // spin: the moment of the kill, not a wait for anything
        }
        window.Signal(SIGKILL);
        EXPECT_EQ(window.Wait(kDeadline), -1);
        if (device.ReadAcks(static_cast<std::size_t>(answered) + 1, std::chrono::milliseconds(0)) >
            static_cast<std::size_t>(answered)) {
            acknowledged.push_back(last);
        }
    }

    CJournal journal;
    ASSERT_TRUE(journal.Open(journalPath)) << journal.LastError();
    std::map<Bytes, int> journalled;
    for (const auto& session : journal.ListSessions()) {
        EXPECT_EQ(session.ended, SessionEnd::FoundUnfinished);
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
    std::printf("window crash test: %d kills, %zu records acknowledged, %d lost\n", kRounds,
                acknowledged.size(), lost);
    EXPECT_EQ(lost, 0);
    journal.Close();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltro
