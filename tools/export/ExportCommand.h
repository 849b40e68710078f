#pragma once
// veltro-export once its arguments are parsed: reads the journal, writes the table or the export.

#include <ostream>

#include "export/ExportArgs.h"

namespace veltro {

// Output goes to out unless args.outPath names a file; reasons go to err. Returns the exit code.
int RunExport(const ExportArgs& args, std::ostream& out, std::ostream& err);

}  // namespace veltro
