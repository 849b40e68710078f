#include "protocol/FrameAssembler.h"

#include <limits>
#include <utility>

namespace veltro {

namespace {

// Nothing reads the trace; a bound keeps a monitor that runs for weeks from growing without end.
constexpr std::size_t kHexTraceLimit = std::size_t{6} << 17;  // 786432 characters

void AppendHex(std::u16string& trace, std::uint8_t b) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    if (trace.size() + 3 > kHexTraceLimit) {
        trace.erase(0, kHexTraceLimit / 2);  // whole "xx " entries: half the limit divides by 3
    }
    trace.push_back(kDigits[b >> 4]);
    trace.push_back(kDigits[b & 0x0F]);
    trace.push_back(u' ');
}

}  // namespace

CFrameAssembler::CFrameAssembler(DecodeAttempt onDecodeAttempt)
    : m_onDecodeAttempt(std::move(onDecodeAttempt)) {}

void CFrameAssembler::OnReceiveData(std::span<const std::uint8_t> chunk) {
    const std::size_t n = chunk.size();
    for (std::size_t i = 0; i < n; ++i) {
        HandleByte(chunk[i], i + 1 == n);
    }
}

void CFrameAssembler::HandleByte(std::uint8_t b, bool lastInChunk) {
    if (m_endKnown) {
        if (m_frameCount < m_knownEndCount) {
            // The frame's length is known: a 0xF4 inside it is data, wherever the chunk ends.
            StoreByte(b);
            return;
        }
        m_endKnown = false;
        if (b == kFrameEnd) {
            DecodeAndReset();
            return;
        }
        // Malformed: the byte where the end should be is something else. The chunk-end rule
        // below resynchronises.
    }
    if (b == kFrameEnd && m_frameCount >= m_expectedLen && lastInChunk) {
        DecodeAndReset();
        return;
    }
    StoreByte(b);
}

void CFrameAssembler::StoreByte(std::uint8_t b) {
    if (m_frameCount == 0 && b == kFrameStart) {
        m_startSeen = 1;
    }
    // Bytes past the buffer are dropped, but still counted, so that the next end byte that
    // ends a chunk makes a decode attempt and resets the assembler.
    if (m_frameCount < m_frameBuf.size()) {
        m_frameBuf[m_frameCount] = b;
    }
    if (m_frameCount < std::numeric_limits<std::uint32_t>::max()) {
        ++m_frameCount;
    }
    if (m_frameCount < 64) {
        AppendHex(m_hexTrace, b);
    }
    if (m_startSeen == 1 && m_frameCount == 2 && m_frameBuf[1] >= 1 &&
        m_frameBuf[1] <= kMaxFrameLen) {
        m_endKnown = true;
        m_knownEndCount = m_frameBuf[1] + 3u;
    }
    if (m_startSeen == 1 && m_frameCount == 4) {
        m_expectedLen = m_frameBuf[1];
        m_startSeen = 0;
    }
}

void CFrameAssembler::Restart() {
    m_frameBuf = {};
    m_frameCount = 0;
    m_expectedLen = 32;
    m_startSeen = 0;
    m_endKnown = false;
    m_knownEndCount = 0;
}

void CFrameAssembler::DecodeAndReset() {
    if (m_onDecodeAttempt) {
        m_onDecodeAttempt(m_frameBuf);  // a copy: see DecodeAttempt
    }
    m_frameCount = 0;
    m_startSeen = 0;
    m_endKnown = false;
}

}  // namespace veltro
