#pragma once
// Which node a device path leads to now, so that the node a connection lost can be told from
// another: a replugged adapter's node is made anew. Its change time comes from a coarse clock,
// so a node made again under the old number within a few milliseconds may look the same.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace veltro {

struct DeviceIdentity {
    dev_t fileSystem = 0;
    ino_t inode = 0;
    dev_t device = 0;           // the device number a node stands for
    std::int64_t changeNs = 0;  // when the node was made or last changed

    bool operator==(const DeviceIdentity&) const = default;
};

// Links followed; nullopt when the path leads nowhere (gone, or a link left dangling).
std::optional<DeviceIdentity> IdentifyDevice(const std::string& path);

}  // namespace veltro
