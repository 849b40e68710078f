#include "record/RecorderArgs.h"

#include "serial/PortMap.h"

namespace veltro {

const char* const kRecorderUsage =
    "usage: veltro-record (--device PATH | --port COMn) [--port-map COMn=PATH]... [--out FILE]\n"
    "                     [--journal PATH | --no-journal] [--require-journal]\n"
    "  --journal PATH     the session journal (default: $XDG_DATA_HOME/veltro/journal.sqlite3)\n"
    "  --no-journal       keep no journal\n"
    "  --require-journal  exit 1 when the journal cannot be opened or written, leaving the\n"
    "                     record it could not keep unacknowledged\n";

bool ParseRecorderArgs(const std::vector<std::string>& args, RecorderArgs& out,
                       std::string& error) {
    CPortMap probe;  // checks --port-map entries the way the recorder will use them
    bool portGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        const bool takesValue = a == "--device" || a == "--port" || a == "--port-map" ||
                                a == "--out" || a == "--journal";
        if (takesValue) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = a + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--device") {
            out.devicePath = value;
        } else if (a == "--port") {
            const auto n = ComNumberOfDeviceName(value);
            if (!n || *n < 1 || *n > 255) {
                error = "--port takes a port name such as COM3, not '" + value + "'";
                return false;
            }
            out.port = *n;
            portGiven = true;
        } else if (a == "--port-map") {
            if (!probe.AddExplicitEntry(value)) {
                error = "--port-map takes COMn=PATH, not '" + value + "'";
                return false;
            }
            out.portMap.push_back(value);
        } else if (a == "--out") {
            out.outPath = value;
        } else if (a == "--journal") {
            out.journalPath = value;
        } else if (a == "--no-journal") {
            out.noJournal = true;
        } else if (a == "--require-journal") {
            out.requireJournal = true;
        } else {
            error = "unknown argument '" + a + "'";
            return false;
        }
    }
    if (out.help) {
        return true;
    }
    if (out.noJournal && (out.requireJournal || !out.journalPath.empty())) {
        error = out.requireJournal ? "give --no-journal or --require-journal, not both"
                                   : "give --no-journal or --journal, not both";
        return false;
    }
    if (out.devicePath.empty() == !portGiven) {
        error =
            portGiven ? "give --device or --port, not both" : "give --device PATH or --port COMn";
        return false;
    }
    if (!out.devicePath.empty()) {
        out.port = kDevicePortNumber;
    }
    return true;
}

}  // namespace veltro
