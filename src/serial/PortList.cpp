#include "serial/PortList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace veltro {

namespace fs = std::filesystem;

namespace {

constexpr int kHighestListedPort = 32;  // above it every port is TELNET

// Whether a process holds a lock on the node (flock or fcntl), from /proc/locks: lines such as
// "1: FLOCK  ADVISORY  WRITE 812 00:05:87 0 EOF", the device as hexadecimal major:minor.
bool LockedByAnyone(const struct stat& node, const std::string& procRoot) {
    std::ifstream locks(fs::path(procRoot) / "locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        if (!(fields >> number >> kind)) {
            continue;
        }
        if (kind == "->") {  // a waiter on the lock above, not a holder
            continue;
        }
        if (!(fields >> mode >> access >> pid >> where)) {
            continue;
        }
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) == 3 &&
            inode == node.st_ino && major == ::major(node.st_dev) &&
            minor == ::minor(node.st_dev)) {
            return true;
        }
    }
    return false;
}

std::string LinkName(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

std::string StableNameOf(const std::string& path, const std::string& device,
                         const std::string& byIdRoot) {
    std::error_code ec;
    if (fs::path(path).parent_path() == fs::path(byIdRoot)) {
        return fs::path(path).filename().string();
    }
    for (fs::directory_iterator it(byIdRoot, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code same;
        if (fs::weakly_canonical(it->path(), same) == fs::path(device) && !same) {
            return it->path().filename().string();
        }
    }
    return "";
}

std::string DriverOf(const std::string& device, const std::string& sysClassTty) {
    if (device.rfind("/dev/pts/", 0) == 0) {
        return "pty";
    }
    return LinkName(fs::path(sysClassTty) / fs::path(device).filename() / "device" / "driver");
}

void Probe(PortListing& port, const std::string& procRoot) {
    const std::string name = DeviceNameForPort(static_cast<std::uint8_t>(port.comNumber));
    struct stat node {};
    if (::stat(port.path.c_str(), &node) != 0) {
        port.state = ClassifyPortError(name, port.path, errno, procRoot);
        return;
    }
    if (!S_ISCHR(node.st_mode)) {
        port.state = ClassifyPortError(name, port.path, ENOTTY, procRoot);
        return;
    }
    if (::faccessat(AT_FDCWD, port.path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        port.state = ClassifyPortError(name, port.path, errno, procRoot);
        return;
    }
    if (LockedByAnyone(node, procRoot)) {
        port.state = ClassifyPortError(name, port.path, EBUSY, procRoot);
        return;
    }
    port.otherReaders = FindPortReaders(port.path, procRoot);
    std::erase_if(port.otherReaders,
                  [self = ::getpid()](const PortHolder& h) { return h.pid == self; });
}

}  // namespace

std::vector<PortListing> ListPorts(const CPortMap& portMap, const std::string& procRoot) {
    std::vector<PortListing> ports;
    for (int n = 1; n <= kHighestListedPort; ++n) {
        const std::optional<std::string> path = portMap.ResolvePort(n);
        if (!path) {
            continue;
        }
        PortListing port;
        port.comNumber = n;
        port.path = *path;
        std::error_code ec;
        const fs::path device = fs::canonical(port.path, ec);
        port.device = ec ? std::string() : device.string();
        port.stableName = StableNameOf(port.path, port.device, portMap.GetRoots().serialById);
        port.driver =
            port.device.empty() ? "" : DriverOf(port.device, portMap.GetRoots().sysClassTty);
        Probe(port, procRoot);
        ports.push_back(std::move(port));
    }
    return ports;
}

std::string DescribeOpenability(const PortListing& port) {
    const PortError& state = port.state;
    switch (state.kind) {
        case PortErrorKind::None:
            return port.otherReaders.empty()
                       ? "free"
                       : "free, but also open in " + DescribePortHolders(port.otherReaders);
        case PortErrorKind::Busy:
            return state.holders.empty() ? "busy"
                                         : "busy: open in " + DescribePortHolders(state.holders);
        case PortErrorKind::HeldByModemManager:
            return "busy: ModemManager may be probing it";
        case PortErrorKind::NoPermission:
            return "no permission: join the group " + state.group;
        case PortErrorKind::Missing:
            return "missing: no such device";
        case PortErrorKind::NotATerminal:
            return "not a serial device";
        default:
            return std::generic_category().message(state.error);
    }
}

std::string FormatPortListing(const std::vector<PortListing>& ports) {
    if (ports.empty()) {
        return "No serial ports found. Plug in the adapter, or map a port to a device with "
               "--port-map COMn=PATH.\n";
    }
    std::vector<std::vector<std::string>> rows = {
        {"PORT", "DEVICE", "STABLE NAME", "DRIVER", "CAN BE OPENED NOW"}};
    for (const PortListing& port : ports) {
        rows.push_back({"COM" + std::to_string(port.comNumber),
                        port.device.empty() ? port.path : port.device,
                        port.stableName.empty() ? "-" : port.stableName,
                        port.driver.empty() ? "-" : port.driver, DescribeOpenability(port)});
    }
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            text += row[c];
            if (c + 1 < row.size()) {
                text.append(widths[c] - row[c].size() + 2, ' ');
            }
        }
        text += '\n';
    }
    return text;
}

}  // namespace veltro
