#pragma once
// The command line of veltro-devsim.

#include <string>

#include "common/OptionTable.h"
#include "devsim/SimulatorOptions.h"

namespace veltro {

struct DevsimArgs {
    SimulatorOptions options;
    std::string ttyPath;     // empty: a new pseudo-terminal
    std::string scriptPath;  // empty: no script
    bool withRecords = false;
    bool quiet = false;
};

// The options of veltro-devsim, written into out as they are parsed; out must outlive the table.
// The script file is read once all options are taken.
COptionTable DevsimOptionTable(DevsimArgs& out);

}  // namespace veltro
