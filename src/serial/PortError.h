#pragma once
// Why a port did not open, in the operator's terms, with what to do about it. The one mapping
// from errno to a port error; both front ends tell it.

#include <string>
#include <vector>

#include "serial/PortHolders.h"

namespace veltro {

enum class PortErrorKind {
    None,
    NotMapped,           // the port name resolves to no device
    Missing,             // ENOENT, ENODEV, ENXIO: unplugged, or a wrong path
    Busy,                // EBUSY, or the lock held: another program has it
    HeldByModemManager,  // busy, and ModemManager is the one (or the likely one)
    NoPermission,        // EACCES, EPERM
    NotATerminal,        // ENOTTY: the path is no serial device
    Other,
};

struct PortError {
    PortErrorKind kind = PortErrorKind::None;
    std::string deviceName;           // "COM3"
    std::string path;                 // the device tried; empty when the name resolved to nothing
    int error = 0;                    // errno; 0 when nothing was tried
    std::vector<PortHolder> holders;  // busy: who has the device open, where /proc tells
    std::string group;                // no permission: the group that owns the device

    // "/dev/ttyUSB0: Permission denied", "COM2: no device is mapped to this port",
    // "/dev/ttyUSB0: Device or resource busy (open in minicom (pid 1234))". "" for None.
    std::string Reason() const;
    // What the operator can do; "" when there is nothing to say.
    std::string Fix() const;
};

// Classifies a failed open of `path` for `deviceName`; looks in /proc for a busy device and at
// the device's group for a refused one. path empty: the name resolved to nothing.
PortError ClassifyPortError(const std::string& deviceName, const std::string& path, int error,
                            const std::string& procRoot = "/proc");

}  // namespace veltro
