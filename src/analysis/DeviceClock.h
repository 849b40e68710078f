#pragma once
// Whether a date and time from the device can be real. Nothing is corrected: a reason is given.

#include <string>

#include "analysis/TrialRecord.h"

namespace veltro {

// Empty when the date and time exist; else what is wrong, e.g. "month 13".
std::string ImpossibleDeviceTime(const DeviceDateTime& t);

}  // namespace veltro
