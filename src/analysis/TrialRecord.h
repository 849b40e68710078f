#pragma once
// One journalled record as the session figures see it: a trial or the device's statistics,
// with the fields as the device sent them.

#include <cstdint>
#include <optional>

namespace veltro {

enum class Hand { Left, Right };
enum class ForceUnit { Kg, Lb };

// The device's clock as it sent it; nothing here is corrected.
struct DeviceDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};

struct TrialRecord {
    enum class Kind { Trial, Statistics };

    std::int64_t id = 0;  // the journal's record id, so a row leads back to its record
    Kind kind = Kind::Trial;
    bool acknowledged = true;

    // Trial.
    int trialNumber = 0;
    DeviceDateTime deviceTime;
    Hand hand = Hand::Left;
    ForceUnit unit = ForceUnit::Kg;
    int forceTenths = 0;

    // Statistics, in tenths of the last trial's unit (CV in tenths of a percent).
    int averageTenths = 0;
    int deviationTenths = 0;
    int variationTenths = 0;
    // The unit the log showed for them, when known: the last trial may be in an earlier session.
    std::optional<ForceUnit> statisticsUnit;
};

// Same decoded content, so a second copy is the device sending it again.
bool SameContent(const TrialRecord& a, const TrialRecord& b);

}  // namespace veltro
