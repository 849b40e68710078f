#pragma once
// The simulated device behind --demo: it runs on a pseudo-terminal inside the program.

#include <memory>
#include <string>

namespace veltro {

class CDemoDevice {
public:
    CDemoDevice();
    ~CDemoDevice();  // stops the device
    CDemoDevice(const CDemoDevice&) = delete;
    CDemoDevice& operator=(const CDemoDevice&) = delete;

    // Starts the device; false with the reason in error when it cannot.
    bool Start(std::string& error);
    // The tty the monitor opens; empty before a start.
    std::string SlavePath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace veltro
