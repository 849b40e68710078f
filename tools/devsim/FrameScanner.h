#pragma once
// Finds whole device frames in a byte stream, the device's way: a start byte, LEN, and the end
// byte where LEN puts it. Bytes that fit no frame are skipped and counted.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace veltro {

struct ScannedFrame {
    std::vector<std::uint8_t> bytes;  // start to end byte
    bool checksumValid = false;
    std::uint8_t Code() const { return bytes.size() > 2 ? bytes[2] : 0; }
};

class CFrameScanner {
public:
    using OnFrame = std::function<void(const ScannedFrame&)>;
    explicit CFrameScanner(OnFrame onFrame) : m_onFrame(std::move(onFrame)) {}

    void Feed(std::span<const std::uint8_t> bytes);
    unsigned SkippedBytes() const { return m_skipped; }
    // Bytes held back as the start of a frame not yet complete.
    std::size_t Pending() const { return m_buffer.size(); }

private:
    void Scan();

    OnFrame m_onFrame;
    std::vector<std::uint8_t> m_buffer;
    unsigned m_skipped = 0;
};

// The frames of one piece of bytes, e.g. a script line.
std::vector<ScannedFrame> ScanFrames(std::span<const std::uint8_t> bytes);

}  // namespace veltro
