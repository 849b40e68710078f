#pragma once
// The session a window shows, kept up to date: records journalled while it runs are added as
// they come, also while it is still being read, and its figures are worked out again only when
// asked for after a change.

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/SessionFigures.h"
#include "browse/SessionContent.h"

namespace veltro {

class CShownSession {
public:
    // A read of this session has begun: records journalled for it from now on are kept until
    // the read arrives, so none falls between the read and the feed.
    void Expect(std::int64_t sessionId);
    // The read has arrived; false when it is no longer the session expected.
    bool Show(SessionContent content);
    void Clear();

    bool HasSession() const { return m_content.has_value(); }
    // A read is under way.
    bool Expecting() const { return m_expected.has_value(); }
    std::optional<std::int64_t> Id() const;
    const SessionRow* Session() const { return m_content ? &m_content->session : nullptr; }
    const std::vector<RecordRow>& Records() const { return m_content->records; }

    // A record was journalled: true when it is new to the session shown (its counts and
    // figures change), false for another session or one already read.
    bool Add(std::int64_t sessionId, const RecordRow& record);
    // The session's row as the journal has it now (it ended, or its details changed).
    void Update(const SessionRow& session);
    void SetDetails(const SessionDetails& details);

    // Worked out again after a change.
    const SessionFigures& Figures();

private:
    std::optional<SessionContent> m_content;
    std::optional<std::int64_t> m_expected;
    std::vector<RecordRow> m_arrivedWhileReading;
    SessionFigures m_figures;
    bool m_figuresStale = true;
};

}  // namespace veltro
