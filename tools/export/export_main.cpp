// veltro-export: lists the journal's sessions and exports their records.

#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "export/ExportArgs.h"
#include "export/ExportCommand.h"

int main(int argc, char** argv) {
    using namespace veltro;
    signal(SIGPIPE, SIG_IGN);  // "| head" ends the export with an error, not a signal
    ExportArgs args;
    std::string error;
    if (!ParseExportArgs(std::vector<std::string>(argv, argv + argc), args, error)) {
        std::cerr << "veltro-export: " << error << "\nTry --help\n";
        return kExportBadArguments;
    }
    if (args.help) {
        std::cout << kExportHelp;
        return kExportOk;
    }
    if (args.version) {
        std::cout << "veltro-export " VELTRO_VERSION_TEXT "\n";
        return kExportOk;
    }
    return RunExport(args, std::cout, std::cerr);
}
