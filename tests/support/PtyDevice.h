#pragma once
// The device end of a pseudo-terminal: the monitor opens SlavePath(), the test writes and
// reads on the master.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veltro::test {

class CPtyDevice {
public:
    CPtyDevice() {
        int slave = -1;
        if (::openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0) {
            m_master = -1;
            return;
        }
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        char name[256] = {};
        if (::ttyname_r(slave, name, sizeof name) == 0) {
            m_slavePath = name;
        }
        // Only the monitor holds the slave: an open of ours would keep its exclusive flag alive.
        ::close(slave);
    }
    ~CPtyDevice() {
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    CPtyDevice(const CPtyDevice&) = delete;
    CPtyDevice& operator=(const CPtyDevice&) = delete;

    bool IsOpen() const { return m_master >= 0 && !m_slavePath.empty(); }
    const std::string& SlavePath() const { return m_slavePath; }
    int Master() const { return m_master; }

    bool Send(const std::vector<std::uint8_t>& bytes) const {
        return ::write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // What the monitor has written since the last call; never blocks.
    std::vector<std::uint8_t> TakeReceived() {
        std::uint8_t buffer[256];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            m_received.insert(m_received.end(), buffer, buffer + n);
        }
        std::vector<std::uint8_t> taken;
        taken.swap(m_received);
        return taken;
    }

private:
    int m_master = -1;
    std::string m_slavePath;
    std::vector<std::uint8_t> m_received;
};

}  // namespace veltro::test
