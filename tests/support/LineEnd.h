#pragma once
// One end of a serial line in a test: the master of a pseudo-terminal (the device's side) or a
// tty opened by path (the monitor's side). Reads and writes wait on the descriptor with a
// deadline, never on time alone.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "common/UniqueFd.h"
#include "support/Deadline.h"

namespace veltro::test {

class CLineEnd {
public:
    using Bytes = std::vector<std::uint8_t>;

    CLineEnd() = default;
    // Takes the descriptor over and makes it non-blocking.
    explicit CLineEnd(CUniqueFd fd);
    // Opens a tty as a monitor would: read-write, no controlling terminal, raw.
    static CLineEnd OpenRaw(const std::string& path);

    bool Valid() const { return m_fd.Valid(); }
    int Fd() const { return m_fd.Get(); }
    void Close() { m_fd.Reset(); }

    // Writes all of bytes, waiting for room; false when the line took no more before the
    // deadline or is gone.
    bool Send(std::span<const std::uint8_t> bytes);
    bool Send(std::initializer_list<std::uint8_t> bytes) {
        return Send(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
    }

    // Reads until done() holds, the line hangs up or the timeout passes; returns done().
    bool ReadUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = kDeadline);
    // Everything read so far and not taken.
    const Bytes& Received() const { return m_received; }
    // Reads what is there without waiting and hands over everything read so far.
    Bytes TakeReceived();
    // Waits until at least count bytes are there and hands over everything read so far.
    Bytes Receive(std::size_t count);
    bool HungUp() const { return m_hungUp; }

    // Drops what either direction holds, as a monitor does when it opens the port.
    void Purge();

private:
    // Reads once what is waiting; false when nothing was.
    bool ReadSome();

    CUniqueFd m_fd;
    Bytes m_received;
    bool m_hungUp = false;
};

}  // namespace veltro::test
