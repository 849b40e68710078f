#include "analysis/SubjectProgress.h"

#include <algorithm>

namespace veltro {
namespace {

HandChange ChangeFrom(const ProgressPoint& then, double before, double now) {
    HandChange c;
    c.fromSessionId = then.sessionId;
    c.fromStartedAt = then.startedAt;
    c.from = before;
    c.difference = now - before;
    if (before != 0) {
        c.percent = c.difference / before * 100.0;
    }
    return c;
}

HandProgress ProgressOf(std::span<const ProgressPoint> earlier, std::optional<double> now,
                        std::optional<double> ProgressPoint::*hand) {
    HandProgress p;
    if (!now) {
        return p;
    }
    const auto first = std::find_if(earlier.begin(), earlier.end(),
                                    [&](const ProgressPoint& e) { return (e.*hand).has_value(); });
    if (first == earlier.end()) {
        return p;
    }
    const auto previous =
        std::find_if(earlier.rbegin(), earlier.rend(),
                     [&](const ProgressPoint& e) { return (e.*hand).has_value(); });
    p.sinceFirst = ChangeFrom(*first, *((*first).*hand), *now);
    p.sincePrevious = ChangeFrom(*previous, *((*previous).*hand), *now);
    return p;
}

}  // namespace

SubjectProgress ProgressAt(std::span<const ProgressPoint> points, std::int64_t sessionId) {
    SubjectProgress progress;
    const auto at = std::find_if(points.begin(), points.end(),
                                 [&](const ProgressPoint& p) { return p.sessionId == sessionId; });
    if (at == points.end()) {
        return progress;
    }
    const std::span<const ProgressPoint> earlier(points.begin(), at);
    progress.left = ProgressOf(earlier, at->left, &ProgressPoint::left);
    progress.right = ProgressOf(earlier, at->right, &ProgressPoint::right);
    return progress;
}

}  // namespace veltro
