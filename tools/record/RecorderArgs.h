#pragma once
// The command line of veltro-record.

#include <string>
#include <vector>

namespace veltro {

// With --device the path is mapped to this port, and messages name it ("Com Port #1 ...").
inline constexpr int kDevicePortNumber = 1;

inline constexpr int kExitStopped = 0;  // SIGINT or SIGTERM, after a clean disconnect
// The port could not be opened, --out not written, or (--require-journal) the journal failed.
inline constexpr int kExitPortFailed = 1;
inline constexpr int kExitWatchdog = 2;  // keep-alives stopped for 21 ticks
inline constexpr int kExitUsage = 64;

struct RecorderArgs {
    std::string devicePath;            // --device PATH
    int port = 0;                      // --port COMn, or kDevicePortNumber with --device
    std::vector<std::string> portMap;  // --port-map COMn=PATH, in order
    std::string outPath;               // --out FILE; empty: none
    std::string journalPath;           // --journal PATH; empty: the default location
    bool noJournal = false;            // --no-journal
    bool requireJournal = false;       // --require-journal
    bool help = false;
};

extern const char* const kRecorderUsage;

// False with a one-line reason in error.
bool ParseRecorderArgs(const std::vector<std::string>& args, RecorderArgs& out, std::string& error);

}  // namespace veltro
