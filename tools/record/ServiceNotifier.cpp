#include "record/ServiceNotifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace veltro {

namespace {

// A number from the environment; 0 when unset or not all digits.
unsigned long long EnvironmentNumber(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return *end == '\0' ? value : 0;
}

}  // namespace

CServiceNotifier CServiceNotifier::FromEnvironment() {
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    if (socketPath == nullptr || *socketPath == '\0') {
        return {};
    }
    // WATCHDOG_PID names the process the manager watches; a child of it must not ping.
    const unsigned long long pid = EnvironmentNumber("WATCHDOG_PID");
    const bool watched = pid == 0 || pid == static_cast<unsigned long long>(::getpid());
    const auto usec = std::chrono::microseconds(watched ? EnvironmentNumber("WATCHDOG_USEC") : 0);
    return CServiceNotifier(socketPath, usec);
}

CServiceNotifier::CServiceNotifier(std::string socketPath, std::chrono::microseconds watchdog)
    : m_address(std::move(socketPath)), m_watchdog(watchdog) {
    sockaddr_un probe{};
    // Only absolute paths and abstract names; and they must fit.
    if ((m_address.front() != '/' && m_address.front() != '@') ||
        m_address.size() >= sizeof probe.sun_path) {
        return;
    }
    m_socket.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

std::chrono::milliseconds CServiceNotifier::PingInterval() const {
    if (!Active() || m_watchdog.count() <= 0) {
        return std::chrono::milliseconds(0);
    }
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(m_watchdog / 2));
}

bool CServiceNotifier::Ready(std::string_view status) {
    return Send("READY=1\nSTATUS=" + std::string(status));
}

bool CServiceNotifier::Status(std::string_view status) {
    return Send("STATUS=" + std::string(status));
}

bool CServiceNotifier::Ping() {
    return Send("WATCHDOG=1");
}

bool CServiceNotifier::Stopping() {
    return Send("STOPPING=1");
}

bool CServiceNotifier::Send(std::string_view message) {
    if (!Active()) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_address.data(), m_address.size());
    if (address.sun_path[0] == '@') {
        address.sun_path[0] = '\0';
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_address.size() +
                                               (m_address.front() == '@' ? 0 : 1));
    const ssize_t sent = ::sendto(m_socket.Get(), message.data(), message.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    return sent == static_cast<ssize_t>(message.size());
}

}  // namespace veltro
