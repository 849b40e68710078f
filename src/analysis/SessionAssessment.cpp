#include "analysis/SessionAssessment.h"

#include <algorithm>

#include "analysis/JournalRecords.h"

namespace veltro {

std::optional<double> MaximalGripKg(const SessionFigures& f) {
    std::optional<double> best;
    for (const std::optional<HandFigures>* hand : {&f.left, &f.right}) {
        if (*hand) {
            const double kg = ConvertForce((*hand)->best, f.unit, ForceUnit::Kg);
            best = best ? std::max(*best, kg) : kg;
        }
    }
    return best;
}

SessionAssessment AssessSession(const SessionFigures& f, const SessionRow& session,
                                const std::optional<SubjectRow>& subject, const GripCutOff& cutOff,
                                const std::optional<NormTable>& norms,
                                std::span<const ProgressPoint> progress) {
    SessionAssessment a;
    if (subject) {
        a.sex = subject->details.sex;
        a.age = AgeOn(subject->details.birthDate, session.startedAt);
    }
    a.maximalGripKg = MaximalGripKg(f);
    a.cutOff = &cutOff;
    a.verdict = JudgeGrip(cutOff, a.sex, a.maximalGripKg);
    if (norms) {
        NormInput in;
        in.sex = a.sex;
        in.age = a.age;
        in.dominant = HandFromText(session.details.dominantHand);
        if (f.left) {
            in.leftKg = ConvertForce(f.left->Figure(f.protocol), f.unit, ForceUnit::Kg);
        }
        if (f.right) {
            in.rightKg = ConvertForce(f.right->Figure(f.protocol), f.unit, ForceUnit::Kg);
        }
        a.norms = CompareWithNorms(*norms, in);
    }
    a.progress = ProgressAt(progress, session.id);
    return a;
}

}  // namespace veltro
