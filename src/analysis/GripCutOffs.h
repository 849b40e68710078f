#pragma once
// Published cut-offs for low grip strength. Each definition carries its source, which is shown
// wherever a verdict is. These consensus definitions judge the maximal grip strength: the
// highest trial of either hand, in kg.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/JournalTypes.h"

namespace veltro {

enum class GripCategory { Low, Intermediate, NotLow };

struct GripCutOff {
    std::string_view key;               // "EWGSOP2", as the settings name it
    std::string_view name;              // "EWGSOP2"
    std::string_view citation;          // authors, title, journal, year, volume, pages, DOI
    std::string_view shortSource;       // "Cruz-Jentoft et al., Age Ageing 2019"
    std::string_view lowText;           // "low grip strength", "weak"
    std::string_view intermediateText;  // empty: the definition has no intermediate band
    std::string_view notLowText;
    double menLowBelowKg = 0;
    double womenLowBelowKg = 0;
    // Where there is an intermediate band: from the low line up to below these.
    std::optional<double> menIntermediateBelowKg;
    std::optional<double> womenIntermediateBelowKg;
};

// EWGSOP2 first: the default.
const std::vector<GripCutOff>& GripCutOffs();
const GripCutOff& DefaultGripCutOff();
// None for a key no definition has.
const GripCutOff* GripCutOffByKey(std::string_view key);

// The low line for this sex; none when the sex is not recorded.
std::optional<double> LowGripLineKg(const GripCutOff& cutOff, Sex sex);

struct GripVerdict {
    std::optional<GripCategory> category;  // none: no verdict can be given
    // "low grip strength: 25.9 kg is below 27 kg for men", "no verdict: sex not recorded"
    std::string text;
};

GripVerdict JudgeGrip(const GripCutOff& cutOff, Sex sex, std::optional<double> maximalGripKg);

}  // namespace veltro
