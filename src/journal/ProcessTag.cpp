#include "journal/ProcessTag.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace veltro {
namespace {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Field 22 of /proc/PID/stat, counted after the command name, which may hold spaces.
std::string StartTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return {};
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) {
            return field;
        }
    }
    return {};
}

}  // namespace

std::string ProcessTag(pid_t pid) {
    const std::string bootId = ReadFirstLine("/proc/sys/kernel/random/boot_id");
    const std::string start = StartTime(pid);
    if (start.empty()) {
        return {};
    }
    return bootId + ":" + std::to_string(pid) + ":" + start;
}

std::string CurrentProcessTag() {
    return ProcessTag(getpid());
}

bool ProcessTagIsAlive(const std::string& tag) {
    const auto first = tag.find(':');
    const auto second = first == std::string::npos ? first : tag.find(':', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    pid_t pid = 0;
    const char* begin = tag.data() + first + 1;
    const char* end = tag.data() + second;
    if (std::from_chars(begin, end, pid).ptr != end || pid <= 0) {
        return false;
    }
    return ProcessTag(pid) == tag;
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

}  // namespace veltro
