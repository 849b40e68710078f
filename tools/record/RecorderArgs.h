#pragma once
// The command line of veltro-record.

#include <string>
#include <vector>

#include "serial/PortMap.h"

namespace veltro {

// With --device the path is mapped to this port, and messages name it ("Com Port #1 ...").
inline constexpr int kDevicePortNumber = 1;

inline constexpr int kExitStopped = 0;     // SIGINT or SIGTERM, after a clean disconnect
inline constexpr int kExitPortFailed = 1;  // the port could not be opened, or --out not written
inline constexpr int kExitWatchdog = 2;    // keep-alives stopped for 21 ticks
inline constexpr int kExitUsage = 64;

struct RecorderArgs {
    std::string devicePath;            // --device PATH
    int port = 0;                      // --port COMn, or kDevicePortNumber with --device
    std::vector<std::string> portMap;  // --port-map COMn=PATH, in order
    std::string outPath;               // --out FILE; empty: none
    bool help = false;
    bool listPorts = false;  // --list-ports
};

extern const char* const kRecorderUsage;
// What --help adds to the usage: the options and the exit statuses.
extern const char* const kRecorderHelp;

// The port map as the window has it: its settings file's entries, then --port-map, which win,
// then --device. Settings entries it cannot take are returned, as "PATH: entry".
std::vector<std::string> BuildRecorderPortMap(const RecorderArgs& args, CPortMap& portMap);

// False with a one-line reason in error.
bool ParseRecorderArgs(const std::vector<std::string>& args, RecorderArgs& out, std::string& error);

}  // namespace veltro
