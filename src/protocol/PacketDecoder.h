#pragma once
// Turns one assembled frame into a watchdog reset, or an acknowledgement and report text.

#include <cstdint>
#include <string>

#include "protocol/DecoderHost.h"
#include "protocol/FrameFormat.h"

namespace veltro {

// True when the frame of code 0x07, 0x27 or 0x28 carries a matching checksum and LEN is at most 29.
bool FrameChecksumMatches(const FrameBuffer& frame);

// Report text, byte-exact, for a record laid out from offset 0. The measurement line also
// yields the unit flag it sets.
std::u16string FormatMeasurementLine(const FrameBuffer& frame, int& unitFlag);
std::u16string FormatStatisticsBlock(const FrameBuffer& frame, int unitFlag);

// The decoder keeps no state. It takes the frame by value: the host's calls can run a nested
// event loop (a modal box) in which the assembler goes on filling its own buffer.
void DecodeFrame(FrameBuffer frame, IDecoderHost& host);

}  // namespace veltro
