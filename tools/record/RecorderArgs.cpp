#include "record/RecorderArgs.h"

#include "serial/PortMap.h"
#include "serial/PortMapSettings.h"

namespace veltro {

const char* const kRecorderUsage =
    "usage: veltro-record (--device PATH | --port COMn) [--port-map COMn=PATH]... [--out FILE]\n"
    "       veltro-record --list-ports [--port-map COMn=PATH]...\n";

const char* const kRecorderHelp =
    "\n"
    "Logs the dynamometer's records to stdout and acknowledges each one on the line.\n"
    "\n"
    "  --device PATH         the serial device to open; messages call it COM1\n"
    "  --port COMn           a port numbered as in the window: the PortMap entries of\n"
    "                        ~/.config/veltro/veltro.conf, else the adapters present\n"
    "                        (see --list-ports)\n"
    "  --port-map COMn=PATH  maps a port to a device; may be repeated\n"
    "  --out FILE            also writes the log to FILE.partial as records arrive, renamed\n"
    "                        to FILE at a clean end; an earlier FILE stays until then\n"
    "  --list-ports          lists each port with its device, stable name, driver and\n"
    "                        whether it can be opened now, and exits\n"
    "  --help                shows this text\n"
    "\n"
    "Exit status:\n"
    "  0   stopped by SIGINT or SIGTERM, and the --out file (if any) in place\n"
    "  1   the port could not be opened, or the --out file could not be written;\n"
    "      a failed --out outranks status 2\n"
    "  2   the keep-alives stopped for 21 seconds\n"
    "  64  bad arguments\n";

std::vector<std::string> BuildRecorderPortMap(const RecorderArgs& args, CPortMap& portMap) {
    std::vector<std::string> rejected;
    const std::filesystem::path settings = PortMapSettingsPath();
    if (!settings.empty()) {
        for (const std::string& entry : LoadPortMapSettings(settings, portMap)) {
            rejected.push_back(settings.string() + ": " + entry);
        }
    }
    for (const auto& entry : args.portMap) {
        portMap.AddExplicitEntry(entry);
    }
    if (!args.devicePath.empty()) {
        portMap.SetExplicit(args.port, args.devicePath);
    }
    return rejected;
}

bool ParseRecorderArgs(const std::vector<std::string>& args, RecorderArgs& out,
                       std::string& error) {
    CPortMap probe;  // checks --port-map entries the way the recorder will use them
    bool portGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        const bool takesValue =
            a == "--device" || a == "--port" || a == "--port-map" || a == "--out";
        if (takesValue) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = a + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--list-ports") {
            out.listPorts = true;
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
        } else {
            error = "unknown argument '" + a + "'";
            return false;
        }
    }
    if (out.help || out.listPorts) {
        return true;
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
