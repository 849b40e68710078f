#pragma once
// The command line of veltro-export.

#include <cstdint>
#include <string>
#include <vector>

#include "journal/JournalTypes.h"
#include "journal/SessionExport.h"

namespace veltro {

inline constexpr int kExportOk = 0;
inline constexpr int kExportJournalUnreadable = 1;  // or the output could not be written
inline constexpr int kExportBadArguments = 2;

struct ExportArgs {
    std::string journalPath;               // --journal PATH; empty: the default location
    bool list = false;                     // --list
    std::vector<std::int64_t> sessionIds;  // --session N, in order, each once
    bool last = false;                     // --last
    SessionFilter filter;                  // --since, --until, --subject
    ExportFormat format = ExportFormat::Csv;
    bool formatGiven = false;
    std::string outPath;  // --out FILE; empty: standard output
    bool help = false;
    bool version = false;
};

extern const char* const kExportHelp;

// False with a one-line reason in error. argv[0] is the program name, as main gets it.
bool ParseExportArgs(const std::vector<std::string>& argv, ExportArgs& out, std::string& error);

}  // namespace veltro
