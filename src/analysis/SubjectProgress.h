#pragma once
// A subject's change over time, per hand: the difference and the percent change of the
// protocol's figure from the previous session and from the first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analysis/TrialRecord.h"

namespace veltro {

// One session of the subject, its figure per hand in one unit for all of them.
struct ProgressPoint {
    std::int64_t sessionId = 0;
    std::string startedAt;  // UTC
    std::optional<double> left;
    std::optional<double> right;
};

struct HandChange {
    std::int64_t fromSessionId = 0;
    std::string fromStartedAt;
    double from = 0;
    double difference = 0;          // now - then
    std::optional<double> percent;  // of then; none when then was zero
};

struct HandProgress {
    std::optional<HandChange> sincePrevious;  // the last earlier session with this hand
    std::optional<HandChange> sinceFirst;     // the first session with this hand
};

struct SubjectProgress {
    HandProgress left;
    HandProgress right;
};

// points: the subject's sessions in the order they were recorded. Nothing when the session is
// not among them.
SubjectProgress ProgressAt(std::span<const ProgressPoint> points, std::int64_t sessionId);

}  // namespace veltro
