#include "serial/SerialPlatform.h"

#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace veltro {

int CPosixSerialPlatform::OpenWake() {
    return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void CPosixSerialPlatform::Wake(int wakeFd) {
    const std::uint64_t one = 1;
    // Only fails when the counter is full, and then the descriptor is readable anyway.
    [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
}

void CPosixSerialPlatform::ConsumeWake(int wakeFd) {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t got = ::read(wakeFd, &value, sizeof value);
}

int CPosixSerialPlatform::Poll(pollfd* fds, nfds_t count) {
    return ::poll(fds, count, -1);
}

int CPosixSerialPlatform::InQueue(int fd) {
    int waiting = 0;
    if (::ioctl(fd, TIOCINQ, &waiting) < 0) {
        return -1;
    }
    return waiting;
}

ssize_t CPosixSerialPlatform::Read(int fd, void* buffer, std::size_t count) {
    return ::read(fd, buffer, count);
}

bool CPosixSerialPlatform::StartThread(std::thread& thread, std::function<void()> body) {
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error& e) {
        errno = e.code().value();
        return false;
    }
}

CPosixSerialPlatform& CPosixSerialPlatform::Instance() {
    static CPosixSerialPlatform instance;
    return instance;
}

}  // namespace veltro
