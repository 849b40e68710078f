/*
 * Feed appends bytes to a buffer, and Scan passes each complete frame, in order, to the callback.
 * A byte that cannot start a frame is dropped and counted, one at a time, and an unfinished frame
 * stays buffered for the next Feed. ScanFrames runs one scanner over a single piece.
 */
#include "devsim/FrameScanner.h"

#include "protocol/FrameFormat.h"

namespace veltro {

void CFrameScanner::Feed(std::span<const std::uint8_t> bytes) {
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    Scan();
}

void CFrameScanner::Scan() {
    std::size_t pos = 0;
    while (pos < m_buffer.size()) {
        if (m_buffer[pos] != kFrameStart) {
            ++m_skipped;
            ++pos;
            continue;
        }
        if (m_buffer.size() - pos < 2) {
            break;
        }
        const std::size_t len = m_buffer[pos + 1];
        if (len == 0 || len > kMaxFrameLen) {
            ++m_skipped;
            ++pos;
            continue;
        }
        // The frame is start, LEN, LEN bytes from the code on, checksum, end. For example, LEN 3
        // gives 7 bytes, with the checksum at offset 5 and the end at 6.
        const std::size_t total = len + 4;
        if (m_buffer.size() - pos < total) {
            break;
        }
        // A wrong end byte drops only the start byte, so a frame beginning inside it is still
        // found.
        if (m_buffer[pos + total - 1] != kFrameEnd) {
            ++m_skipped;
            ++pos;
            continue;
        }
        ScannedFrame frame;
        frame.bytes.assign(m_buffer.begin() + static_cast<std::ptrdiff_t>(pos),
                           m_buffer.begin() + static_cast<std::ptrdiff_t>(pos + total));
        frame.checksumValid = FrameChecksum(frame.bytes) == frame.bytes[len + 2];
        pos += total;
        m_onFrame(frame);
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(pos));
}

std::vector<ScannedFrame> ScanFrames(std::span<const std::uint8_t> bytes) {
    std::vector<ScannedFrame> frames;
    CFrameScanner scanner([&frames](const ScannedFrame& f) { frames.push_back(f); });
    scanner.Feed(bytes);
    return frames;
}

}  // namespace veltro
