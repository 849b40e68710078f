#pragma once
// What the figures of one session need from the journal beyond its own records: the previous
// session's unacknowledged records, the subject, the subject's other sessions; and a session as
// the export writes it.

#include <optional>
#include <vector>

#include "analysis/GripProtocol.h"
#include "analysis/SessionFigures.h"
#include "analysis/SubjectProgress.h"
#include "journal/Journal.h"
#include "journal/SessionExport.h"

namespace veltro {

// The device sends an unacknowledged record again on the next connection: those of the
// previous session on the same device, so that their second copies are recognised.
std::vector<TrialRecord> EarlierUnacknowledged(CJournal& journal, const SessionRow& session);

// The protocol the session was read with; the clinic's when none is recorded yet.
GripProtocol ProtocolOf(const SessionRow& session, GripProtocol clinic);

// The session's subject; none without one (or in a file from before subjects had a table).
std::optional<SubjectRow> SubjectOf(CJournal& journal, const SessionRow& session);

// The subject's sessions in the order they were recorded, each session's figure per hand under
// this protocol, in this unit.
std::vector<ProgressPoint> SubjectProgressPoints(CJournal& journal, const std::string& subjectCode,
                                                 GripProtocol protocol, ForceUnit unit);

// The session with its records, subject, each record's flags and its history, as
// WriteExport takes it. A statistics row gets the unit the device reported it in. false with
// the journal's reason when the journal cannot be read.
bool ReadExportedSession(CJournal& journal, SessionRow session, ExportedSession& out);

}  // namespace veltro
