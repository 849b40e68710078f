#pragma once
// veltro-sync once its arguments are parsed.

#include <ostream>

#include "sync/SyncArgs.h"

namespace veltro {

// Results go to out, reasons and the follower's messages to err. --follow runs until stopFd
// becomes readable. Returns the exit status.
int RunSync(const SyncArgs& args, std::ostream& out, std::ostream& err, int stopFd);

}  // namespace veltro
