#pragma once
// The port map as every program builds it: the settings file's [PortMap] entries first, then
// the command line's --port-map entries, which win.

#include <string>
#include <vector>

#include "serial/PortMap.h"
#include "settings/VeltroSettings.h"

namespace veltro {

// commandLine holds entries already checked. Returns the settings' entries that could not be
// taken, each as "FILE: COMn=PATH".
std::vector<std::string> ConfigurePortMap(CPortMap& portMap, const VeltroSettings& settings,
                                          const std::vector<std::string>& commandLine);

}  // namespace veltro
