#pragma once
// The device's side of a crash test: a new pseudo-terminal per run, records no other run sends,
// and the acknowledgements that came back.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <random>

#include "common/UniqueFd.h"
#include "devsim/GripGenerator.h"
#include "journal/Journal.h"
#include "protocol/FrameFormat.h"
#include "support/ChildProcess.h"

namespace veltro::test {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

inline constexpr auto kDeadline = 30s;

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
inline Bytes UniqueRecord(int round, int index) {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = round % 12;
    when.tm_mday = 1 + round / 12 % 28;
    when.tm_hour = index % 24;
    when.tm_min = round % 60;
    return MeasurementFrame(static_cast<std::uint8_t>(index), when, index % 2, 1,
                            static_cast<std::uint16_t>(round * 16 + index));
}

// Sends `answered` records, each answered before the next, then one more, and kills the
// monitor a random moment after it: before the record is read, during its commit, between
// commit and acknowledgement, or after. What the device saw acknowledged goes to acknowledged;
// true when the last record was among it.
inline bool SendAndKill(DeviceEnd& device, CChildProcess& monitor, int round, int answered,
                        std::mt19937& random, std::vector<Bytes>& acknowledged) {
    for (int i = 0; i < answered; ++i) {
        const Bytes record = UniqueRecord(round, i);
        device.Send(record);
        EXPECT_EQ(device.ReadAcks(static_cast<std::size_t>(i) + 1, kDeadline),
                  static_cast<std::size_t>(i) + 1)
            << monitor.Err();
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
    monitor.Signal(SIGKILL);
    EXPECT_EQ(monitor.Wait(kDeadline), -1);
    // An acknowledgement written before the kill is still on its way to the device.
    if (device.ReadAcks(static_cast<std::size_t>(answered) + 1, 0ms) >
        static_cast<std::size_t>(answered)) {
        acknowledged.push_back(last);
        return true;
    }
    return false;
}

struct CrashTally {
    int lost = 0;                // acknowledged, and not in the journal
    int keptUnacknowledged = 0;  // in the journal, killed before the acknowledgement went out
    std::size_t sessions = 0;
};

// Every session must have been closed as found unfinished by the next start.
inline CrashTally TallyJournal(const std::string& journalPath,
                               const std::vector<Bytes>& acknowledged) {
    CrashTally tally;
    CJournal journal;
    EXPECT_TRUE(journal.Open(journalPath)) << journal.LastError();
    // Keyed by text: GCC 12 at -O3 misreads the byte vectors' <=> in a map as a memcmp past
    // any object's size (-Wstringop-overread) and no pragma reaches inside the library.
    std::map<std::string, int> journalled;
    const auto key = [](const Bytes& frame) { return std::string(frame.begin(), frame.end()); };
    const auto sessions = journal.ListSessions();
    tally.sessions = sessions.size();
    for (const auto& session : sessions) {
        EXPECT_EQ(session.ended, SessionEnd::FoundUnfinished) << session.id;
        for (const auto& record : journal.Records(session.id)) {
            ++journalled[key(record.frame)];
        }
    }
    for (const Bytes& record : acknowledged) {
        if (journalled[key(record)]-- <= 0) {
            ++tally.lost;
        }
    }
    for (const auto& [record, left] : journalled) {
        tally.keptUnacknowledged += left;
    }
    return tally;
}

}  // namespace veltro::test
