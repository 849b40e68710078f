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

#include "common/UniqueFd.h"
#include "devsim/GripGenerator.h"
#include "protocol/FrameFormat.h"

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

}  // namespace veltro::test
