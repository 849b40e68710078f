#pragma once
// The command line of veltro-export.

#include <cstdint>
#include <string>
#include <vector>

#include "common/OptionTable.h"
#include "journal/JournalTypes.h"
#include "journal/SessionExport.h"

namespace veltro {

inline constexpr int kExportOk = 0;
inline constexpr int kExportJournalUnreadable = 1;  // or the output could not be written
inline constexpr int kExportBadArguments = kExitBadArguments;

struct ExportArgs {
    std::string journalPath;               // --journal PATH; empty: the setting, else the default
    bool list = false;                     // --list
    std::vector<std::int64_t> sessionIds;  // --session N, in order, each once
    bool last = false;                     // --last
    SessionFilter filter;                  // --since, --until, --subject
    ExportFormat format = ExportFormat::Csv;
    bool formatGiven = false;
    std::string outPath;            // --out FILE; empty: standard output
    bool includeSimulated = false;  // --include-simulated
};

// The options of veltro-export, written into out as they are parsed; out must outlive the table.
COptionTable ExportOptionTable(ExportArgs& out);

}  // namespace veltro
