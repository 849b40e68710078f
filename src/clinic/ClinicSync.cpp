#include "clinic/ClinicSync.h"

#include <algorithm>
#include <set>

namespace veltro {

CClinicSync::CClinicSync(CJournalFollower& journal, SyncSettings settings, std::string host)
    : m_journal(journal), m_settings(std::move(settings)), m_host(std::move(host)) {}

CClinicSync::Outcome CClinicSync::Fail(const ServerFault& fault) {
    m_fault = fault;
    // Whatever the server committed of the last batch is read back before the next one.
    m_loaded = false;
    return fault.kind == ServerFault::Kind::Refused ? Outcome::Refused : Outcome::Waiting;
}

CClinicSync::Outcome CClinicSync::FailJournal() {
    m_journal.EndSnapshot();
    return Fail({ServerFault::Kind::Unreachable, "the journal: " + m_journal.LastError()});
}

void CClinicSync::Disconnect() {
    m_server.Close();
    m_loaded = false;
}

void CClinicSync::AssumeConfirmed(std::int64_t recordId, std::int64_t revision) {
    m_recordCursor = recordId;
    m_revisionCursor = revision;
}

std::optional<CClinicSync::Clock::time_point> CClinicSync::NextDetailsDue() const {
    std::optional<Clock::time_point> due;
    for (const auto& [session, held] : m_held) {
        const auto at = held.since + m_settings.detailsSettle;
        if (!due || at < *due) {
            due = at;
        }
    }
    return due;
}

std::optional<std::int64_t> CClinicSync::RecordsWaiting() {
    return m_journal.CountRecordsAfter(m_recordCursor);
}

bool CClinicSync::SessionChangesWaiting() {
    return !m_held.empty() || m_journal.CountSessionsAfter(m_revisionCursor).value_or(1) > 0;
}

bool CClinicSync::LoadServer() {
    m_fault = {};
    auto state = m_server.Load(m_journal.StationId(), m_host);
    if (!state) {
        m_fault = m_server.Fault();
        return false;
    }
    m_state = std::move(*state);
    m_held.clear();
    // Records are copied in the order of their ids, so what is missing starts at the first
    // record beyond the server's mark of its session and runs to the end.
    if (!m_journal.BeginSnapshot()) {
        return false;
    }
    const auto highest = m_journal.HighestIds();
    const auto ids = highest ? m_journal.SessionIds() : std::nullopt;
    if (!ids) {
        m_journal.EndSnapshot();
        return false;
    }
    std::int64_t cursor = highest->first;
    for (const std::int64_t id : *ids) {
        const auto known = m_state.find(id);
        const auto first = m_journal.FirstRecordBeyond(
            id, known == m_state.end() ? 0 : known->second.lastSequence);
        if (!first) {
            m_journal.EndSnapshot();
            return false;
        }
        if (*first > 0) {
            cursor = std::min(cursor, *first - 1);
        }
    }
    m_journal.EndSnapshot();
    m_recordCursor = cursor;
    m_revisionCursor = 0;  // every session is compared once
    m_loaded = true;
    return true;
}

bool CClinicSync::BuildBatch(Clock::time_point now, SyncBatch& batch, std::int64_t& lastRecordId,
                             std::int64_t& lastRevision, bool& full) {
    if (!m_journal.BeginSnapshot()) {
        return false;
    }
    const auto sessions = m_journal.SessionsAfter(m_revisionCursor);
    const auto records = sessions
                             ? m_journal.RecordsAfter(m_recordCursor, m_settings.recordsPerBatch)
                             : std::nullopt;
    if (!records) {
        return false;
    }
    std::map<std::int64_t, std::vector<std::int64_t>> localUnacknowledged;
    for (const auto& s : *sessions) {
        auto sequences = m_journal.UnacknowledgedSequences(s.row.id);
        if (!sequences) {
            return false;
        }
        localUnacknowledged[s.row.id] = std::move(*sequences);
    }
    m_journal.EndSnapshot();

    lastRevision = sessions->empty() ? m_revisionCursor : sessions->back().revision;
    lastRecordId = records->empty() ? m_recordCursor : records->back().id;
    full = static_cast<int>(records->size()) >= m_settings.recordsPerBatch;

    std::set<std::int64_t> newSessions;
    for (const auto& s : *sessions) {
        if (m_state.find(s.row.id) == m_state.end()) {
            batch.sessions.push_back(s.row);
            newSessions.insert(s.row.id);
        }
    }
    // What the server will hold once the batch is in.
    std::map<std::int64_t, std::int64_t> lastSequence;
    std::map<std::int64_t, std::set<std::int64_t>> unacknowledged;
    const auto serverSession = [&](std::int64_t id) -> const ServerSession* {
        const auto it = m_state.find(id);
        return it == m_state.end() ? nullptr : &it->second;
    };
    const auto lastSequenceOf = [&](std::int64_t id) -> std::int64_t& {
        const auto [it, added] = lastSequence.try_emplace(id, 0);
        if (added) {
            if (const ServerSession* s = serverSession(id)) {
                it->second = s->lastSequence;
            }
        }
        return it->second;
    };
    for (const RecordRow& r : *records) {
        if (!serverSession(r.sessionId) && newSessions.count(r.sessionId) == 0) {
            // Every session of the journal reached the server or this batch (the first step
            // after reading the server's marks compares them all), so this record's session
            // is not in the journal: a row left behind by hand, which has nowhere to go.
            continue;
        }
        std::int64_t& last = lastSequenceOf(r.sessionId);
        if (r.sequence <= last) {
            continue;  // on the server already
        }
        batch.records.push_back(r);
        last = r.sequence;
        if (!r.acknowledged) {
            unacknowledged[r.sessionId].insert(r.sequence);
        }
    }

    for (const auto& s : *sessions) {
        const std::int64_t id = s.row.id;
        static const ServerSession kNothing;
        const ServerSession* known = serverSession(id);
        const ServerSession& server = known ? *known : kNothing;

        // Acknowledgements taken back (or given again) of records the server has.
        const std::int64_t copiedUpTo = lastSequenceOf(id);
        std::set<std::int64_t> onServer = server.unacknowledged;
        onServer.insert(unacknowledged[id].begin(), unacknowledged[id].end());
        std::set<std::int64_t> local;
        for (const std::int64_t sequence : localUnacknowledged[id]) {
            if (sequence <= copiedUpTo) {
                local.insert(sequence);
            }
        }
        for (const std::int64_t sequence : local) {
            if (onServer.count(sequence) == 0) {
                batch.acknowledgements.push_back({id, sequence, s.revision, false});
            }
        }
        for (const std::int64_t sequence : onServer) {
            if (local.count(sequence) == 0) {
                batch.acknowledgements.push_back({id, sequence, s.revision, true});
            }
        }

        if (s.row.ended) {
            const std::string reason(SessionEndText(*s.row.ended));
            if (reason != server.endReason || s.row.endedAt != server.endedAt) {
                batch.ends.push_back({id, s.revision, s.row.endedAt, reason});
            }
        }
        if (s.row.counters != server.counters) {
            batch.counters.push_back({id, s.revision, s.row.counters});
        }
        if (s.row.details == server.details) {
            m_held.erase(id);
        } else if (m_settings.detailsSettle.count() <= 0) {
            batch.details.push_back({id, s.revision, s.row.details});
        } else {
            const auto held = m_held.find(id);
            if (held == m_held.end() || held->second.details != s.row.details) {
                m_held[id] = {s.revision, s.row.details, now};
            } else {
                held->second.revision = s.revision;
            }
        }
    }
    for (const auto& [id, held] : m_held) {
        if (now - held.since >= m_settings.detailsSettle) {
            batch.details.push_back({id, held.revision, held.details});
        }
    }
    return true;
}

void CClinicSync::Apply(const SyncBatch& batch) {
    for (const SessionRow& s : batch.sessions) {
        m_state.try_emplace(s.id);
    }
    for (const RecordRow& r : batch.records) {
        ServerSession& s = m_state[r.sessionId];
        s.lastSequence = std::max(s.lastSequence, r.sequence);
        if (!r.acknowledged) {
            s.unacknowledged.insert(r.sequence);
        }
    }
    for (const auto& a : batch.acknowledgements) {
        auto& set = m_state[a.session].unacknowledged;
        if (a.acknowledged) {
            set.erase(a.sequence);
        } else {
            set.insert(a.sequence);
        }
    }
    for (const auto& e : batch.ends) {
        m_state[e.session].endedAt = e.endedAt;
        m_state[e.session].endReason = e.reason;
    }
    for (const auto& c : batch.counters) {
        m_state[c.session].counters = c.counters;
    }
    for (const auto& d : batch.details) {
        m_state[d.session].details = d.details;
        m_held.erase(d.session);
    }
}

bool CClinicSync::Check(std::int64_t& recordsWaiting, bool& sessionChangesWaiting) {
    if (!m_server.IsOpen() && !m_server.Open(m_settings.conninfo)) {
        Fail(m_server.Fault());
        return false;
    }
    if (!LoadServer()) {
        if (!m_fault) {
            FailJournal();
        }
        return false;
    }
    SyncBatch batch;
    std::int64_t lastRecordId = 0;
    std::int64_t lastRevision = 0;
    bool full = false;
    const auto counted = m_journal.CountRecordsAfter(m_recordCursor);
    if (!counted || !BuildBatch(Clock::now(), batch, lastRecordId, lastRevision, full)) {
        FailJournal();
        return false;
    }
    recordsWaiting = *counted;
    sessionChangesWaiting = !batch.sessions.empty() || !batch.acknowledgements.empty() ||
                            !batch.details.empty() || !batch.counters.empty() ||
                            !batch.ends.empty() || !m_held.empty();
    return true;
}

CClinicSync::Outcome CClinicSync::Step(Clock::time_point now) {
    if (!m_server.IsOpen()) {
        m_loaded = false;
        if (!m_server.Open(m_settings.conninfo)) {
            return Fail(m_server.Fault());
        }
    }
    if (!m_loaded && !LoadServer()) {
        return m_fault ? Fail(m_fault) : FailJournal();
    }
    SyncBatch batch;
    std::int64_t lastRecordId = 0;
    std::int64_t lastRevision = 0;
    bool full = false;
    if (!BuildBatch(now, batch, lastRecordId, lastRevision, full)) {
        return FailJournal();
    }
    if (!batch.Empty() && !m_server.Send(m_journal.StationId(), batch)) {
        return Fail(m_server.Fault());
    }
    Apply(batch);
    m_recordCursor = lastRecordId;
    m_revisionCursor = lastRevision;
    m_fault = {};
    return full ? Outcome::More : Outcome::UpToDate;
}

}  // namespace veltro
