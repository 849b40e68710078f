#pragma once
// Tells a live writer from one that died, so that start-up closes only sessions of dead
// processes, never those of a monitor still running beside it.

#include <sys/types.h>
#include <string>

namespace veltro {

// "boot id:pid:start time"; unique for one process over all boots. Empty when pid is not running.
std::string ProcessTag(pid_t pid);
std::string CurrentProcessTag();
// True when the process the tag names runs now, on this machine's current boot.
bool ProcessTagIsAlive(const std::string& tag);

std::string HostName();

}  // namespace veltro
