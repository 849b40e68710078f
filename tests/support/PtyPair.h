#pragma once
// A pseudo-terminal standing in for a serial port: the test holds the master end (the device's
// side of the line), the code under test opens SlavePath().

#include <string>

#include "common/UniqueFd.h"
#include "support/LineEnd.h"

namespace veltro::test {

class CPtyPair {
public:
    struct Options {
        // Keep a descriptor of the slave, to read its settings or what waits in it. Without
        // one, only the code under test holds the slave, so its exclusive flag ends with it.
        bool keepSlave = true;
        // Start the line raw, as a port already used by a monitor is; a fresh pseudo-terminal
        // starts cooked, like a fresh serial port.
        bool raw = false;
    };

    CPtyPair() : CPtyPair(Options{}) {}
    explicit CPtyPair(Options options);
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    bool IsOpen() const { return m_master.Valid() && !m_path.empty(); }
    const std::string& SlavePath() const { return m_path; }
    int Slave() const { return m_slave.Get(); }
    CLineEnd& Master() { return m_master; }
    // The device hangs up.
    void CloseMaster() { m_master.Close(); }

    // The device's side of the line.
    bool Send(std::span<const std::uint8_t> bytes) { return m_master.Send(bytes); }
    bool Send(std::initializer_list<std::uint8_t> bytes) { return m_master.Send(bytes); }
    CLineEnd::Bytes Receive(std::size_t count) { return m_master.Receive(count); }
    CLineEnd::Bytes TakeReceived() { return m_master.TakeReceived(); }

    // Until the slave's line discipline holds at least count unread bytes.
    bool WaitSlaveHolds(int count) const;

private:
    CLineEnd m_master;
    CUniqueFd m_slave;
    std::string m_path;
};

}  // namespace veltro::test
