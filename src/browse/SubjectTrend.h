#pragma once
// A subject over time: the mean per hand of each of the subject's sessions, read in one pass
// over the subject's records and reduced session by session as they come. Sessions of a
// simulated device are no part of a subject's history.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/TrialRecord.h"

namespace veltro {

class CJournal;

struct TrendSession {
    std::int64_t sessionId = 0;
    std::string startedAt;       // UTC, as the journal keeps it
    std::optional<double> left;  // mean, in the trend's unit
    std::optional<double> right;
};

class CSubjectTrendQuery {
public:
    // The subject's sessions with trials, oldest first, means given in unit. None when the
    // journal could not be read (LastError says why).
    static std::optional<std::vector<TrendSession>> Read(CJournal& journal,
                                                         const std::string& subjectId,
                                                         ForceUnit unit);

    // ?1 the subject.
    static std::string Sql(int schemaVersion);
};

// The ids of the subject's sessions, oldest first; none when the journal could not be read.
class CSubjectSessionsQuery {
public:
    static std::optional<std::vector<std::int64_t>> Read(CJournal& journal,
                                                         const std::string& subjectId);
    static std::string Sql(int schemaVersion);
};

}  // namespace veltro
