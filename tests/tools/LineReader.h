#pragma once
// The monitor's end of a simulated line in tests: opens the slave path raw and reads what the
// device sends, waiting on conditions with a generous deadline.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/UniqueFd.h"

namespace veltro::test {

inline constexpr std::chrono::seconds kGenerous{30};

class CLineReader {
public:
    explicit CLineReader(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        termios tio{};
        if (m_fd.Valid() && tcgetattr(m_fd.Get(), &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_fd.Get(), TCSANOW, &tio);
        }
    }

    // An end already open, e.g. a pseudo-terminal's master.
    explicit CLineReader(CUniqueFd fd) : m_fd(std::move(fd)) {}

    bool Valid() const { return m_fd.Valid(); }
    const std::vector<std::uint8_t>& Received() const { return m_received; }

    // Reads until done() holds or the deadline passes; returns done(). Notes a hang-up.
    bool ReadUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = kGenerous) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_hungUp) {
                return done();
            }
            pollfd p{m_fd.Get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            std::uint8_t buf[512];
            const ssize_t n = ::read(m_fd.Get(), buf, sizeof buf);
            if (n > 0) {
                m_received.insert(m_received.end(), buf, buf + n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                m_hungUp = true;
            }
        }
        return true;
    }

    bool HungUp() const { return m_hungUp; }

    // What the monitor does when it opens the port and on each keep-alive.
    void Purge() { tcflush(m_fd.Get(), TCIOFLUSH); }

    void Write(const std::vector<std::uint8_t>& bytes) {
        [[maybe_unused]] const auto n = ::write(m_fd.Get(), bytes.data(), bytes.size());
    }

private:
    CUniqueFd m_fd;
    std::vector<std::uint8_t> m_received;
    bool m_hungUp = false;
};

}  // namespace veltro::test
