#include "record/RecorderArgs.h"

#include "connection/ConfiguredPortMap.h"
#include "serial/PortMap.h"

namespace veltro {

namespace {

const char* const kAbout =
    "Records a hand dynamometer without a window: opens the port, acknowledges each record, "
    "prints the report lines on stdout as the window's log shows them, and tells the "
    "operator's messages (\"Connected !!!!\", \"Disconnected !!!!\") on stderr. Ends on SIGINT "
    "or SIGTERM, or when keep-alives stop for 21 seconds.";

const char* const kClosing =
    "Ports: COMn is looked up as in the window: --port-map entries first, then the\n"
    "PortMap/COMn keys of ~/.config/veltro/veltro.conf; else COM1, COM2, ... are the\n"
    "USB serial adapters present (by their names under /dev/serial/by-id), then the\n"
    "on-board serial ports (see --list-ports).\n"
    "\n"
    "Settings: ~/.config/veltro/veltro.conf (under $XDG_CONFIG_HOME when set), as the\n"
    "window keeps it: PortMap/COMn and Journal/Path; the command line wins.\n"
    "\n"
    "Exit status:\n"
    "  0  stopped by SIGINT or SIGTERM after a clean disconnect, --out in place\n"
    "  1  the port could not be opened, --out could not be opened or written (this\n"
    "     outranks status 2), or (with --require-journal) the journal failed\n"
    "  2  keep-alives stopped for 21 seconds; also bad arguments, told on stderr\n"
    "     with \"Try --help\" before any port is opened\n";

}  // namespace

COptionTable RecorderOptionTable(RecorderArgs& out) {
    std::vector<CommandOption> options = {
        {"device", 'd', "PATH",
         "Open this serial device, named COM1 in messages (default: none; give --device or "
         "--port).",
         StoreValue(out.devicePath)},
        {"port", 'p', "COMn",
         "Open the port the window lists as COMn, n from 1 to 255 (default: none; give --device "
         "or --port).",
         [&out](const std::string& v) -> std::string {
             const auto n = ComNumberOfDeviceName(v);
             if (!n || *n < 1 || *n > 255) {
                 return "--port takes a port name such as COM3, not '" + v + "'";
             }
             out.port = *n;
             return "";
         }},
        {"port-map", 0, "COMn=PATH",
         "Map COMn to a device path, n from 1 to 32; repeatable (default: the ports found, as "
         "below).",
         [&out](const std::string& v) -> std::string {
             CPortMap probe;  // checks the entry the way the recorder will use it
             if (!probe.AddExplicitEntry(v)) {
                 return "--port-map takes COMn=PATH with n from 1 to 32 and an absolute PATH, "
                        "not '" +
                        v + "'";
             }
             out.portMap.push_back(v);
             return "";
         }},
        {"out", 'o', "FILE",
         "Write the log to FILE.partial as records arrive, in the locale's character set, and "
         "rename it to FILE at a clean end; an earlier FILE stays until then (default: not "
         "saved).",
         StoreValue(out.outPath)},
        {"journal", 'j', "PATH",
         "Keep the session journal in PATH (default: the Journal/Path setting, else "
         "$XDG_DATA_HOME/veltro/journal.sqlite3, that is "
         "~/.local/share/veltro/journal.sqlite3).",
         StoreValue(out.journalPath)},
        {"simulated", 0, nullptr,
         "The device is a simulator, such as veltro-devsim: its sessions are marked simulated "
         "in the journal, which is demo-journal.sqlite3 beside the usual one unless --journal "
         "names another (default: a real device).",
         SetFlag(out.simulated)},
        {"list-ports", 'l', nullptr,
         "List each port with its device, stable name, driver and whether it can be opened now "
         "(free, busy and by whom, or the group to join), then exit (default: record).",
         SetFlag(out.listPorts)},
        {"no-journal", 0, nullptr, "Keep no journal (default: keep one).", SetFlag(out.noJournal)},
        {"require-journal", 0, nullptr,
         "Exit with status 1 when the journal cannot be opened or written, leaving the record "
         "it could not keep unacknowledged (default: tell it once and go on recording).",
         SetFlag(out.requireJournal)},
    };
    COptionTable table(
        {"veltro-record", "(--device PATH | --port COMn) [OPTION]...", kAbout, kClosing},
        std::move(options));
    table.SetFinalCheck([&out]() -> std::string {
        if (out.noJournal && (out.requireJournal || !out.journalPath.empty())) {
            return out.requireJournal ? "give --no-journal or --require-journal, not both"
                                      : "give --no-journal or --journal, not both";
        }
        if (out.listPorts) {
            return "";
        }
        const bool portGiven = out.port != 0;
        if (out.devicePath.empty() == !portGiven) {
            return portGiven ? "give --device or --port, not both"
                             : "give --device PATH or --port COMn";
        }
        if (!out.devicePath.empty()) {
            out.port = kDevicePortNumber;
        }
        return "";
    });
    return table;
}

std::vector<std::string> BuildRecorderPortMap(const RecorderArgs& args,
                                              const VeltroSettings& settings, CPortMap& portMap) {
    std::vector<std::string> rejected = ConfigurePortMap(portMap, settings, args.portMap);
    if (!args.devicePath.empty()) {
        portMap.SetExplicit(args.port, args.devicePath);
    }
    return rejected;
}

}  // namespace veltro
