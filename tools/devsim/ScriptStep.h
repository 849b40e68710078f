#pragma once
// One line of a scripted scenario: a pause, then bytes written in one or more writes.
//
// Script text, one step a line:
//   F1 01 07 06 F4                 one write (several frames on a line go out back to back)
//   F1 0D 27 05 | 07 EA 05 ...     '|' splits the line into separate writes
//   wait 500                       a pause in milliseconds before the next line
//   wait-acks 5000                 hold until every record written so far is acknowledged,
//                                  at most this long (10000 ms when no time is given)
//   # comment, blank lines ignored
// A '|' may carry its own gap, '|200', in milliseconds (default 50).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

struct ScriptChunk {
    std::chrono::milliseconds gapBefore{0};
    std::vector<std::uint8_t> bytes;
};

struct ScriptStep {
    std::chrono::milliseconds delayBefore{0};
    std::vector<ScriptChunk> chunks;
    std::optional<std::chrono::milliseconds> awaitAcks;  // a wait-acks step; no chunks then
};

struct ScriptParseResult {
    std::vector<ScriptStep> steps;
    std::string error;  // "line 3: 'G1' is not a hex byte"; empty when the text is sound
};

ScriptParseResult ParseScript(std::string_view text);

}  // namespace veltro
