#pragma once
// The device frame: F1, LEN, CODE, data (LEN - 1 bytes), CHK, F4.
// LEN counts CODE and the data; CHK is LEN ^ CODE ^ each data byte. No escaping.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veltro {

inline constexpr std::uint8_t kFrameStart = 0xF1;
inline constexpr std::uint8_t kFrameEnd = 0xF4;

enum class FrameCode : std::uint8_t {
    Acknowledgement = 0x06,
    KeepAlive = 0x07,
    Measurement = 0x27,
    Statistics = 0x28,
};

// LEN at which a record's data covers exactly the fields the decoder reads.
inline constexpr std::uint8_t kMeasurementLayoutLen = 13;
inline constexpr std::uint8_t kStatisticsLayoutLen = 7;

// The frame buffer holds LEN + 3 bytes (the end byte is never stored), so 29 is the largest LEN.
inline constexpr std::size_t kFrameBufSize = 32;
inline constexpr std::uint8_t kMaxFrameLen = 29;

using FrameBuffer = std::array<std::uint8_t, kFrameBufSize>;

// The 16-bit value at offset of a frame laid out from its start byte: unsigned, high byte first.
inline std::uint16_t Word(const FrameBuffer& frame, std::size_t offset) {
    return static_cast<std::uint16_t>((frame[offset] << 8) | frame[offset + 1]);
}

// The only frame the monitor ever sends.
inline constexpr std::array<std::uint8_t, 5> kAckFrame{0xF1, 0x01, 0x06, 0x07, 0xF4};

// LEN ^ CODE ^ data bytes, over a frame laid out from its start byte (at least LEN + 2 bytes).
std::uint8_t FrameChecksum(std::span<const std::uint8_t> frame);

// A whole frame on the line: start, LEN, code, data, checksum, end. Used by the device side.
std::vector<std::uint8_t> BuildFrame(std::uint8_t code, std::span<const std::uint8_t> data);

}  // namespace veltro
