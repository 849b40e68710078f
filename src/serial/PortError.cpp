#include "serial/PortError.h"

#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace veltro {

namespace {

constexpr const char* kModemManager = "ModemManager";

// Serial ports belong to dialout on Debian; a device owned by root's group says nothing.
std::string OwningGroup(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && info.st_gid != 0) {
        if (const group* owner = ::getgrgid(info.st_gid); owner != nullptr) {
            return owner->gr_name;
        }
    }
    return "dialout";
}

// ModemManager runs as root, so its descriptors do not show to a user; its name does.
bool ModemManagerRuns(const std::string& procRoot) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == kModemManager) {
            return true;
        }
    }
    return false;
}

}  // namespace

PortError ClassifyPortError(const std::string& deviceName, const std::string& path, int error,
                            const std::string& procRoot) {
    PortError result{PortErrorKind::Other, deviceName, path, error, {}, {}};
    if (path.empty()) {
        result.kind = PortErrorKind::NotMapped;
        return result;
    }
    switch (error) {
        case 0:
            result.kind = PortErrorKind::None;
            break;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            result.kind = PortErrorKind::Missing;
            break;
        case EACCES:
        case EPERM:
            result.kind = PortErrorKind::NoPermission;
            result.group = OwningGroup(path);
            break;
        case ENOTTY:
            result.kind = PortErrorKind::NotATerminal;
            break;
        case EBUSY: {
            result.holders = FindPortHolders(path, procRoot);
            const bool modemManagerHolds =
                std::any_of(result.holders.begin(), result.holders.end(),
                            [](const PortHolder& h) { return h.command == kModemManager; });
            result.kind =
                modemManagerHolds || (result.holders.empty() && ModemManagerRuns(procRoot))
                    ? PortErrorKind::HeldByModemManager
                    : PortErrorKind::Busy;
            break;
        }
        default:
            break;
    }
    return result;
}

std::string PortError::Reason() const {
    switch (kind) {
        case PortErrorKind::None:
            return "";
        case PortErrorKind::NotMapped:
            return deviceName + ": no device is mapped to this port";
        default:
            break;
    }
    std::string text = path + ": " + std::generic_category().message(error);
    if (!holders.empty()) {
        text += " (open in " + DescribePortHolders(holders) + ")";
    } else if (kind == PortErrorKind::HeldByModemManager) {
        text += " (ModemManager is running and may be probing it)";
    }
    return text;
}

std::string PortError::Fix() const {
    switch (kind) {
        case PortErrorKind::None:
        case PortErrorKind::Other:
            return "";
        case PortErrorKind::NotMapped:
            return "Plug in the adapter, or map the port to a device, for example with "
                   "--port-map " +
                   deviceName + "=/dev/ttyUSB0.";
        case PortErrorKind::Missing:
            return "Check that the device is plugged in, or map the port to another device.";
        case PortErrorKind::Busy:
            return holders.empty() ? "Another program has the port open; close it and retry."
                                   : "Close that program and retry.";
        case PortErrorKind::HeldByModemManager:
            return "ModemManager probes new serial devices as modems. Wait a few seconds and "
                   "retry; to keep it away from this device for good, give it the udev property "
                   "ID_MM_DEVICE_IGNORE=1, or stop it with \"sudo systemctl stop ModemManager\".";
        case PortErrorKind::NoPermission:
            return "To use this port, join the group that owns the device (" + group +
                   "), for example with \"sudo adduser $USER " + group +
                   "\", then log out and in again.";
        case PortErrorKind::NotATerminal:
            return "This is not a serial device; map the port to one.";
    }
    return "";
}

}  // namespace veltro
