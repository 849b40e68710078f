#pragma once
// UTC times as the journal writes them: ISO 8601 with milliseconds and a Z.

#include <chrono>
#include <string>

namespace veltro {

std::string UtcIso(std::chrono::system_clock::time_point when);  // "2026-12-12T18:32:34.123Z"
std::string UtcIsoNow();

}  // namespace veltro
