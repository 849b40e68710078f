#include "serial/PortMapSettings.h"

#include <cstdlib>
#include <fstream>

namespace veltro {

namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::filesystem::path PortMapSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    if (config != nullptr && *config == '/') {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folder = std::filesystem::path(home) / ".config";
    } else {
        return {};
    }
    return folder / "veltro" / "veltro.conf";
}

std::vector<std::string> LoadPortMapSettings(const std::filesystem::path& path, CPortMap& portMap) {
    std::vector<std::string> rejected;
    std::ifstream file(path);
    std::string line;
    bool inPortMap = false;
    while (std::getline(file, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line.front() == '[') {
            inPortMap = line == "[PortMap]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inPortMap || equals == std::string::npos) {
            continue;
        }
        std::string value = Trim(line.substr(equals + 1));
        // Values with special characters are kept in double quotes.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        const std::string entry = Trim(line.substr(0, equals)) + "=" + value;
        if (!portMap.AddExplicitEntry(entry)) {
            rejected.push_back(entry);
        }
    }
    return rejected;
}

}  // namespace veltro
