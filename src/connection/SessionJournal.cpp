#include "connection/SessionJournal.h"

#include "protocol/RecordFields.h"

namespace veltro {
namespace {

SessionCounters Counters(const FrameCounts& counts) {
    SessionCounters counters;
    counters.keepAlives = static_cast<std::int64_t>(counts.keepAlives);
    counters.checksumRejects = static_cast<std::int64_t>(counts.checksumRejects);
    counters.shortRecords = static_cast<std::int64_t>(counts.shortRecords);
    counters.overflowedFrames = static_cast<std::int64_t>(counts.overflowedFrames);
    return counters;
}

}  // namespace

RecordRow JournalRow(const FrameBuffer& frame, std::u16string_view reportText, bool acknowledged) {
    RecordRow row;
    row.code = frame[2];
    row.frame = FrameBytes(frame);
    if (frame[2] == static_cast<std::uint8_t>(FrameCode::Measurement)) {
        const MeasurementFields fields = DecodeMeasurementFields(frame);
        row.kind = RecordKind::Trial;
        row.trial = static_cast<int>(fields.trial);
        row.deviceDate = fields.deviceDate;
        row.deviceTime = fields.deviceTime;
        row.hand = fields.rightHand ? "right" : "left";
        row.unit = fields.kilograms ? "kg" : "lb";
        row.forceTenths = fields.forceTenths;
    } else {
        const StatisticsFields fields = DecodeStatisticsFields(frame);
        row.kind = RecordKind::Statistics;
        row.averageTenths = fields.averageTenths;
        row.sdTenths = fields.sdTenths;
        row.cvTenths = fields.cvTenths;
    }
    row.reportText = reportText;
    row.acknowledged = acknowledged;
    return row;
}

CSessionJournal::CSessionJournal() = default;

CSessionJournal::~CSessionJournal() {
    Close();
}

bool CSessionJournal::Open(const std::string& path) {
    Close();
    m_path = path;
    m_journal = std::make_unique<CJournal>();
    if (!m_journal->Open(path)) {
        return Failed();
    }
    m_state = State::On;
    m_reason.clear();
    return true;
}

void CSessionJournal::Close() {
    if (m_sessionId != 0) {
        EndSession(SessionEnd::ProgramExit, m_savedCounts);
    }
    m_journal.reset();
    if (m_state == State::On) {
        m_state = State::Off;
    }
}

bool CSessionJournal::Failed() {
    m_reason = m_journal ? m_journal->LastError() : "the journal is not open";
    m_state = State::Failed;
    m_sessionId = 0;
    m_journal.reset();
    return false;
}

bool CSessionJournal::BeginSession(int port, const std::string& devicePath,
                                   const std::string& stableName, bool simulated) {
    if (!IsOn()) {
        return true;
    }
    SessionStart start;
    start.comName = "COM" + std::to_string(port);
    start.devicePath = devicePath;
    start.deviceById = stableName;
    start.simulated = simulated;
    m_sessionId = m_journal->BeginSession(start);
    m_sequence = 0;
    m_records = 0;
    m_savedCounts = {};
    return m_sessionId != 0 || Failed();
}

CSessionJournal::RecordResult CSessionJournal::Record(const FrameBuffer& frame,
                                                      std::u16string_view reportText,
                                                      bool acknowledging) {
    if (!IsOn() || m_sessionId == 0) {
        return RecordResult::NotKept;
    }
    RecordRow row = JournalRow(frame, reportText, acknowledging);
    row.sessionId = m_sessionId;
    row.sequence = ++m_sequence;
    if (!m_journal->AppendRecord(row)) {
        Failed();
        return RecordResult::Failed;
    }
    ++m_records;
    m_lastRecord = std::move(row);
    return RecordResult::Committed;
}

bool CSessionJournal::UnacknowledgeLast() {
    if (!IsOn() || m_lastRecord.id == 0 || !m_lastRecord.acknowledged) {
        return true;
    }
    if (!m_journal->SetAcknowledged(m_lastRecord.id, false)) {
        return Failed();
    }
    m_lastRecord.acknowledged = false;
    return true;
}

bool CSessionJournal::SaveCounts(const FrameCounts& counts) {
    if (!IsOn() || m_sessionId == 0 || counts == m_savedCounts) {
        return true;
    }
    // A keep-alive a second would otherwise cost a commit and a disk sync a second on an idle
    // station; the exact count is saved with the session's end.
    FrameCounts keepAlivesAside = counts;
    keepAlivesAside.keepAlives = m_savedCounts.keepAlives;
    if (keepAlivesAside == m_savedCounts && ++m_ticksSinceSave < kKeepAliveSaveTicks) {
        return true;
    }
    if (!m_journal->SaveCounters(m_sessionId, Counters(counts))) {
        return Failed();
    }
    m_savedCounts = counts;
    m_ticksSinceSave = 0;
    return true;
}

bool CSessionJournal::EndSession(SessionEnd how, const FrameCounts& counts) {
    if (!IsOn() || m_sessionId == 0) {
        return true;
    }
    const std::int64_t id = m_sessionId;
    m_sessionId = 0;
    if (!m_journal->SaveCounters(id, Counters(counts)) || !m_journal->EndSession(id, how)) {
        return Failed();
    }
    return true;
}

}  // namespace veltro
