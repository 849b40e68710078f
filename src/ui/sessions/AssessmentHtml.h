#pragma once
// What a clinician reads off a session, as rich text for the window and the report alike: the
// cut-off verdict with its source, the normative comparison with its table's source, and the
// change since the subject's previous and first sessions. Also the edit history as a table.

#include <QString>
#include <vector>

#include "analysis/SessionAssessment.h"
#include "analysis/SessionFigures.h"
#include "journal/JournalTypes.h"

namespace veltro {

QString VerdictHtml(const SessionAssessment& assessment);
QString NormsHtml(const SessionAssessment& assessment);
QString ProgressHtml(const SessionFigures& figures, const SessionAssessment& assessment);
// All three, with headings.
QString AssessmentHtml(const SessionFigures& figures, const SessionAssessment& assessment);

// Oldest first; "none" when empty.
QString HistoryHtml(const std::vector<HistoryRow>& rows);

// "female", "male", "not recorded"
QString SexName(Sex sex);

}  // namespace veltro
