#pragma once
// The device's end of the serial line: the master of a new pseudo-terminal, or a tty opened by
// path. Non-blocking: a write that finds the line full is dropped; one that has begun waits at
// most a second for room.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "common/UniqueFd.h"

namespace veltro {

class CDeviceLine {
public:
    CDeviceLine() = default;  // closed; use the two openers
    static std::unique_ptr<CDeviceLine> OpenNewPty(std::string& error);
    static std::unique_ptr<CDeviceLine> OpenTty(const std::string& path, std::string& error);

    int Fd() const { return m_fd.Get(); }
    // What the monitor opens.
    const std::string& Path() const { return m_path; }

    enum class WriteResult { Written, Dropped, Failed };
    WriteResult Write(std::span<const std::uint8_t> bytes);

    // Bytes read (0 when none wait), or -1 once the other side has hung up or the line failed.
    long Read(std::uint8_t* buffer, std::size_t size);

    // On a pseudo-terminal: how often the monitor has flushed its end (it does so when it opens
    // the port and on every keep-alive) since the last call. Always 0 on a tty given by path.
    unsigned TakePurges() { return std::exchange(m_purges, 0u); }

    // Closes the line as a pulled cable would; the monitor's end sees a hang-up.
    void HangUp();

private:
    CUniqueFd m_fd;
    // Our own hold on the pty's slave: without it the master reports a hang-up (and poll spins)
    // whenever no monitor has the port open.
    CUniqueFd m_slaveHold;
    std::string m_path;
    bool m_packetMode = false;  // pty master in packet mode: each read starts with a status byte
    unsigned m_purges = 0;
};

}  // namespace veltro
