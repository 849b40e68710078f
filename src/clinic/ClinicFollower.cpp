#include "clinic/ClinicFollower.h"

#include <poll.h>

#include <optional>

#include "journal/ProcessTag.h"
#include "journal/UtcTime.h"

namespace veltro {
namespace {

using namespace std::chrono_literals;

// One commit writes the log several times; the look waits for the last of them.
constexpr auto kGather = 20ms;
// A commit's writes can be seen a moment before the commit can; one more look after a burst
// finds what the first look missed.
constexpr auto kLastLook = 300ms;
// What waits while the server is away is counted at most this often.
constexpr auto kCountEvery = 1s;

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

}  // namespace

CClinicFollower::CClinicFollower(CJournalFollower& journal, CClinicSync& sync,
                                 CSyncStatusFile& statusFile, std::ostream& log)
    : m_journal(journal), m_sync(sync), m_statusFile(statusFile), m_log(log) {}

void CClinicFollower::Tell(const std::string& line) {
    if (line != m_told) {
        m_log << "veltro-sync: " << line << std::endl;
        m_told = line;
    }
}

void CClinicFollower::Publish(bool force) {
    const auto now = Clock::now();
    SyncStatus status;
    status.writer = CurrentProcessTag();
    status.recordsWaiting = m_sync.RecordsWaiting().value_or(0);
    status.sessionChangesWaiting = m_sync.SessionChangesWaiting();
    status.faultSince = m_faultSince;
    if (!m_faultSince.empty()) {
        status.reason = m_sync.Fault().reason;
        status.retryAt = m_retryAt;
    }
    status.confirmedRecordId = m_sync.ConfirmedRecordId();
    status.confirmedRevision = m_sync.ConfirmedRevision();
    const bool changed = status.UpToDate() != m_published.UpToDate() ||
                         status.faultSince != m_published.faultSince ||
                         status.reason != m_published.reason ||
                         status.retryAt != m_published.retryAt;
    // Counts and marks alone are rewritten once a second at most, not at every batch.
    if (force || changed || m_lastPublished == Clock::time_point() ||
        (status != m_published && now - m_lastPublished >= kCountEvery)) {
        m_statusFile.Write(status);
        m_published = status;
        m_lastPublished = now;
        m_publishDue.reset();
    } else if (status != m_published && !m_publishDue) {
        m_publishDue = m_lastPublished + kCountEvery;
    }
}

bool CClinicFollower::CatchUp(int stopFd) {
    bool retried = false;
    for (;;) {
        const CClinicSync::Outcome outcome = m_sync.Step();
        if (outcome == CClinicSync::Outcome::More) {
            if (Readable(stopFd)) {
                return false;
            }
            Publish(false);
            continue;
        }
        // A connection left idle may have died with a restarted server: one more try on a
        // new one before the server counts as away.
        if (outcome == CClinicSync::Outcome::Waiting && m_online && !retried) {
            retried = true;
            continue;
        }
        if (outcome == CClinicSync::Outcome::UpToDate) {
            if (!m_online) {
                Tell("clinic: up to date");
            }
            m_online = true;
            m_faultSince.clear();
            m_delay.Reset();
            return true;
        }
        m_online = false;
        if (m_faultSince.empty()) {
            m_faultSince = UtcIsoNow();
        }
        const ServerFault& fault = m_sync.Fault();
        const auto delay = m_delay.Next(fault.kind);
        m_nextAttempt = Clock::now() + delay;
        m_retryAt = UtcIso(std::chrono::system_clock::now() + delay);
        Tell(fault.kind == ServerFault::Kind::Refused
                 ? "the clinic server refuses: " + fault.reason +
                       "; trying again every few minutes until someone sees to it"
                 : "the clinic server is unreachable: " + fault.reason +
                       "; records wait in the journal and are copied once it is back");
        return true;
    }
}

int CClinicFollower::Run(int stopFd) {
    std::string error;
    if (!m_watcher.Watch(m_journal.Path(), error)) {
        m_log << "veltro-sync: " << error << std::endl;
        return 1;
    }
    bool attempt = true;
    std::optional<Clock::time_point> gatherUntil;
    std::optional<Clock::time_point> lastLook;
    for (;;) {
        auto now = Clock::now();
        const auto detailsDue = m_sync.NextDetailsDue();
        const bool due = attempt || (!m_online && now >= m_nextAttempt) ||
                         (gatherUntil && now >= *gatherUntil) || (lastLook && now >= *lastLook) ||
                         (m_online && detailsDue && now >= *detailsDue);
        if (due) {
            attempt = false;
            gatherUntil.reset();
            if (lastLook && now >= *lastLook) {
                lastLook.reset();
            }
            if (!CatchUp(stopFd)) {
                return 0;
            }
            Publish(false);
        } else if ((!m_online && m_journal.ChangedSinceLastAsked()) ||
                   (m_publishDue && now >= *m_publishDue)) {
            Publish(true);  // the count of what waits, or marks held back
        }

        now = Clock::now();
        std::optional<Clock::time_point> wake;
        const auto consider = [&](std::optional<Clock::time_point> at) {
            if (at && (!wake || *at < *wake)) {
                wake = at;
            }
        };
        consider(m_publishDue);
        if (m_online) {
            consider(gatherUntil);
            consider(lastLook);
            consider(m_sync.NextDetailsDue());
        } else {
            consider(m_nextAttempt);
            consider(now + kCountEvery);
        }
        int timeoutMs = -1;
        if (wake) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
            timeoutMs = static_cast<int>(std::max<long long>(0, left.count()));
        }
        // Away from the server, the journal's writes are counted by the clock instead.
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {m_online ? m_watcher.Fd() : -1, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) < 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return 0;
        }
        if ((fds[1].revents & POLLIN) != 0 && m_watcher.Drain()) {
            now = Clock::now();
            if (!gatherUntil) {
                gatherUntil = now + kGather;
            }
            lastLook = now + kLastLook;
        }
    }
}

}  // namespace veltro
