#pragma once
// The one connection to the device's serial port, and its receive thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "MessageBox.h"
#include "NotifyTarget.h"
#include "PortMap.h"

namespace veltro {

class CComm {
public:
    CComm(IMessageBox& messages, const CPortMap& portMap);
    ~CComm();  // does what Close does
    CComm(const CComm&) = delete;
    CComm& operator=(const CComm&) = delete;

    // 1 on success, 0 on failure. Only the low 8 bits of port count.
    int Connect(INotifyTarget& notifyTarget, std::uint8_t port);
    // Always 1; safe in any state and twice.
    int Close();
    // Always 1: the whole frame within 1000 ms, then it counts as done.
    int Write(const std::uint8_t* data, std::uint32_t length);
    // Flushes both queues; nothing while not connected.
    void Purge();

    bool IsConnected() const { return m_connected.load(); }

    // Why the last Connect failed to open its port: the path tried (empty when the name
    // resolved to nothing) and errno (0 when nothing was tried). "" after a success.
    struct OpenFailure {
        std::string deviceName;
        std::string path;
        int error = 0;
    };
    const OpenFailure& LastOpenFailure() const { return m_lastFailure; }
    // "/dev/ttyUSB0: Permission denied", or "COM0: no device is mapped to this port".
    std::string LastOpenFailureText() const;
};

}  // namespace veltro
