#pragma once
// The command line of veltro-devsim.

#include <string>
#include <vector>

#include "devsim/SimulatorOptions.h"

namespace veltro {

struct DevsimArgs {
    SimulatorOptions options;
    std::string ttyPath;     // empty: a new pseudo-terminal
    std::string scriptPath;  // empty: no script
    bool quiet = false;
    bool help = false;
};

extern const char* const kDevsimUsage;

// False with a one-line reason in error; the script file is read here too.
bool ParseDevsimArgs(const std::vector<std::string>& args, DevsimArgs& out, std::string& error);

}  // namespace veltro
