#include "support/LineEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace veltro::test {
namespace {

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

CLineEnd::CLineEnd(CUniqueFd fd) : m_fd(std::move(fd)) {
    if (m_fd.Valid()) {
        ::fcntl(m_fd.Get(), F_SETFL, ::fcntl(m_fd.Get(), F_GETFL) | O_NONBLOCK);
    }
}

CLineEnd CLineEnd::OpenRaw(const std::string& path) {
    CLineEnd end(CUniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)));
    termios tio{};
    if (end.Valid() && ::tcgetattr(end.Fd(), &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(end.Fd(), TCSANOW, &tio);
    }
    return end;
}

bool CLineEnd::Send(std::span<const std::uint8_t> bytes) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    std::size_t done = 0;
    while (done < bytes.size() && m_fd.Valid()) {
        const ssize_t n = ::write(m_fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        const int left = MillisecondsUntil(deadline);
        if (left == 0) {
            return false;
        }
        pollfd room{m_fd.Get(), POLLOUT, 0};
        ::poll(&room, 1, left);
    }
    return done == bytes.size();
}

bool CLineEnd::ReadSome() {
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(m_fd.Get(), buffer, sizeof buffer);
    if (n > 0) {
        m_received.insert(m_received.end(), buffer, buffer + n);
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        m_hungUp = true;  // a pseudo-terminal's end reads EIO once the other end is gone
    }
    return false;
}

bool CLineEnd::ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const int left = MillisecondsUntil(deadline);
        if (left == 0 || m_hungUp || !m_fd.Valid()) {
            return done();
        }
        pollfd ready{m_fd.Get(), POLLIN, 0};
        if (::poll(&ready, 1, left) > 0) {
            ReadSome();
        }
    }
    return true;
}

CLineEnd::Bytes CLineEnd::TakeReceived() {
    while (m_fd.Valid() && !m_hungUp && ReadSome()) {
    }
    return std::exchange(m_received, {});
}

CLineEnd::Bytes CLineEnd::Receive(std::size_t count) {
    ReadUntil([&] { return m_received.size() >= count; });
    return std::exchange(m_received, {});
}

void CLineEnd::Purge() {
    ::tcflush(m_fd.Get(), TCIOFLUSH);
}

}  // namespace veltro::test
