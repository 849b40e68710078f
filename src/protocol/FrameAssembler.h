#pragma once
// Collects received bytes into frames and decides at which byte a frame goes to the decoder.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "protocol/FrameFormat.h"

namespace veltro {

class CFrameAssembler {
public:
    // Gets a copy of the buffer: the assembler may go on filling its own during the call.
    using DecodeAttempt = std::function<void(FrameBuffer)>;

    explicit CFrameAssembler(DecodeAttempt onDecodeAttempt);

    // One receive notification's chunk; an empty one does nothing.
    void OnReceiveData(std::span<const std::uint8_t> chunk);

    std::uint32_t FrameCount() const { return m_frameCount; }
    std::uint32_t ExpectedLen() const { return m_expectedLen; }
    int StartSeen() const { return m_startSeen; }
    const std::u16string& HexTrace() const { return m_hexTrace; }

private:
    void HandleByte(std::uint8_t b, bool lastInChunk);
    void StoreByte(std::uint8_t b);
    void DecodeAndReset();

    DecodeAttempt m_onDecodeAttempt;
    FrameBuffer m_frameBuf{};
    std::uint32_t m_frameCount = 0;    // bytes taken since the last decode attempt, may exceed 32
    std::uint32_t m_expectedLen = 32;  // least count at which an end byte can complete a frame
    int m_startSeen = 0;
    // Set when a frame began with F1 at count 0 and carries LEN 1..29: its end byte is at LEN + 3.
    bool m_endKnown = false;
    std::uint32_t m_knownEndCount = 0;
    std::u16string m_hexTrace;  // the latest received bytes as "xx " entries, bounded
};

}  // namespace veltro
