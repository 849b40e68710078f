#pragma once
// A figure in kB from a /proc status file ("VmRSS:", "VmHWM:"); -1 when absent.

#include <cstdlib>
#include <fstream>
#include <string>

namespace veltro::bench {

inline long long StatusKb(const std::string& statusPath, const char* key) {
    std::ifstream status(statusPath);
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atoll(line.substr(line.find(':') + 1).c_str());
        }
    }
    return -1;
}

}  // namespace veltro::bench
