#pragma once
// The driver's line-error counters, and the flags and text the operator is shown for them.

#include <cstdint>
#include <string>

namespace veltro {

// Line-error flags as the operator has always been shown them.
inline constexpr std::uint32_t kCeRxOver = 0x0001;
inline constexpr std::uint32_t kCeOverrun = 0x0002;
inline constexpr std::uint32_t kCeRxParity = 0x0004;
inline constexpr std::uint32_t kCeFrame = 0x0008;
inline constexpr std::uint32_t kCeBreak = 0x0010;

// Counters of the driver (TIOCGICOUNT), where it keeps them.
struct LineErrorCounts {
    int bufferOverrun = 0;
    int overrun = 0;
    int parity = 0;
    int frame = 0;
    int brk = 0;
};

// Flags of the counters that moved from `before` to `now`. A counter that wrapped around or
// that the driver started again has moved too.
std::uint32_t LineErrorFlags(const LineErrorCounts& before, const LineErrorCounts& now);

// "<CE-5>": how an error code or a set of line-error flags is shown.
std::string CommErrorText(std::uint32_t code);

}  // namespace veltro
