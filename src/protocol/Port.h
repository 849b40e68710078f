#pragma once
// The one thing the receive path needs of a serial port.

#include <cstdint>
#include <span>

namespace veltro {

class IPort {
public:
    // Writes the whole frame, waiting for it (bounded); reports its own failures.
    virtual void Write(std::span<const std::uint8_t> frame) = 0;
    // Asked for by every accepted keep-alive. It must not discard received input: everything
    // still queued arrived after the keep-alive, and may be the next record.
    virtual void Purge() = 0;

protected:
    ~IPort() = default;
};

}  // namespace veltro
