#include "journal/JournalRows.h"

#include "journal/SqliteStatement.h"

namespace veltro {

std::string SessionSelectList(int schemaVersion) {
    std::string list =
        "s.id, s.started_at, s.ended_at, s.end_reason, s.com_name, s.device_path, "
        "s.device_by_id, s.program_version, s.host, s.subject_id, s.operator, ";
    list += schemaVersion >= 2 ? "s.dominant_hand" : "''";
    list += ", s.notes, s.keep_alives, s.checksum_rejects, s.short_records, s.overflowed_frames, ";
    list += schemaVersion >= 4
                ? "s.trial_count, s.statistics_count"
                : "(SELECT count(*) FROM records r WHERE r.session_id = s.id AND r.kind = 'trial'),"
                  " (SELECT count(*) FROM records r WHERE r.session_id = s.id"
                  " AND r.kind = 'statistics')";
    return list + ", " + SimulatedColumn(schemaVersion);
}

std::string SimulatedColumn(int schemaVersion) {
    return schemaVersion >= 3 ? "s.simulated" : "0";
}

SessionRow ReadSessionRow(const CSqliteStatement& st, int first) {
    const auto at = [first](int column) { return first + column; };
    SessionRow row;
    row.id = st.Int(at(0));
    row.startedAt = st.Text(at(1));
    row.endedAt = st.Text(at(2));
    if (!st.IsNull(at(3))) {
        row.ended = SessionEndFromText(st.Text(at(3)));
    }
    row.comName = st.Text(at(4));
    row.devicePath = st.Text(at(5));
    row.deviceById = st.Text(at(6));
    row.programVersion = st.Text(at(7));
    row.host = st.Text(at(8));
    row.details.subjectId = st.Text(at(9));
    row.details.operatorName = st.Text(at(10));
    row.details.dominantHand = st.Text(at(11));
    row.details.notes = st.Text(at(12));
    row.counters.keepAlives = st.Int(at(13));
    row.counters.checksumRejects = st.Int(at(14));
    row.counters.shortRecords = st.Int(at(15));
    row.counters.overflowedFrames = st.Int(at(16));
    row.trialCount = st.Int(at(17));
    row.statisticsCount = st.Int(at(18));
    row.simulated = st.Int(at(19)) != 0;
    return row;
}

const char* RecordSelectList() {
    return "r.id, r.session_id, r.sequence, r.received_at, r.code, r.frame, r.kind, r.trial, "
           "r.device_date, r.device_time, r.hand, r.unit, r.force_tenths, r.av_tenths, "
           "r.sd_tenths, r.cv_tenths, r.report_text, r.acknowledged";
}

RecordRow ReadRecordRow(const CSqliteStatement& st, int first) {
    const auto at = [first](int column) { return first + column; };
    RecordRow row;
    row.id = st.Int(at(0));
    row.sessionId = st.Int(at(1));
    row.sequence = st.Int(at(2));
    row.receivedAt = st.Text(at(3));
    row.code = static_cast<std::uint8_t>(st.Int(at(4)));
    row.frame = st.Blob(at(5));
    row.kind = st.Text(at(6)) == "statistics" ? RecordKind::Statistics : RecordKind::Trial;
    row.trial = st.OptionalInt(at(7));
    row.deviceDate = st.OptionalText(at(8));
    row.deviceTime = st.OptionalText(at(9));
    row.hand = st.OptionalText(at(10));
    row.unit = st.OptionalText(at(11));
    row.forceTenths = st.OptionalInt(at(12));
    row.averageTenths = st.OptionalInt(at(13));
    row.sdTenths = st.OptionalInt(at(14));
    row.cvTenths = st.OptionalInt(at(15));
    row.reportText = st.Text16(at(16));
    row.acknowledged = st.Int(at(17)) != 0;
    return row;
}

}  // namespace veltro
