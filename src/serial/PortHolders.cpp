#include "serial/PortHolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace veltro {

namespace fs = std::filesystem;

namespace {

bool PidOf(const std::string& name, pid_t& pid) {
    const char* last = name.data() + name.size();
    auto [end, ec] = std::from_chars(name.data(), last, pid);
    return ec == std::errc{} && end == last && pid > 0;
}

bool HoldsDevice(const fs::path& fdDir, dev_t device) {
    std::error_code ec;
    for (fs::directory_iterator it(fdDir, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat target {};
        // stat follows the link to the open file, whatever name it was opened by.
        if (::stat(it->path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
            target.st_rdev == device) {
            return true;
        }
    }
    return false;
}

std::string CommandOf(const fs::path& processDir) {
    std::ifstream comm(processDir / "comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::string("?") : name;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& devicePath,
                                        const std::string& procRoot) {
    std::vector<PortHolder> holders;
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
        return holders;
    }
    std::error_code ec;
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        pid_t pid = 0;
        if (!PidOf(it->path().filename().string(), pid)) {
            continue;
        }
        if (HoldsDevice(it->path() / "fd", device.st_rdev)) {
            holders.push_back({pid, CommandOf(it->path())});
        }
    }
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

std::string DescribePortHolders(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& holder : holders) {
        if (!text.empty()) {
            text += ", ";
        }
        text += holder.command + " (pid " + std::to_string(holder.pid) + ")";
    }
    return text;
}

}  // namespace veltro
