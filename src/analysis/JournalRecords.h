#pragma once
// The journal's rows as the session figures read them.

#include <optional>
#include <string_view>
#include <vector>

#include "analysis/TrialRecord.h"
#include "journal/JournalTypes.h"

namespace veltro {

TrialRecord ToTrialRecord(const RecordRow& row);
std::vector<TrialRecord> ToTrialRecords(const std::vector<RecordRow>& rows);

// "left" or "right"; none for anything else, an unset dominant hand among them.
std::optional<Hand> HandFromText(std::string_view text);

}  // namespace veltro
