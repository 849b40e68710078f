#include "analysis/GripProtocol.h"

namespace veltro {

std::string_view GripProtocolKey(GripProtocol protocol) {
    return protocol == GripProtocol::Best ? "best" : "mean3";
}

std::optional<GripProtocol> GripProtocolFromKey(std::string_view key) {
    for (const GripProtocol p : {GripProtocol::MeanOfThree, GripProtocol::Best}) {
        if (GripProtocolKey(p) == key) {
            return p;
        }
    }
    return std::nullopt;
}

std::string_view GripProtocolName(GripProtocol protocol) {
    return protocol == GripProtocol::Best ? "best trial" : "mean of three trials";
}

}  // namespace veltro
