#pragma once
// Which processes have a device open, as /proc tells it: every /proc/PID/fd/N that names the
// same character device (st_rdev), whatever path it was opened by.

#include <sys/types.h>

#include <string>
#include <vector>

namespace veltro {

struct PortHolder {
    pid_t pid = 0;
    std::string command;  // /proc/PID/comm: the name of the program, at most 15 characters

    bool operator==(const PortHolder&) const = default;
};

// In pid order, each process once; this process too, when it holds the device. Processes of
// other users show only to root (their fd folder cannot be read), and empty is the answer
// wherever /proc says nothing, also for a path that is no device.
std::vector<PortHolder> FindPortHolders(const std::string& devicePath,
                                        const std::string& procRoot = "/proc");

// "minicom (pid 1234)", joined by ", ".
std::string DescribePortHolders(const std::vector<PortHolder>& holders);

}  // namespace veltro
