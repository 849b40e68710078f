// The second "TTY Error!" box after a failed write names the line errors since the last one.
// Pseudo-terminals keep no error counters, so the counting is pinned here on its own.

#include "serial/LineErrors.h"

#include <gtest/gtest.h>

#include <climits>

namespace veltro {
namespace {

struct Case {
    const char* name;
    LineErrorCounts before;
    LineErrorCounts now;
    std::uint32_t flags;
    const char* text;  // the box's text for these flags
};

// Fields: buffer overrun, overrun, parity, frame, break.
const Case kCases[] = {
    {"nothing moved", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, "<CE-0>"},
    {"nothing moved since errors long ago", {3, 1, 4, 1, 5}, {3, 1, 4, 1, 5}, 0, "<CE-0>"},
    {"buffer overrun", {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, kCeRxOver, "<CE-1>"},
    {"overrun", {0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, kCeOverrun, "<CE-2>"},
    {"parity", {0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, kCeRxParity, "<CE-4>"},
    {"framing", {0, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, kCeFrame, "<CE-8>"},
    {"break", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, kCeBreak, "<CE-16>"},
    // Many errors of one kind are still one flag.
    {"many framing errors", {0, 0, 0, 7, 0}, {0, 0, 0, 907, 0}, kCeFrame, "<CE-8>"},
    {"overrun and framing", {2, 2, 2, 2, 2}, {2, 3, 2, 9, 2}, kCeOverrun | kCeFrame, "<CE-10>"},
    {"everything", {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 0x1F, "<CE-31>"},
    // The driver's counters are ints: they wrap, and a driver may start them again.
    {"wrapped around", {0, INT_MAX, 0, 0, 0}, {0, INT_MIN, 0, 0, 0}, kCeOverrun, "<CE-2>"},
    {"started again", {0, 0, 12, 0, 0}, {0, 0, 0, 0, 0}, kCeRxParity, "<CE-4>"},
};

TEST(LineErrors, flagsNameTheCountersThatMoved) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t flags = LineErrorFlags(c.before, c.now);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(CommErrorText(flags), c.text);
    }
}

}  // namespace
}  // namespace veltro
