#include "analysis/TrialRecord.h"

namespace veltro {

bool SameContent(const TrialRecord& a, const TrialRecord& b) {
    if (a.kind != b.kind) {
        return false;
    }
    if (a.kind == TrialRecord::Kind::Statistics) {
        return a.averageTenths == b.averageTenths && a.deviationTenths == b.deviationTenths &&
               a.variationTenths == b.variationTenths;
    }
    const DeviceDateTime& x = a.deviceTime;
    const DeviceDateTime& y = b.deviceTime;
    return a.trialNumber == b.trialNumber && x.year == y.year && x.month == y.month &&
           x.day == y.day && x.hour == y.hour && x.minute == y.minute && a.hand == b.hand &&
           a.unit == b.unit && a.forceTenths == b.forceTenths;
}

}  // namespace veltro
