#pragma once
// The few operating-system calls the receive thread makes, behind a seam so that a test can
// stand in for a driver that reports more waiting bytes than a pseudo-terminal can hold.

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <thread>

namespace veltro {

class ISerialPlatform {
public:
    // A descriptor that Wake makes readable (an eventfd); -1 with errno set on failure.
    virtual int OpenWake() = 0;
    virtual void Wake(int wakeFd) = 0;
    // Empties the wake descriptor after it fired.
    virtual void ConsumeWake(int wakeFd) = 0;
    // poll(2); waits without a time-out.
    virtual int Poll(pollfd* fds, nfds_t count) = 0;
    // Bytes waiting in the driver's input queue (ioctl TIOCINQ); -1 with errno set on failure.
    virtual int InQueue(int fd) = 0;
    // read(2).
    virtual ssize_t Read(int fd, void* buffer, std::size_t count) = 0;
    // Starts the receive thread into `thread`; false with errno set when it cannot be started.
    virtual bool StartThread(std::thread& thread, std::function<void()> body) = 0;

protected:
    ~ISerialPlatform() = default;
};

// The real calls.
class CPosixSerialPlatform final : public ISerialPlatform {
public:
    int OpenWake() override;
    void Wake(int wakeFd) override;
    void ConsumeWake(int wakeFd) override;
    int Poll(pollfd* fds, nfds_t count) override;
    int InQueue(int fd) override;
    ssize_t Read(int fd, void* buffer, std::size_t count) override;
    bool StartThread(std::thread& thread, std::function<void()> body) override;

    // The one instance CComm uses unless told otherwise; it holds no state.
    static CPosixSerialPlatform& Instance();
};

}  // namespace veltro
