#pragma once
// veltro-sync --follow: copies what the journal commits as it commits it, and keeps trying
// while the server is away, without ever polling either faster than it must. Up to date and
// idle it sleeps until the journal is written; a server that is away is tried again after a
// growing delay, and what waits is counted once a second at most.

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "clinic/ClinicSync.h"
#include "clinic/JournalWatcher.h"
#include "clinic/RetryDelay.h"
#include "clinic/SyncStatus.h"

namespace veltro {

class CClinicFollower {
public:
    CClinicFollower(CJournalFollower& journal, CClinicSync& sync, CSyncStatusFile& statusFile,
                    std::ostream& log);

    // Until stopFd (a signalfd, or a pipe) becomes readable. Returns the exit status.
    int Run(int stopFd);

private:
    using Clock = std::chrono::steady_clock;

    // Steps until up to date or a fault; false when told to stop meanwhile.
    bool CatchUp(int stopFd);
    // Writes the status file when the state changed, and a changed count once a second.
    void Publish(bool force);
    void Tell(const std::string& line);

    CJournalFollower& m_journal;
    CClinicSync& m_sync;
    CSyncStatusFile& m_statusFile;
    std::ostream& m_log;
    CJournalWatcher m_watcher;
    CRetryDelay m_delay;

    bool m_online = false;
    CClinicSync::Outcome m_outcome = CClinicSync::Outcome::Waiting;
    std::string m_faultSince;  // UTC, of the first failure in a row
    std::string m_told;        // the last line logged, not repeated
    Clock::time_point m_nextAttempt;
    std::string m_retryAt;  // the same, in UTC, for the status file
    SyncStatus m_published;
    Clock::time_point m_lastPublished;
    std::optional<Clock::time_point> m_publishDue;  // a held-back rewrite
};

}  // namespace veltro
