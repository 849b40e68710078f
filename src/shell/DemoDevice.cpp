#include "shell/DemoDevice.h"

#include "devsim/DeviceSimulator.h"

namespace veltro {
namespace {

// Silent until the operator connects, so that the first trial shown is trial 1.
SimulatorOptions DemoOptions() {
    SimulatorOptions options;
    options.startOnOpen = true;
    return options;
}

}  // namespace

struct CDemoDevice::Impl {
    CDeviceSimulator simulator{DemoOptions()};
};

CDemoDevice::CDemoDevice() : m_impl(std::make_unique<Impl>()) {}

CDemoDevice::~CDemoDevice() = default;

bool CDemoDevice::Start(std::string& error) {
    return m_impl->simulator.StartOnNewPty(error);
}

std::string CDemoDevice::SlavePath() const {
    return m_impl->simulator.SlavePath();
}

}  // namespace veltro
