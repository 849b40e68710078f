#include "browse/ShownSession.h"

#include <algorithm>

#include "analysis/JournalRecords.h"

namespace veltro {

void CShownSession::Expect(std::int64_t sessionId) {
    if (m_expected != sessionId) {
        m_arrivedWhileReading.clear();
    }
    m_expected = sessionId;
}

bool CShownSession::Show(SessionContent content) {
    if (m_expected != content.session.id) {
        return false;
    }
    m_expected.reset();
    m_content = std::move(content);
    for (const RecordRow& record : m_arrivedWhileReading) {
        Add(m_content->session.id, record);
    }
    m_arrivedWhileReading.clear();
    m_figuresStale = true;
    return true;
}

void CShownSession::Clear() {
    m_content.reset();
    m_expected.reset();
    m_arrivedWhileReading.clear();
    m_figures = {};
    m_figuresStale = true;
}

std::optional<std::int64_t> CShownSession::Id() const {
    return m_content ? std::optional(m_content->session.id) : std::nullopt;
}

bool CShownSession::Add(std::int64_t sessionId, const RecordRow& record) {
    if (m_expected == sessionId) {
        m_arrivedWhileReading.push_back(record);
        return false;
    }
    if (!m_content || m_content->session.id != sessionId) {
        return false;
    }
    std::vector<RecordRow>& records = m_content->records;
    // The read may have found it already; records are journalled in their order.
    if (!records.empty() && record.sequence <= records.back().sequence) {
        return false;
    }
    records.push_back(record);
    (record.kind == RecordKind::Trial ? m_content->session.trialCount
                                      : m_content->session.statisticsCount) += 1;
    m_figuresStale = true;
    return true;
}

void CShownSession::Update(const SessionRow& session) {
    if (!m_content || m_content->session.id != session.id) {
        return;
    }
    const bool handChanged =
        session.details.dominantHand != m_content->session.details.dominantHand;
    m_content->session = session;
    m_figuresStale = m_figuresStale || handChanged;
}

void CShownSession::SetDetails(const SessionDetails& details) {
    if (!m_content) {
        return;
    }
    m_figuresStale =
        m_figuresStale || details.dominantHand != m_content->session.details.dominantHand;
    m_content->session.details = details;
}

const SessionFigures& CShownSession::Figures() {
    if (m_figuresStale) {
        m_figuresStale = false;
        m_figures =
            m_content ? ComputeSessionFigures(ToTrialRecords(m_content->records),
                                              HandFromText(m_content->session.details.dominantHand),
                                              m_content->earlierUnacknowledged)
                      : SessionFigures{};
    }
    return m_figures;
}

}  // namespace veltro
