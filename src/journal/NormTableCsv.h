#pragma once
// A clinic's normative grip strength table as CSV, the form in which it is imported.
//
//   source,sex,age_from,age_to,hand,mean_kg,sd_kg
//   "Our clinic, healthy volunteers 2024",female,20,29,either,31.5,5.2
//
// The header names the columns, in any order. One file is one table: every row has the same
// source. sex is female or male; age_from and age_to are whole years, both included; hand is
// left, right, dominant, non-dominant or either (the stronger hand); mean_kg and sd_kg are in kg
// with a decimal point. Fields may be quoted as RFC 4180 says; blank lines and lines starting
// with # are skipped. Bands of one sex and hand must not overlap.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/JournalTypes.h"

namespace veltro {

inline constexpr std::size_t kMaxNormTableBytes = 1 << 20;

// The table, or none with every problem found, each starting "line N: ".
std::optional<NormTable> ParseNormTableCsv(std::string_view text,
                                           std::vector<std::string>& problems);

// What is wrong with rows already split into fields: impossible values and overlapping bands.
std::vector<std::string> NormRowProblems(const std::vector<NormRow>& rows);

// Reads and parses a file; fileName of the table is the path's last part.
std::optional<NormTable> ReadNormTableFile(const std::string& path,
                                           std::vector<std::string>& problems);

}  // namespace veltro
