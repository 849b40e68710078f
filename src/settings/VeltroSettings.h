#pragma once
// What the programs take from the settings file, ~/.config/veltro/veltro.conf. Every program
// reads it here, so that each honours the same keys the same way: the command line first, then
// these, then the default. A key is a member below and a row in the table of VeltroSettings.cpp.

#include <filesystem>
#include <string>
#include <vector>

namespace veltro {

struct VeltroSettings {
    std::filesystem::path file;        // where they were read from
    std::vector<std::string> portMap;  // [PortMap] as "COMn=PATH", as --port-map takes them
    std::string journalPath;           // Journal/Path, made absolute; empty: not set
    std::string codePage;              // Save/CodePage as written; empty: not set
    // Lines and values that were not taken, each "FILE:LINE: why", for the operator.
    std::vector<std::string> problems;
};

// $XDG_CONFIG_HOME/veltro/veltro.conf (an absolute XDG_CONFIG_HOME only), else
// ~/.config/veltro/veltro.conf; empty when there is no home folder either.
std::filesystem::path UserSettingsPath();

// A missing file gives no settings and no problem.
VeltroSettings ReadVeltroSettings(const std::filesystem::path& file);
// The user's, from UserSettingsPath().
VeltroSettings ReadVeltroSettings();

}  // namespace veltro
