#include "support/PtyPair.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

namespace veltro::test {

CPtyPair::CPtyPair(Options options) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return;
    }
    // A program the test starts must not inherit the line: holding the device's end, it would
    // never see the line hang up.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_master = CLineEnd(CUniqueFd(master));
    CUniqueFd slaveFd(slave);
    char name[256] = {};
    if (::ttyname_r(slave, name, sizeof name) == 0) {
        m_path = name;
    }
    if (options.raw) {
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    if (options.keepSlave) {
        m_slave = std::move(slaveFd);
    }
}

bool CPtyPair::WaitSlaveHolds(int count) const {
    // The kernel gives no wake-up for bytes arriving on a side nobody reads, so this polls.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        int waiting = 0;
        if (::ioctl(m_slave.Get(), TIOCINQ, &waiting) == 0 && waiting >= count) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

}  // namespace veltro::test
