#include "serial/PortMap.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace veltro {

namespace fs = std::filesystem;

namespace {

constexpr int kHighestNamedComPort = 32;  // above it every port is TELNET
constexpr std::size_t kDefaultMapSize = 16;

std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) ==
               std::toupper(static_cast<unsigned char>(b));
    });
}

// "ttyS12" -> 12; nullopt for anything else.
std::optional<int> UartNumber(std::string_view name) {
    constexpr std::string_view kPrefix = "ttyS";
    if (name.substr(0, kPrefix.size()) != kPrefix || name.size() == kPrefix.size()) {
        return std::nullopt;
    }
    int number = 0;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    auto [end, ec] = std::from_chars(first, last, number);
    if (ec != std::errc{} || end != last) {
        return std::nullopt;
    }
    return number;
}

// The 8250 driver registers placeholder ports whether or not a UART answers; a port it found
// nothing behind has type 0 (PORT_UNKNOWN).
bool UartIsPresent(const fs::path& ttyDir) {
    std::error_code ec;
    if (!fs::exists(ttyDir / "device" / "driver", ec)) {
        return false;
    }
    std::ifstream typeFile(ttyDir / "type");
    int type = -1;
    if (typeFile >> type) {
        return type != 0;
    }
    return true;  // a driver without the attribute: trust the driver
}

std::vector<std::string> UsbAdapters(const std::string& byIdRoot) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(byIdRoot, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code existsError;
        if (fs::exists(it->path(), existsError)) {  // a link left behind by a removed adapter
            names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        paths.push_back((fs::path(byIdRoot) / name).string());
    }
    return paths;
}

std::vector<std::string> OnBoardUarts(const std::string& sysClassTty, const std::string& dev) {
    std::vector<std::pair<int, std::string>> found;
    std::error_code ec;
    for (fs::directory_iterator it(sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::optional<int> number = UartNumber(name);
        if (number && UartIsPresent(it->path())) {
            found.emplace_back(*number, name);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto& entry : found) {
        paths.push_back((fs::path(dev) / entry.second).string());
    }
    return paths;
}

}  // namespace

std::string DeviceNameForPort(std::uint8_t port) {
    char name[16];
    if (port <= 9) {
        std::snprintf(name, sizeof name, "COM%u", static_cast<unsigned>(port));
    } else if (port <= kHighestNamedComPort) {
        std::snprintf(name, sizeof name, "\\\\.\\COM%u", static_cast<unsigned>(port));
    } else {
        return "\\\\.\\TELNET";
    }
    return name;
}

std::optional<int> ComNumberOfDeviceName(std::string_view deviceName) {
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (deviceName.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
        deviceName.remove_prefix(kDevicePrefix.size());
    }
    if (!StartsWithNoCase(deviceName, "COM")) {
        return std::nullopt;
    }
    const std::string_view digits = deviceName.substr(3);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (digits.empty() || digits.size() > 3 || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), isDigit)) {
        return std::nullopt;  // also rules out COM0
    }
    int number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc{} || end != digits.data() + digits.size() || number > 255) {
        return std::nullopt;
    }
    return number;
}

bool CPortMap::AddExplicitEntry(std::string_view entry) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    const std::optional<int> number = ComNumberOfDeviceName(Trim(entry.substr(0, equals)));
    const std::string_view path = Trim(entry.substr(equals + 1));
    // Ports above 32 are all named TELNET, so a mapping for one could never be reached.
    if (!number || *number > kHighestNamedComPort || path.empty() || path.front() != '/') {
        return false;
    }
    m_explicit[*number] = std::string(path);
    return true;
}

void CPortMap::SetExplicit(int comNumber, std::string path) {
    m_explicit[comNumber] = std::move(path);
}

std::optional<std::string> CPortMap::Resolve(std::string_view deviceName) const {
    const std::optional<int> number = ComNumberOfDeviceName(deviceName);
    if (!number) {
        return std::nullopt;
    }
    return ResolvePort(*number);
}

std::optional<std::string> CPortMap::ResolvePort(int comNumber) const {
    if (comNumber < 1) {
        return std::nullopt;
    }
    if (auto it = m_explicit.find(comNumber); it != m_explicit.end()) {
        return it->second;
    }
    const std::vector<std::string> defaults = DefaultPaths();
    if (static_cast<std::size_t>(comNumber) > defaults.size()) {
        return std::nullopt;
    }
    return defaults[comNumber - 1];
}

std::string CPortMap::StableNameOf(const std::string& devicePath) const {
    for (const std::string& stable : UsbAdapters(m_roots.serialById)) {
        std::error_code ec;
        if (fs::equivalent(stable, devicePath, ec)) {
            return stable;
        }
    }
    return {};
}

std::vector<std::string> CPortMap::DefaultPaths() const {
    std::vector<std::string> paths = UsbAdapters(m_roots.serialById);
    for (std::string& uart : OnBoardUarts(m_roots.sysClassTty, m_roots.dev)) {
        paths.push_back(std::move(uart));
    }
    if (paths.size() > kDefaultMapSize) {
        paths.resize(kDefaultMapSize);
    }
    return paths;
}

}  // namespace veltro
