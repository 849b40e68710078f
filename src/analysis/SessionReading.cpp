#include "analysis/SessionReading.h"

#include <algorithm>

#include "analysis/JournalRecords.h"

namespace veltro {

std::vector<TrialRecord> EarlierUnacknowledged(CJournal& journal, const SessionRow& session) {
    std::vector<TrialRecord> earlier;
    std::optional<SessionRow> previous;
    for (const SessionRow& s : journal.ListSessions()) {
        if (s.id < session.id && s.devicePath == session.devicePath &&
            (!previous || s.id > previous->id)) {
            previous = s;
        }
    }
    if (!previous) {
        return earlier;
    }
    for (const RecordRow& r : journal.Records(previous->id)) {
        if (!r.acknowledged) {
            earlier.push_back(ToTrialRecord(r));
        }
    }
    return earlier;
}

GripProtocol ProtocolOf(const SessionRow& session, GripProtocol clinic) {
    return GripProtocolFromKey(session.protocol).value_or(clinic);
}

std::optional<SubjectRow> SubjectOf(CJournal& journal, const SessionRow& session) {
    if (session.subjectRef == 0) {
        return std::nullopt;
    }
    return journal.Subject(session.subjectRef);
}

std::vector<ProgressPoint> SubjectProgressPoints(CJournal& journal, const std::string& subjectCode,
                                                 GripProtocol protocol, ForceUnit unit) {
    std::vector<ProgressPoint> points;
    if (subjectCode.empty()) {
        return points;
    }
    for (const SessionRow& s : journal.SessionsOfSubject(subjectCode)) {
        const SessionFigures f =
            ComputeSessionFigures(ToTrialRecords(journal.Records(s.id)),
                                  HandFromText(s.details.dominantHand), {}, protocol);
        ProgressPoint p;
        p.sessionId = s.id;
        p.startedAt = s.startedAt;
        if (f.left) {
            p.left = ConvertForce(f.left->Figure(protocol), f.unit, unit);
        }
        if (f.right) {
            p.right = ConvertForce(f.right->Figure(protocol), f.unit, unit);
        }
        points.push_back(p);
    }
    return points;
}

bool ReadExportedSession(CJournal& journal, SessionRow session, ExportedSession& out) {
    out = {};
    out.records = journal.Records(session.id);
    if (!journal.LastError().empty()) {
        return false;
    }
    const std::vector<TrialRecord> earlier = EarlierUnacknowledged(journal, session);
    const SessionFigures figures = ComputeSessionFigures(
        ToTrialRecords(out.records), HandFromText(session.details.dominantHand), earlier);
    out.recordFlags.resize(out.records.size());
    for (std::size_t i = 0; i < out.records.size(); ++i) {
        RecordRow& record = out.records[i];
        const auto shown =
            std::find_if(figures.rows.begin(), figures.rows.end(),
                         [&](const AnalysedRow& r) { return r.record.id == record.id; });
        if (shown == figures.rows.end()) {
            out.recordFlags[i] = "second copy of a record the device sent again; counted once";
            continue;
        }
        std::string flags;
        for (const std::string& flag : shown->flags) {
            flags += (flags.empty() ? "" : "; ") + flag;
        }
        out.recordFlags[i] = flags;
        if (record.kind == RecordKind::Statistics && !record.unit) {
            record.unit = UnitName(shown->statisticsUnit);
        }
    }
    out.subject = SubjectOf(journal, session);
    out.history = journal.History(HistoryEntity::Session, session.id);
    if (out.subject) {
        std::vector<HistoryRow> subjectHistory =
            journal.History(HistoryEntity::Subject, out.subject->id);
        out.history.insert(out.history.end(), subjectHistory.begin(), subjectHistory.end());
        std::sort(out.history.begin(), out.history.end(),
                  [](const HistoryRow& a, const HistoryRow& b) { return a.id < b.id; });
    }
    out.session = std::move(session);
    return true;
}

}  // namespace veltro
