#pragma once
// The device side of the keep-alive trials: on a pseudo-terminal's master end, a keep-alive,
// then, 0, 1 or 2 ms later and in a write of its own, a measurement record; then the wait for
// its acknowledgement. Each record carries its trial's number (as its year), so the log shows
// which ones came through. A monitor that throws away what follows a keep-alive loses some.

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "protocol/FrameFormat.h"

namespace veltro::test {

struct KeepAliveTrial {
    int gapMs = 0;
    int number = 0;  // the record's year
    bool acknowledged = false;
};

class CKeepAliveTrials {
public:
    static constexpr std::array<int, 3> kGapsMs{0, 1, 2};

    // trialsPerGap trials for each gap, gaps taking turns.
    CKeepAliveTrials(int master, int trialsPerGap) : m_master(master) {
        for (int i = 0; i < trialsPerGap; ++i) {
            for (int gap : kGapsMs) {
                m_trials.push_back({gap, 1000 + static_cast<int>(m_trials.size()), false});
            }
        }
    }

    // Runs the trials; each waits at most ackWait for its acknowledgement. A monitor that loses
    // records would make the run long, so it ends after maxLost unacknowledged ones; the trials
    // not run count as lost. Any thread.
    void Run(std::chrono::milliseconds ackWait = std::chrono::milliseconds(3000), int maxLost = 3) {
        int lost = 0;
        static constexpr std::uint8_t kKeepAlive[] = {0xF1, 0x01, 0x07, 0x06, 0xF4};
        for (KeepAliveTrial& trial : m_trials) {
            const std::vector<std::uint8_t> record = Record(trial.number);
            WriteAll(kKeepAlive, sizeof kKeepAlive);
            if (trial.gapMs > 0) {
                const timespec gap{0, trial.gapMs * 1'000'000L};
                ::clock_nanosleep(CLOCK_MONOTONIC, 0, &gap, nullptr);
            }
            WriteAll(record.data(), record.size());
            trial.acknowledged = WaitForAck(ackWait);
            if (!trial.acknowledged && ++lost >= maxLost) {
                return;
            }
        }
    }

    const std::vector<KeepAliveTrial>& Trials() const { return m_trials; }

    // The line the log ends with once the monitor has caught up; "" when nothing was
    // acknowledged.
    std::string LastLineExpected() const {
        for (auto it = m_trials.rbegin(); it != m_trials.rend(); ++it) {
            if (it->acknowledged) {
                return LineOf(*it);
            }
        }
        return "";
    }

    // The report line the monitor logs for a trial's record.
    static std::string LineOf(const KeepAliveTrial& trial) {
        return "7\t05-11-" + std::to_string(trial.number) + "\t09:41\t RIGHT \t [kg] \t32.5\r\n";
    }

    // "gap 0 ms: 40 trials, 0 lost", one line a gap; lost: not acknowledged or not logged.
    std::string Figures(const std::string& log, int* lostTotal = nullptr) const {
        std::string text;
        int total = 0;
        for (int gap : kGapsMs) {
            int trials = 0;
            int lost = 0;
            for (const KeepAliveTrial& trial : m_trials) {
                if (trial.gapMs == gap) {
                    ++trials;
                    if (!trial.acknowledged || log.find(LineOf(trial)) == std::string::npos) {
                        ++lost;
                    }
                }
            }
            total += lost;
            text += "gap " + std::to_string(gap) + " ms: " + std::to_string(trials) + " trials, " +
                    std::to_string(lost) + " lost\n";
        }
        if (lostTotal != nullptr) {
            *lostTotal = total;
        }
        return text;
    }

private:
    static std::vector<std::uint8_t> Record(int year) {
        const std::uint8_t data[12] = {7,
                                       static_cast<std::uint8_t>(year >> 8),
                                       static_cast<std::uint8_t>(year),
                                       5,
                                       11,
                                       9,
                                       41,
                                       0,
                                       1,
                                       1,
                                       0x01,
                                       0x45};
        return BuildFrame(0x27, data);
    }

    void WriteAll(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(m_master, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
            } else {
                pollfd room{m_master, POLLOUT, 0};
                if (::poll(&room, 1, 1000) <= 0) {
                    return;
                }
            }
        }
    }

    // Reads until an acknowledgement frame has come, or the time is up.
    bool WaitForAck(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            for (std::size_t i = 0; i + kAckFrame.size() <= m_read.size(); ++i) {
                if (std::equal(kAckFrame.begin(), kAckFrame.end(), m_read.begin() + i)) {
                    m_read.erase(m_read.begin(), m_read.begin() + i + kAckFrame.size());
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
                std::uint8_t buffer[256];
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0) {
                    m_read.insert(m_read.end(), buffer, buffer + n);
                }
            }
        }
    }

    int m_master;
    std::vector<KeepAliveTrial> m_trials;
    std::vector<std::uint8_t> m_read;
};

}  // namespace veltro::test
