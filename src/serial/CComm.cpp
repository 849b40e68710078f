#include "serial/CComm.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace veltro {

namespace {

constexpr const char* kAppCaption = "Veltro";

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

speed_t SpeedConstant(std::uint32_t baudRate) {
    switch (baudRate) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

tcflag_t SizeFlag(std::uint8_t byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

bool SameLineSettings(const termios& wanted, const termios& actual) {
    constexpr tcflag_t kCflags = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CLOCAL | CREAD;
    constexpr tcflag_t kIflags = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP;
    constexpr tcflag_t kLflags = ICANON | ECHO | ISIG | IEXTEN;
    return (wanted.c_cflag & kCflags) == (actual.c_cflag & kCflags) &&
           (wanted.c_iflag & kIflags) == (actual.c_iflag & kIflags) &&
           (wanted.c_lflag & kLflags) == (actual.c_lflag & kLflags) &&
           (wanted.c_oflag & OPOST) == (actual.c_oflag & OPOST) &&
           cfgetispeed(&wanted) == cfgetispeed(&actual) &&
           cfgetospeed(&wanted) == cfgetospeed(&actual) && wanted.c_cc[VMIN] == actual.c_cc[VMIN] &&
           wanted.c_cc[VTIME] == actual.c_cc[VTIME];
}

}  // namespace

CComm::CComm(IMessageBox& messages, const CPortMap& portMap)
    : CComm(messages, portMap, CPosixSerialPlatform::Instance()) {}

CComm::CComm(IMessageBox& messages, const CPortMap& portMap, ISerialPlatform& platform)
    : m_messages(messages), m_portMap(portMap), m_platform(platform) {}

CComm::~CComm() {
    Close();
}

int CComm::Connect(INotifyTarget& notifyTarget, std::uint8_t port) {
    // A second Connect without a Close would otherwise lose the running thread and descriptor.
    Close();
    m_hNotifyWnd = &notifyTarget;
    m_port = port;
    m_baudRate = 9600;
    m_byteSize = 8;
    m_stopBits = 0;
    m_parity = 0;
    m_lastFailure = {};
    m_hungUp = false;
    CreateEvents();  // without its wake descriptor OpenPort refuses to start the thread
    if (OpenPort() == 0) {
        Close();
        return 0;
    }
    return 1;
}

int CComm::CreateEvents() {
    m_wakeFd = m_platform.OpenWake();
    m_wakeError = m_wakeFd < 0 ? errno : 0;
    return m_wakeFd < 0 ? 0 : 1;
}

void CComm::FailOpen(const std::string& deviceName, const std::string& path, int error) {
    m_lastFailure = ClassifyPortError(deviceName, path, error);
}

int CComm::OpenPort() {
    const std::string deviceName = DeviceNameForPort(m_port);
    const std::optional<std::string> path = m_portMap.Resolve(deviceName);
    if (!path) {
        FailOpen(deviceName, "", 0);
        return 0;
    }
    m_hPort = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_hPort < 0) {
        FailOpen(deviceName, *path, errno);
        return 0;
    }
    // flock first: TIOCEXCL does not stop root, and must not be set on a port someone else holds.
    // Closed before the failure is told, so that the holders it names are the others.
    if (::flock(m_hPort, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ResetOpen();
        FailOpen(deviceName, *path, error);
        return 0;
    }
    if (::ioctl(m_hPort, TIOCEXCL) != 0) {  // also how a path that is no tty shows
        const int error = errno;
        ResetOpen();
        FailOpen(deviceName, *path, error);
        return 0;
    }
    // Raw first: a line still in cooked settings would erase, translate and echo whatever
    // arrives before the flush.
    if (ConfigurePort() == 0) {
        const int error = m_lastFailure.error;
        m_connected = 0;
        // As in Close: the exclusive flag would outlive us while others hold the tty, and
        // refuse the next Connect.
        ::ioctl(m_hPort, TIOCNXCL);
        ResetOpen();
        FailOpen(deviceName, *path, error);
        m_messages.Show(
            "Connect Fail", kAppCaption, kMbOk,
            "The port refused the line settings (9600 bit/s, 8N1): " + LastOpenFailureText());
        return 0;
    }
    ::tcflush(m_hPort, TCIOFLUSH);
    m_path = *path;
    m_lineErrorsSeen = {};
    TakeLineErrors();  // count from here on

    if (m_wakeFd < 0) {
        FailOpen(deviceName, *path, m_wakeError);
        m_messages.Show("Failed to create event for thread!", "comm Error!", kMbIconExclamation,
                        "No wake-up descriptor for the receive thread: " + ErrorText(m_wakeError));
        return 0;
    }
    m_connected = 1;
    m_hNotifyWnd->Rearm();
    if (!m_platform.StartThread(m_rxThread, [this] { ReceiveThreadProc(); })) {
        // Nothing would ever be received on this connection: report it as not opened.
        m_connected = 0;
        FailOpen(deviceName, *path, errno);
        return 0;
    }
    return 1;
}

int CComm::ConfigurePort() {
    termios settings{};
    if (::tcgetattr(m_hPort, &settings) != 0) {
        m_lastFailure.error = errno;
        return 0;
    }
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    settings.c_cflag |= SizeFlag(m_byteSize) | CLOCAL | CREAD;
    if (m_parity != 0) {
        settings.c_cflag |= PARENB | (m_parity == 1 ? PARODD : 0);
    }
    if (m_stopBits == 2) {
        settings.c_cflag |= CSTOPB;
    }
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    const speed_t speed = SpeedConstant(m_baudRate);
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    if (::tcsetattr(m_hPort, TCSANOW, &settings) != 0) {
        m_lastFailure.error = errno;
        return 0;
    }
    // tcsetattr succeeds when any one of the settings was taken.
    termios applied{};
    if (::tcgetattr(m_hPort, &applied) != 0 || !SameLineSettings(settings, applied)) {
        m_lastFailure.error = EINVAL;
        return 0;
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(m_hPort, TIOCMBIS, &lines);  // pseudo-terminals have no modem lines
    return 1;
}

void CComm::ResetOpen() {
    if (m_hPort >= 0) {
        ::close(m_hPort);
        m_hPort = -1;
    }
}

int CComm::Close() {
    m_connected = 0;
    if (m_rxThread.joinable()) {
        // The thread may be waiting for this very thread to take a chunk: release it first.
        m_hNotifyWnd->Release();
        m_platform.Wake(m_wakeFd);
        m_rxThread.join();
    }
    if (m_hPort >= 0) {
        int dtr = TIOCM_DTR;
        ::ioctl(m_hPort, TIOCMBIC, &dtr);
        // Input only: an acknowledgement already written stays on its way.
        ::tcflush(m_hPort, TCIFLUSH);
        ::ioctl(m_hPort, TIOCNXCL);  // the tty outlives us when others hold it open
        ResetOpen();
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    return 1;
}

int CComm::Write(std::span<const std::uint8_t> frame) {
    const std::uint8_t* data = frame.data();
    const auto length = static_cast<std::uint32_t>(frame.size());
    m_lastWriteSent = false;
    if (m_hPort < 0 || m_connected.load() == 0) {
        return 1;  // nothing to write to: the frame is dropped as on a closed port
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    std::uint32_t written = 0;
    int error = 0;
    while (written < length && error == 0) {
        const ssize_t n = ::write(m_hPort, data + written, length - written);
        if (n > 0) {
            written += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            error = errno;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;  // cut short by the time-out: counts as done
        }
        pollfd room{m_hPort, POLLOUT, 0};
        const int ready = ::poll(&room, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            error = errno;
        } else if (ready > 0 && (room.revents & POLLOUT) == 0 &&
                   (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            // No room will come; the next write reports why, or this stands.
            const ssize_t last = ::write(m_hPort, data + written, length - written);
            if (last > 0) {
                written += static_cast<std::uint32_t>(last);
            } else {
                error = last < 0 && errno != EAGAIN ? errno : EIO;
            }
        }
    }
    if (error == 0) {
        m_lastWriteSent = written == length;
        WaitUntilSent(deadline);
    }
    if (error != 0) {
        m_messages.Show(CommErrorText(static_cast<std::uint32_t>(error)), "TTY Error!",
                        kMbIconExclamation,
                        "Writing to " + m_path + " failed: " + ErrorText(error));
        if (const std::uint32_t flags = TakeLineErrors(); flags != 0) {
            m_messages.Show(CommErrorText(flags), "TTY Error!", kMbIconExclamation,
                            "Line errors on the serial port (overrun, parity, framing, break).");
        }
    }
    return 1;
}

void CComm::Purge() {
    // The receive thread has handed over everything up to the frame that asked for this, so a
    // flush of the input could only destroy what the device sent after it; flushing the output
    // would drop an acknowledgement the device has not read yet.
}

void CComm::WaitUntilSent(std::chrono::steady_clock::time_point deadline) {
    // A real UART sends 960 bytes a second: sleep about as long as the queue needs, so the
    // wait neither spins nor outlasts the write time-out.
    for (;;) {
        int queued = 0;
        if (::ioctl(m_hPort, TIOCOUTQ, &queued) != 0 || queued <= 0) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return;
        }
        const auto needed = std::chrono::microseconds(1000 + queued * 10'000'000LL / m_baudRate);
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(needed, deadline - now));
    }
}

std::uint32_t CComm::TakeLineErrors() {
    serial_icounter_struct counters{};
    if (::ioctl(m_hPort, TIOCGICOUNT, &counters) != 0) {
        return 0;
    }
    const LineErrorCounts now{counters.buf_overrun, counters.overrun, counters.parity,
                              counters.frame, counters.brk};
    const std::uint32_t flags = LineErrorFlags(m_lineErrorsSeen, now);
    m_lineErrorsSeen = now;
    return flags;
}

std::uint32_t CComm::ReceiveThreadProc() {
    // The wake descriptor comes first so that a hung-up tty can be dropped from the set.
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_hPort, POLLIN, 0}};
    while (m_connected.load() == 1) {
        fds[0].revents = 0;
        fds[1].revents = 0;
        if (m_platform.Poll(fds, 2) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A wait that fails would fail again at once, and nothing more can be received:
            // the line is as good as lost. End rather than spin; Close still joins.
            m_hungUp = true;
            return 0;
        }
        if (fds[0].revents != 0) {
            m_platform.ConsumeWake(m_wakeFd);
        }
        const short tty = fds[1].revents;
        if ((tty & POLLIN) != 0 && !Drain()) {
            fds[1].fd = -1;
            m_hungUp = true;
        }
        // A hung-up tty reports itself ready for ever: wait only for Close from here on.
        if ((tty & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            fds[1].fd = -1;
            m_hungUp = true;
        }
    }
    return 1;
}

bool CComm::Drain() {
    bool firstPass = true;
    // Close joins this thread, so a flood must not keep it here once the flag is down.
    while (m_connected.load() == 1) {
        const int waiting = m_platform.InQueue(m_hPort);
        if (waiting < 0) {
            return false;
        }
        // A driver whose count is not to be trusted: poll said readable, so try a read.
        std::size_t want = static_cast<std::size_t>(waiting);
        if (want == 0 && firstPass) {
            want = kRxBufSize;
        }
        want = std::min(want, kRxBufSize);
        if (want == 0) {
            return true;
        }
        const ssize_t got = m_platform.Read(m_hPort, m_rxBuf.data(), want);
        if (got < 0) {
            return errno == EAGAIN || errno == EINTR;
        }
        if (got == 0) {
            return false;  // end of file: hung up
        }
        firstPass = false;
        m_rxCount = static_cast<std::uint32_t>(got);
        m_hNotifyWnd->SendReceiveNotification(
            std::span<const std::uint8_t>(m_rxBuf.data(), m_rxCount));
    }
    return true;
}

}  // namespace veltro
