// veltro-export: lists the journal's sessions and exports their records.

#include <signal.h>

#include <iostream>

#include "export/ExportArgs.h"
#include "export/ExportCommand.h"
#include "journal/JournalLocation.h"
#include "settings/VeltroSettings.h"

int main(int argc, char** argv) {
    using namespace veltro;
    signal(SIGPIPE, SIG_IGN);  // "| head" ends the export with an error, not a signal
    // The export is written as it is read: standard output buffered by the stream itself.
    std::ios::sync_with_stdio(false);
    ExportArgs args;
    COptionTable table = ExportOptionTable(args);
    if (const auto outcome = table.Parse(argc, argv); outcome != COptionTable::Outcome::Run) {
        return table.Answer(outcome);
    }
    const VeltroSettings settings = ReadVeltroSettings();
    for (const std::string& problem : settings.problems) {
        std::cerr << "veltro-export: " << problem << "\n";
    }
    args.journalPath = ChooseJournalPath(args.journalPath, settings.journalPath);
    return RunExport(args, std::cout, std::cerr);
}
