#pragma once
// The one connection to the device's serial port, and its receive thread.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>

#include "serial/LineErrors.h"
#include "serial/MessageBox.h"
#include "serial/NotifyTarget.h"
#include "serial/PortError.h"
#include "serial/PortMap.h"
#include "serial/SerialPlatform.h"

namespace veltro {

class CComm {
public:
    CComm(IMessageBox& messages, const CPortMap& portMap);
    // The receive thread's system calls go through `platform` (tests stand in for a driver).
    CComm(IMessageBox& messages, const CPortMap& portMap, ISerialPlatform& platform);
    ~CComm();  // does what Close does
    CComm(const CComm&) = delete;
    CComm& operator=(const CComm&) = delete;

    // 1 on success, 0 on failure. Only the low 8 bits of port count.
    int Connect(INotifyTarget& notifyTarget, std::uint8_t port);
    // Always 1; safe in any state and twice.
    int Close();
    // Always 1: the whole frame within 1000 ms, then it counts as done.
    int Write(std::span<const std::uint8_t> data);
    // Discards nothing. Input still queued arrived after the frame that asks for the purge and
    // may be a record; output is an acknowledgement on its way. Kept as the one place a purge
    // would go, should a device ever need one.
    void Purge();
    // Whether the last Write put the whole frame on the line: not when the port was closed,
    // the write failed or the time-out cut it short. The caller's thread only.
    bool LastWriteSent() const { return m_lastWriteSent; }

    bool IsConnected() const { return m_connected.load(); }
    // The device went away (hang-up, read error, or a wait that can no longer be made) since the
    // last Connect; the receive thread then waits only for Close, or has ended.
    bool HungUp() const { return m_hungUp.load(); }

    // Why the last Connect failed to open its port: the path tried (empty when the name
    // resolved to nothing), errno (0 when nothing was tried), the kind and what to do.
    // Kind None after a success.
    const PortError& LastOpenFailure() const { return m_lastFailure; }
    // "/dev/ttyUSB0: Permission denied", or "COM0: no device is mapped to this port".
    std::string LastOpenFailureText() const { return m_lastFailure.Reason(); }
    // The device path of the open port; the last one opened after a Close.
    const std::string& DevicePath() const { return m_path; }

    static constexpr std::size_t kRxBufSize = 0x8000;
    static constexpr int kWriteTimeoutMs = 1000;

private:
    int CreateEvents();
    int OpenPort();
    int ConfigurePort();
    // Returns the thread's exit code (1 after Close, 0 on a failure); nobody reads it.
    std::uint32_t ReceiveThreadProc();
    // Reads and hands over what the driver holds; false once the tty cannot be read any more.
    bool Drain();
    void ResetOpen();
    // Until the driver's output queue is empty or the deadline has passed.
    void WaitUntilSent(std::chrono::steady_clock::time_point deadline);
    void FailOpen(const std::string& deviceName, const std::string& path, int error);
    // Flags of the line errors since the last call (CE_RXOVER, CE_OVERRUN, ...), 0 without
    // counters.
    std::uint32_t TakeLineErrors();

    IMessageBox& m_messages;
    const CPortMap& m_portMap;
    ISerialPlatform& m_platform;

    // Everything below is owned by the GUI thread, except where noted. The receive thread reads
    // m_hPort, m_wakeFd and m_hNotifyWnd, which are set before it starts and changed only after
    // it has been joined.
    int m_hPort = -1;
    // 1 from a successful open until Close; the receive thread runs while it is 1.
    std::atomic<int> m_connected{0};
    // Set by the receive thread, cleared by Connect before the thread starts.
    std::atomic<bool> m_hungUp{false};
    // Receive thread only, while it runs.
    std::array<std::uint8_t, kRxBufSize> m_rxBuf{};
    INotifyTarget* m_hNotifyWnd = nullptr;
    // Receive thread only, while it runs.
    std::uint32_t m_rxCount = 0;
    std::uint8_t m_port = 0;
    std::uint8_t m_byteSize = 8;
    std::uint8_t m_parity = 0;    // 0 none, 1 odd, 2 even
    std::uint8_t m_stopBits = 0;  // 0 one, 2 two
    std::uint32_t m_baudRate = 9600;
    // Written by Close (or a failed Connect) to end the receive thread's wait.
    int m_wakeFd = -1;
    int m_wakeError = 0;
    std::thread m_rxThread;
    LineErrorCounts m_lineErrorsSeen;
    std::string m_path;  // the device path of the open port
    bool m_lastWriteSent = false;
    PortError m_lastFailure;
};

}  // namespace veltro
