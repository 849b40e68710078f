#pragma once
// What a clinician reads off one session: the protocol's figure per hand, the maximal grip
// against the chosen cut-offs, the normative table's z-scores, and the change since the
// subject's previous and first sessions.

#include <optional>
#include <span>

#include "analysis/GripCutOffs.h"
#include "analysis/NormComparison.h"
#include "analysis/SessionFigures.h"
#include "analysis/SubjectProgress.h"
#include "journal/BirthDate.h"
#include "journal/JournalTypes.h"

namespace veltro {

struct SessionAssessment {
    Sex sex = Sex::NotRecorded;
    std::optional<Age> age;  // at the session
    // The highest trial of either hand, in kg: what the cut-offs judge.
    std::optional<double> maximalGripKg;
    const GripCutOff* cutOff = nullptr;
    GripVerdict verdict;
    std::optional<NormOutcome> norms;  // none: no normative table is loaded
    SubjectProgress progress;          // in the figures' unit
};

// The highest trial of either hand in kg; none without trials.
std::optional<double> MaximalGripKg(const SessionFigures& figures);

// figures computed under the session's protocol; progress: the subject's sessions in order,
// under the same protocol and in the figures' unit.
SessionAssessment AssessSession(const SessionFigures& figures, const SessionRow& session,
                                const std::optional<SubjectRow>& subject, const GripCutOff& cutOff,
                                const std::optional<NormTable>& norms,
                                std::span<const ProgressPoint> progress);

}  // namespace veltro
