#include "connection/DeviceReturn.h"

namespace veltro {

ReturnStep NextReturnStep(const std::optional<DeviceIdentity>& lost,
                          const std::optional<DeviceIdentity>& now, bool hungUp, bool pathChanged) {
    if (!now) {
        return ReturnStep::Wait;
    }
    if (now != lost) {
        return ReturnStep::Connect;
    }
    if (!hungUp) {
        return ReturnStep::Listen;
    }
    // A node that hung up stays hung up, and opening it would only hang up again. But a node
    // made again within one tick of the coarse file clock, under the old number, looks the
    // same: a path that was just made is taken as the device back.
    return pathChanged ? ReturnStep::Connect : ReturnStep::Wait;
}

}  // namespace veltro
