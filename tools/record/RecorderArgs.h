#pragma once
// The command line of veltro-record.

#include <string>
#include <vector>

#include "common/OptionTable.h"
#include "serial/PortMap.h"
#include "settings/VeltroSettings.h"

namespace veltro {

// With --device the path is mapped to this port, and messages name it ("Com Port #1 ...").
inline constexpr int kDevicePortNumber = 1;

inline constexpr int kExitStopped = 0;  // SIGINT or SIGTERM, after a clean disconnect
// The port could not be opened, --out not written, or (--require-journal) the journal failed.
inline constexpr int kExitPortFailed = 1;
// Keep-alives stopped for 21 ticks. Shares its number with bad arguments (kExitBadArguments);
// scripts already rely on 2 for the watchdog, and bad arguments end before any port is opened.
inline constexpr int kExitWatchdog = 2;

struct RecorderArgs {
    std::string devicePath;            // --device PATH
    int port = 0;                      // --port COMn, or kDevicePortNumber with --device
    std::vector<std::string> portMap;  // --port-map COMn=PATH, in order
    std::string outPath;               // --out FILE; empty: none
    std::string journalPath;           // --journal PATH; empty: the default location
    bool noJournal = false;            // --no-journal
    bool requireJournal = false;       // --require-journal
    bool listPorts = false;            // --list-ports
    bool simulated = false;            // --simulated
};

// The options of veltro-record, written into out as they are parsed; out must outlive the table.
COptionTable RecorderOptionTable(RecorderArgs& out);

// The port map as the window has it: the settings file's entries, then --port-map, which win,
// then --device. Settings entries it cannot take are returned, as "PATH: entry".
std::vector<std::string> BuildRecorderPortMap(const RecorderArgs& args,
                                              const VeltroSettings& settings, CPortMap& portMap);

}  // namespace veltro
