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
#include "common/UniqueFd.h"
#include "devsim/GripGenerator.h"
#include "journal/Journal.h"
#include "protocol/FrameFormat.h"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kDeadline = 30s;

// The device's end of a new pseudo-terminal; the recorder opens the other end by its path.
struct DeviceEnd {
    DeviceEnd() {
        int masterFd = -1;
        int slaveFd = -1;
        if (openpty(&masterFd, &slaveFd, nullptr, nullptr, nullptr) == 0) {
            master.Reset(masterFd);
            slave.Reset(slaveFd);  // held, so that the line stays up while the recorder dies
            path = ttyname(slaveFd);
            fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);
        }
    }

    void Send(const Bytes& frame) const {
        std::size_t done = 0;
        while (done < frame.size()) {
            const ssize_t n = write(master.Get(), frame.data() + done, frame.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd room{master.Get(), POLLOUT, 0};
                poll(&room, 1, 100);
            }
        }
    }

    // Acknowledgement bytes that have come, waiting up to timeout for count of them.
    std::size_t ReadAcks(std::size_t count, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::uint8_t buffer[256];
            ssize_t n;
            while ((n = read(master.Get(), buffer, sizeof buffer)) > 0) {
                received.insert(received.end(), buffer, buffer + n);
            }
            const std::size_t acks = received.size() / kAckFrame.size();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (acks >= count || left.count() <= 0) {
                return acks;
            }
            pollfd ready{master.Get(), POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count()));
        }
    }

    CUniqueFd master;
    CUniqueFd slave;
    std::string path;
    Bytes received;
};

// A record no other round sends: the round and its index are in the date, time and force.
Bytes UniqueRecord(int round, int index) {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = round % 12;
    when.tm_mday = 1 + round / 12 % 28;
    when.tm_hour = index % 24;
    when.tm_min = round % 60;
    return MeasurementFrame(static_cast<std::uint8_t>(index), when, index % 2, 1,
                            static_cast<std::uint16_t>(round * 16 + index));
}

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
