#pragma once
// The window's port map entries, "PortMap/COMn" in its settings file, read without Qt so that
// the recorder numbers the ports as the window does.

#include <filesystem>
#include <string>
#include <vector>

#include "serial/PortMap.h"

namespace veltro {

// $XDG_CONFIG_HOME/veltro/veltro.conf, or ~/.config/veltro/veltro.conf.
std::filesystem::path PortMapSettingsPath();

// Adds the [PortMap] entries of an INI file as the window's settings keep them; returns the
// ones it could not take. A missing file adds nothing.
std::vector<std::string> LoadPortMapSettings(const std::filesystem::path& path, CPortMap& portMap);

}  // namespace veltro
