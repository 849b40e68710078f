/*
 * Opens the device's end of a serial line and sets it to raw 9600 baud 8N1 without echo. The line
 * is either a new pseudo-terminal whose master it keeps, or an existing terminal opened by path.
 * Write pushes a frame out without waiting more than a second. Read returns what the other side
 * sent. On a pseudo-terminal Read also strips packet-mode status bytes and counts the other side's
 * flushes for TakePurges. HangUp closes the descriptors.
 */
#include "devsim/DeviceLine.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace veltro {

namespace {

// cfmakeraw turns off echo, line editing and character translation. CLOCAL ignores the modem
// control lines and CREAD enables the receiver. Clearing CRTSCTS, CSTOPB and PARENB gives no
// hardware flow control, one stop bit and no parity.
bool MakeRaw(int fd, std::string& error) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        error =
            std::string("cannot read the line settings: ") + std::generic_category().message(errno);
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = std::string("cannot set the line to raw 9600 8N1: ") +
                std::generic_category().message(errno);
        return false;
    }
    return true;
}

// Reads, then sets, the status flags (non-blocking) and the descriptor flags (close-on-exec). It
// gives false if any fcntl fails, leaving errno from that call for the caller's message.
bool SetFlags(int fd) {
    const int fl = fcntl(fd, F_GETFL);
    const int fdFlags = fcntl(fd, F_GETFD);
    return fl >= 0 && fdFlags >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0;
}

}  // namespace

std::unique_ptr<CDeviceLine> CDeviceLine::OpenNewPty(std::string& error) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") +
                std::generic_category().message(errno);
        return nullptr;
    }
    auto line = std::make_unique<CDeviceLine>();
    // From here the line owns both descriptors, so every early return closes them when the
    // unique_ptr goes.
    line->m_fd.Reset(master);
    line->m_slaveHold.Reset(slave);
    char name[256] = {};
    if (ttyname_r(slave, name, sizeof name) != 0) {
        error = "cannot name the pseudo-terminal";
        return nullptr;
    }
    line->m_path = name;
    // Held write-only: the line stays up until a monitor opens it, and the monitor, which warns
    // of other readers of its port, sees none here.
    const int hold = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (hold < 0) {
        error = std::string("cannot hold the pseudo-terminal: ") +
                std::generic_category().message(errno);
        return nullptr;
    }
    // Reset closes the read-write slave from openpty and keeps the write-only hold in its place.
    // slave then names the hold, so the flags and raw mode are set through it; terminal settings
    // belong to the pty itself, not to one descriptor.
    line->m_slaveHold.Reset(hold);
    slave = hold;
    if (!SetFlags(master) || !SetFlags(slave)) {
        error = std::string("cannot configure the pseudo-terminal: ") +
                std::generic_category().message(errno);
        return nullptr;
    }
    // Echo would hand our own frames back to us as if the monitor had sent them.
    if (!MakeRaw(slave, error)) {
        return nullptr;
    }
    // Packet mode tells us when the monitor flushes its end, i.e. opens the port or purges.
    int on = 1;
    if (ioctl(master, TIOCPKT, &on) != 0) {
        error = std::string("cannot watch the pseudo-terminal: ") +
                std::generic_category().message(errno);
        return nullptr;
    }
    // Tells Read that every read on the master starts with a status byte.
    line->m_packetMode = true;
    return line;
}

std::unique_ptr<CDeviceLine> CDeviceLine::OpenTty(const std::string& path, std::string& error) {
    // O_NONBLOCK lets the open return without waiting on the line, and O_NOCTTY keeps the terminal
    // from becoming this process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::generic_category().message(errno);
        return nullptr;
    }
    auto line = std::make_unique<CDeviceLine>();
    line->m_fd.Reset(fd);
    line->m_path = path;
    if (!isatty(fd)) {
        error = path + ": not a terminal";
        return nullptr;
    }
    if (!MakeRaw(fd, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return line;
}

// Writes until done. EINTR retries. Any error other than EAGAIN fails. A full line with nothing
// yet written drops the frame. Once part is out, poll waits for room until one second after the
// call began, and if that runs out the frame counts as Dropped though part of it went out.
CDeviceLine::WriteResult CDeviceLine::Write(std::span<const std::uint8_t> bytes) {
    if (!m_fd.Valid()) {
        return WriteResult::Failed;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return WriteResult::Failed;
        }
        // Nobody reads the line and its buffer is full: a device talks on regardless, so the
        // frame is lost rather than waited for. Only a frame already begun is finished.
        if (done == 0) {
            return WriteResult::Dropped;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{m_fd.Get(), POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return done == bytes.size() ? WriteResult::Written : WriteResult::Dropped;
}

long CDeviceLine::Read(std::uint8_t* buffer, std::size_t size) {
    if (!m_fd.Valid()) {
        return -1;
    }
    // One status byte plus up to 4096 data bytes. A caller asking for 10 bytes reads 11, and one
    // asking for 4096 reads 4097.
    std::uint8_t packet[4097];
    for (;;) {
        const std::size_t want = m_packetMode ? std::min(size, sizeof packet - 1) + 1 : size;
        std::uint8_t* into = m_packetMode ? packet : buffer;
        const ssize_t n = ::read(m_fd.Get(), into, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN means nothing waits. End of file or any other error reports the line as gone.
        if (n < 0 && errno == EAGAIN) {
            return 0;
        }
        if (n <= 0) {
            return -1;
        }
        if (!m_packetMode) {
            return static_cast<long>(n);
        }
        // A byte other than TIOCPKT_DATA marks a control report with no data. Only its flush-read
        // bit is counted, as one purge per report.
        if (packet[0] != TIOCPKT_DATA) {
            if ((packet[0] & TIOCPKT_FLUSHREAD) != 0) {
                ++m_purges;
            }
            continue;  // a status report carries no data; look for more
        }
        std::copy(packet + 1, packet + n, buffer);
        return static_cast<long>(n - 1);
    }
}

void CDeviceLine::HangUp() {
    m_fd.Reset();
    m_slaveHold.Reset();
}

}  // namespace veltro
