#pragma once
// What a connection that lost its device does about the device's path as it finds it.

#include <optional>

#include "serial/DeviceIdentity.h"

namespace veltro {

enum class ReturnStep {
    Wait,     // nothing there, or still the node that hung up
    Listen,   // the port never went, only the keep-alives: open it and wait for the device
    Connect,  // the device is back
};

// lost: the node the connection had open. hungUp: the loss was a hang-up or a read error, not
// the keep-alives stopping. pathChanged: the path was just made, moved in or changed, rather
// than looked at once after the loss.
ReturnStep NextReturnStep(const std::optional<DeviceIdentity>& lost,
                          const std::optional<DeviceIdentity>& now, bool hungUp, bool pathChanged);

}  // namespace veltro
