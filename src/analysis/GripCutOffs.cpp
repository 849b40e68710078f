#include "analysis/GripCutOffs.h"

#include <cmath>

#include "analysis/SessionFigures.h"

namespace veltro {
namespace {

// Values reach us in tenths, or converted from pounds; "below 27" must not turn 27.0 into
// 26.999999.
constexpr double kSlack = 1e-6;

// The lines are whole kilograms.
std::string Line(double kg) {
    return FormatFixed(kg, 0) + " kg";
}

// A reading has its tenth; one converted from pounds gets a second decimal, so that 26.95 kg is
// never shown as the 27.0 it is below.
std::string Reading(double kg) {
    const bool tenths = std::fabs(kg * 10 - std::round(kg * 10)) < kSlack;
    return FormatFixed(kg, tenths ? 1 : 2) + " kg";
}

}  // namespace

const std::vector<GripCutOff>& GripCutOffs() {
    static const std::vector<GripCutOff> kCutOffs = {
        {"EWGSOP2", "EWGSOP2",
         "Cruz-Jentoft AJ, Bahat G, Bauer J, et al. Sarcopenia: revised European consensus on "
         "definition and diagnosis. Age Ageing 2019;48(1):16-31. doi:10.1093/ageing/afy169",
         "Cruz-Jentoft et al., Age Ageing 2019", "low grip strength", "", "grip strength not low",
         27.0, 16.0, std::nullopt, std::nullopt},
        {"AWGS2019", "AWGS 2019",
         "Chen L-K, Woo J, Assantachai P, et al. Asian Working Group for Sarcopenia: 2019 "
         "consensus update on sarcopenia diagnosis and treatment. J Am Med Dir Assoc "
         "2020;21(3):300-307.e2. doi:10.1016/j.jamda.2019.12.012",
         "Chen et al., J Am Med Dir Assoc 2020", "low grip strength", "", "grip strength not low",
         28.0, 18.0, std::nullopt, std::nullopt},
        {"FNIH", "FNIH",
         "Alley DE, Shardell MD, Peters KW, et al. Grip strength cutpoints for the "
         "identification of clinically relevant weakness. J Gerontol A Biol Sci Med Sci "
         "2014;69(5):559-566. doi:10.1093/gerona/glu011",
         "Alley et al., J Gerontol A Biol Sci Med Sci 2014", "weak", "intermediate", "not weak",
         26.0, 16.0, 32.0, 20.0},
    };
    return kCutOffs;
}

const GripCutOff& DefaultGripCutOff() {
    return GripCutOffs().front();
}

const GripCutOff* GripCutOffByKey(std::string_view key) {
    for (const GripCutOff& c : GripCutOffs()) {
        if (c.key == key) {
            return &c;
        }
    }
    return nullptr;
}

std::optional<double> LowGripLineKg(const GripCutOff& cutOff, Sex sex) {
    switch (sex) {
        case Sex::Female:
            return cutOff.womenLowBelowKg;
        case Sex::Male:
            return cutOff.menLowBelowKg;
        case Sex::NotRecorded:
            break;
    }
    return std::nullopt;
}

GripVerdict JudgeGrip(const GripCutOff& cutOff, Sex sex, std::optional<double> maximalGripKg) {
    GripVerdict verdict;
    if (sex == Sex::NotRecorded) {
        verdict.text = "no verdict: sex not recorded";
        return verdict;
    }
    if (!maximalGripKg) {
        verdict.text = "no verdict: no trials";
        return verdict;
    }
    const bool male = sex == Sex::Male;
    const char* forWhom = male ? " for men" : " for women";
    const double low = male ? cutOff.menLowBelowKg : cutOff.womenLowBelowKg;
    const std::optional<double> intermediate =
        male ? cutOff.menIntermediateBelowKg : cutOff.womenIntermediateBelowKg;
    const double grip = *maximalGripKg;
    const std::string reading = Reading(grip);
    if (grip < low - kSlack) {
        verdict.category = GripCategory::Low;
        verdict.text =
            std::string(cutOff.lowText) + ": " + reading + " is below " + Line(low) + forWhom;
    } else if (intermediate && grip < *intermediate - kSlack) {
        verdict.category = GripCategory::Intermediate;
        verdict.text = std::string(cutOff.intermediateText) + ": " + reading + " is from " +
                       Line(low) + " up to below " + Line(*intermediate) + forWhom;
    } else {
        verdict.category = GripCategory::NotLow;
        verdict.text = std::string(cutOff.notLowText) + ": " + reading + " is at or above " +
                       Line(intermediate.value_or(low)) + forWhom;
    }
    return verdict;
}

}  // namespace veltro
