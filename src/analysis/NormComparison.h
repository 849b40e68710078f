#pragma once
// A session's figures against the clinic's normative table: the band for the subject's sex and
// age at the session, the z-score and the percentile under a normal distribution.

#include <optional>
#include <string>
#include <vector>

#include "analysis/TrialRecord.h"
#include "journal/BirthDate.h"
#include "journal/JournalTypes.h"

namespace veltro {

// 100 * the standard normal distribution function at z.
double NormalPercentile(double z);

struct NormResult {
    NormRow band;
    std::string handLabel;  // "left hand", "dominant hand (right)", "stronger hand (left)"
    double valueKg = 0;
    double z = 0;
    double percentile = 0;
};

struct NormOutcome {
    std::string source;  // the table's
    std::vector<NormResult> results;
    std::string note;  // why there is no result, when there is none
};

struct NormInput {
    Sex sex = Sex::NotRecorded;
    std::optional<Age> age;
    std::optional<Hand> dominant;
    std::optional<double> leftKg;  // the protocol's figure per hand
    std::optional<double> rightKg;
};

NormOutcome CompareWithNorms(const NormTable& table, const NormInput& input);

}  // namespace veltro
