// veltro-sync killed outright, again and again, while a device records through veltro-record:
// the server must end up with every committed record exactly once, and the device must have
// had every acknowledgement all the while.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "ClinicTestSupport.h"
#include "clinic/ClinicSchema.h"
#include "stress/RecorderStressSupport.h"

namespace veltro::test {
namespace {

using namespace std::chrono_literals;

TEST(ClinicStress, syncKilledAtFiftyRandomMomentsWhileADeviceRecordsLosesAndRepeatsNothing) {
    VELTRO_NEEDS_SERVER();
    constexpr int kKills = 50;
    const std::string database = Server().NewClinicDatabase();
    ASSERT_FALSE(database.empty()) << Server().Reason();
    CScratch dir;
    const std::string journal = dir / "journal.sqlite3";
    const std::string station = Server().Conninfo(database, kStationRole);

    DeviceLine line;
    auto recorder = StartRecorder({"--device", line.Path(), "--journal", journal});
    ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> sent{0};
    std::atomic<std::size_t> unacknowledged{0};
    std::thread device([&] {
        std::mt19937 rng(50);
        while (!stop) {
            const bool statistics = sent % 6 == 5;
            if (!line.Send(statistics ? Statistics(rng) : Measurement(rng))) {
                return;
            }
            ++sent;
            if (!line.WaitAcks(sent)) {
                ++unacknowledged;
                return;  // the count is off for good
            }
            if (sent % 20 == 0) {
                line.Send(BuildFrame(0x07, {}));  // keep-alive
            }
            std::this_thread::sleep_for(3ms);  // the device's pace
        }
    });

    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int> moment(0, 400);
    for (int kill = 0; kill < kKills; ++kill) {
        CChildProcess sync(
            {VELTRO_SYNC_PATH, "--follow", "--journal", journal, "--database", station});
        ASSERT_TRUE(sync.Started());
        // The random moment is the case under test; nothing waits on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(rng)));
        sync.Signal(SIGKILL);
        sync.Wait(60s);
    }
    stop = true;
    device.join();
    EXPECT_EQ(unacknowledged, 0u);
    EXPECT_EQ(line.Acks(), sent.load());

    CChildProcess last({VELTRO_SYNC_PATH, "--once", "--journal", journal, "--database", station});
    EXPECT_EQ(last.Wait(60s), 0) << last.Err();
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(60s), 0) << recorder->Err();
    CChildProcess closing(
        {VELTRO_SYNC_PATH, "--once", "--journal", journal, "--database", station});
    EXPECT_EQ(closing.Wait(60s), 0) << closing.Err();

    const Comparison c = Compare(journal, Server().Conninfo(database, kReaderRole));
    std::printf(
        "%d kills, %zu records sent and acknowledged, %lld committed: %lld lost, %lld "
        "duplicated\n",
        kKills, sent.load(), static_cast<long long>(c.localRecords), static_cast<long long>(c.lost),
        static_cast<long long>(c.duplicated));
    EXPECT_EQ(c.localRecords, static_cast<std::int64_t>(sent.load()));
    EXPECT_EQ(c.lost, 0);
    EXPECT_EQ(c.duplicated, 0);
    EXPECT_EQ(c.differences, "");
}

}  // namespace
}  // namespace veltro::test
