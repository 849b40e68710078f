#pragma once
// How a session's figure per hand is taken. The usual clinical protocol takes three trials per
// hand and uses their mean; some clinics use the best trial. A clinic chooses one; each session
// records the one it was read with.

#include <optional>
#include <string_view>

namespace veltro {

enum class GripProtocol { MeanOfThree, Best };

inline constexpr int kProtocolTrials = 3;

std::string_view GripProtocolKey(GripProtocol protocol);  // "mean3", "best"
std::optional<GripProtocol> GripProtocolFromKey(std::string_view key);
// "mean of three trials", "best trial"
std::string_view GripProtocolName(GripProtocol protocol);

}  // namespace veltro
