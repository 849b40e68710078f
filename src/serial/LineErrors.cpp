#include "serial/LineErrors.h"

#include <cstdio>

namespace veltro {

std::uint32_t LineErrorFlags(const LineErrorCounts& before, const LineErrorCounts& now) {
    std::uint32_t flags = 0;
    flags |= now.bufferOverrun != before.bufferOverrun ? kCeRxOver : 0;
    flags |= now.overrun != before.overrun ? kCeOverrun : 0;
    flags |= now.parity != before.parity ? kCeRxParity : 0;
    flags |= now.frame != before.frame ? kCeFrame : 0;
    flags |= now.brk != before.brk ? kCeBreak : 0;
    return flags;
}

std::string CommErrorText(std::uint32_t code) {
    char text[32];
    std::snprintf(text, sizeof text, "<CE-%u>", static_cast<unsigned>(code));
    return text;
}

}  // namespace veltro
