#include "DemoDevice.h"

#ifdef VELTRO_HAVE_DEVSIM
#include "DeviceSimulator.h"
#endif

namespace veltro {

#ifdef VELTRO_HAVE_DEVSIM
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
#else
struct CDemoDevice::Impl {};
#endif

CDemoDevice::CDemoDevice() : m_impl(std::make_unique<Impl>()) {}

CDemoDevice::~CDemoDevice() = default;

bool CDemoDevice::Start(std::string& error) {
#ifdef VELTRO_HAVE_DEVSIM
    return m_impl->simulator.StartOnNewPty(error);
#else
    error = "this build has no device simulator";
    return false;
#endif
}

std::string CDemoDevice::SlavePath() const {
#ifdef VELTRO_HAVE_DEVSIM
    return m_impl->simulator.SlavePath();
#else
    return {};
#endif
}

}  // namespace veltro
