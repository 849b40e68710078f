#include "protocol/FrameFormat.h"

namespace veltro {

std::uint8_t FrameChecksum(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3) {
        return 0;
    }
    const std::size_t len = frame[1];
    std::uint8_t x = frame[1] ^ frame[2];
    // A span shorter than the frame claims is checksummed over what it holds, never beyond.
    for (std::size_t i = 3; i <= len + 1 && i < frame.size(); ++i) {
        x ^= frame[i];
    }
    return x;
}

std::vector<std::uint8_t> BuildFrame(std::uint8_t code, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> frame;
    frame.reserve(data.size() + 5);
    frame.push_back(kFrameStart);
    frame.push_back(static_cast<std::uint8_t>(data.size() + 1));
    frame.push_back(code);
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(FrameChecksum(frame));
    frame.push_back(kFrameEnd);
    return frame;
}

}  // namespace veltro
