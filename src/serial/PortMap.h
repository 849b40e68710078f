#pragma once
// Port numbers to device names ("COM3", "\\.\COM10", "\\.\TELNET") and device names to
// device paths on this machine.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

// Only the low 8 bits of the caller's number count: 266 is port 10.
std::string DeviceNameForPort(std::uint8_t port);

// "COM3", "\\.\COM10" -> 3, 10; anything else (COM0, TELNET, junk) -> nullopt.
std::optional<int> ComNumberOfDeviceName(std::string_view deviceName);

class CPortMap {
public:
    // Where the default map looks; tests point these at a folder of their own.
    struct Roots {
        std::string serialById = "/dev/serial/by-id";
        std::string sysClassTty = "/sys/class/tty";
        std::string dev = "/dev";
    };

    CPortMap() = default;
    explicit CPortMap(Roots roots) : m_roots(std::move(roots)) {}

    // "COM3=/dev/ttyUSB0"; false (and no change) when the entry is malformed.
    bool AddExplicitEntry(std::string_view entry);
    void SetExplicit(int comNumber, std::string path);
    const std::map<int, std::string>& ExplicitEntries() const { return m_explicit; }

    // The device path for a device name: an explicit entry first, else the default map
    // (COM1.. to the USB adapters present, by their stable names, then to real on-board UARTs).
    // COM0 and TELNET resolve to nothing.
    std::optional<std::string> Resolve(std::string_view deviceName) const;
    std::optional<std::string> ResolvePort(int comNumber) const;

    // The default map as it stands now, COM1 first (at most 16 entries).
    std::vector<std::string> DefaultPaths() const;

    // The stable name under /dev/serial/by-id of the device at devicePath; empty when it has
    // none (a board's UART, a pseudo-terminal).
    std::string StableNameOf(const std::string& devicePath) const;

private:
    Roots m_roots;
    std::map<int, std::string> m_explicit;
};

}  // namespace veltro
