#include "analysis/NormComparison.h"

#include <algorithm>
#include <cmath>

#include "analysis/SessionFigures.h"

namespace veltro {

double NormalPercentile(double z) {
    return 50.0 * std::erfc(-z / std::sqrt(2.0));
}

NormOutcome CompareWithNorms(const NormTable& table, const NormInput& in) {
    NormOutcome outcome;
    outcome.source = table.source;
    if (in.sex == Sex::NotRecorded) {
        outcome.note = "no comparison: sex not recorded";
        return outcome;
    }
    if (!in.age) {
        outcome.note = "no comparison: birth date not recorded";
        return outcome;
    }
    if (!in.leftKg && !in.rightKg) {
        outcome.note = "no comparison: no trials";
        return outcome;
    }
    const auto hand = [&](Hand h) { return h == Hand::Left ? in.leftKg : in.rightKg; };
    bool bandFound = false;
    for (const NormRow& band : table.rows) {
        if (band.sex != in.sex || in.age->years < band.ageFrom || in.age->years > band.ageTo) {
            continue;
        }
        bandFound = true;
        std::optional<double> value;
        std::string label;
        switch (band.hand) {
            case NormHand::Left:
                value = in.leftKg;
                label = "left hand";
                break;
            case NormHand::Right:
                value = in.rightKg;
                label = "right hand";
                break;
            case NormHand::Dominant:
            case NormHand::NonDominant:
                if (in.dominant) {
                    const Hand h = band.hand == NormHand::Dominant
                                       ? *in.dominant
                                       : (*in.dominant == Hand::Left ? Hand::Right : Hand::Left);
                    value = hand(h);
                    label =
                        std::string(band.hand == NormHand::Dominant ? "dominant" : "non-dominant") +
                        " hand (" + HandName(h) + ")";
                }
                break;
            case NormHand::Either: {
                const bool leftStronger = in.leftKg && (!in.rightKg || *in.leftKg > *in.rightKg);
                value = leftStronger ? in.leftKg : in.rightKg;
                label = std::string("stronger hand (") + (leftStronger ? "left" : "right") + ")";
                break;
            }
        }
        if (!value) {
            continue;
        }
        NormResult r;
        r.band = band;
        r.handLabel = label;
        r.valueKg = *value;
        r.z = (*value - band.meanKg) / band.sdKg;
        r.percentile = NormalPercentile(r.z);
        outcome.results.push_back(std::move(r));
    }
    if (outcome.results.empty()) {
        outcome.note = bandFound
                           ? "no comparison: the table's bands for this age need a hand "
                             "this session has no figure for, or the dominant hand"
                           : "no comparison: the table has no band for a " +
                                 std::string(SexText(in.sex)) + " subject aged " + AgeText(*in.age);
    }
    return outcome;
}

}  // namespace veltro
