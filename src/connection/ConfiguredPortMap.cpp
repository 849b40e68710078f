#include "connection/ConfiguredPortMap.h"

namespace veltro {

std::vector<std::string> ConfigurePortMap(CPortMap& portMap, const VeltroSettings& settings,
                                          const std::vector<std::string>& commandLine) {
    std::vector<std::string> rejected;
    for (const std::string& entry : settings.portMap) {
        if (!portMap.AddExplicitEntry(entry)) {
            rejected.push_back(settings.file.string() + ": " + entry);
        }
    }
    for (const std::string& entry : commandLine) {
        portMap.AddExplicitEntry(entry);
    }
    return rejected;
}

}  // namespace veltro
