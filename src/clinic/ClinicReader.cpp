#include "clinic/ClinicReader.h"

#include <algorithm>

#include "clinic/ClinicSchema.h"
#include "journal/Utf8.h"

namespace veltro {
namespace {

constexpr const char* kSessionColumns =
    "s.station, s.station_host, s.session, s.started_at, coalesce(s.ended_at, ''), s.end_reason, "
    "s.com_name, s.device_path, s.device_by_id, s.program_version, s.host, s.subject_id, "
    "s.operator, s.dominant_hand, s.notes, s.keep_alives, s.checksum_rejects, s.short_records, "
    "s.overflowed_frames, "
    "(SELECT count(*) FROM veltro.records r WHERE r.station = s.station AND r.session = s.session"
    " AND r.kind = 'trial'), "
    "(SELECT count(*) FROM veltro.records r WHERE r.station = s.station AND r.session = s.session"
    " AND r.kind = 'statistics'), s.simulated";

// A station named by its UUID or by its host name; '' names every station.
constexpr const char* kStationMatches = "($1 = '' OR s.station::text = $1 OR s.station_host = $1)";

std::optional<int> OptionalInt(const CPgResult& result, int row, int column) {
    const auto value = result.OptionalInt(row, column);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

}  // namespace

bool CClinicReader::Open(const std::string& conninfo) {
    m_fault = {};
    if (!m_connection.Connect(conninfo, "veltro-export")) {
        m_fault = m_connection.Fault();
        return false;
    }
    const int version = ClinicSchemaVersion(m_connection);
    if (version < 1) {
        m_fault = version < 0 ? m_connection.Fault()
                              : ServerFault{ServerFault::Kind::Refused,
                                            "the clinic database is not set up; its "
                                            "administrator runs veltro-sync --init-database"};
        m_connection.Close();
        return false;
    }
    return true;
}

std::optional<std::vector<ClinicSession>> CClinicReader::Query(const std::string& where,
                                                               const std::vector<PgParam>& params,
                                                               const std::string& tail) {
    const auto result =
        m_connection.Exec(std::string("SELECT ") + kSessionColumns +
                              " FROM veltro.session_state s WHERE " + where + " " + tail,
                          params);
    if (!result) {
        m_fault = m_connection.Fault();
        return std::nullopt;
    }
    std::vector<ClinicSession> sessions;
    for (int i = 0; i < result->Rows(); ++i) {
        ClinicSession s;
        s.station = result->Text(i, 0);
        s.stationName = result->Text(i, 1);
        SessionRow& row = s.row;
        row.id = result->Int(i, 2);
        row.startedAt = result->Text(i, 3);
        row.endedAt = result->Text(i, 4);
        if (!result->IsNull(i, 5)) {
            row.ended = SessionEndFromText(result->Text(i, 5));
        }
        row.comName = result->Text(i, 6);
        row.devicePath = result->Text(i, 7);
        row.deviceById = result->Text(i, 8);
        row.programVersion = result->Text(i, 9);
        row.host = result->Text(i, 10);
        row.details = {result->Text(i, 11), result->Text(i, 12), result->Text(i, 13),
                       result->Text(i, 14)};
        row.counters = {result->Int(i, 15), result->Int(i, 16), result->Int(i, 17),
                        result->Int(i, 18)};
        row.trialCount = result->Int(i, 19);
        row.statisticsCount = result->Int(i, 20);
        row.simulated = result->Text(i, 21) == "t";
        sessions.push_back(std::move(s));
    }
    return sessions;
}

std::optional<std::vector<ClinicSession>> CClinicReader::ListSessions(const SessionFilter& filter,
                                                                      const std::string& station) {
    // The same times as the journal compares: text in one form, a bare date as its whole day.
    const std::string where =
        std::string(kStationMatches) +
        " AND ($2 = '' OR ((s.station, s.session) IN (SELECT d.station, d.session FROM "
        "veltro.session_details d WHERE d.subject_id = $2) AND s.subject_id = $2))"
        " AND ($3 = '' OR s.started_at >= $3)"
        " AND ($4 = '' OR s.started_at < CASE WHEN length($4) = 10"
        " THEN to_char($4::date + 1, 'YYYY-MM-DD') ELSE $4 END)";
    std::vector<PgParam> params = {station, filter.subjectId, filter.since, filter.until};
    if (filter.limit > 0) {
        params.push_back(std::to_string(filter.limit));
        auto newest = Query(where, params,
                            "ORDER BY s.started_at DESC, s.station DESC, s.session DESC LIMIT $5");
        if (newest) {
            std::reverse(newest->begin(), newest->end());
        }
        return newest;
    }
    return Query(where, params, "ORDER BY s.started_at, s.station, s.session");
}

std::optional<std::vector<ClinicSession>> CClinicReader::SessionsNumbered(
    std::int64_t session, const std::string& station) {
    return Query(std::string(kStationMatches) + " AND s.session = $2",
                 {station, std::to_string(session)}, "ORDER BY s.started_at, s.station");
}

std::optional<ClinicSession> CClinicReader::LastSession(const std::string& station,
                                                        bool includeSimulated) {
    const auto last =
        Query(std::string(kStationMatches) + (includeSimulated ? "" : " AND NOT s.simulated"),
              {station}, "ORDER BY s.started_at DESC, s.station DESC, s.session DESC LIMIT 1");
    if (!last || last->empty()) {
        return std::nullopt;
    }
    return last->front();
}

std::optional<std::vector<RecordRow>> CClinicReader::Records(const ClinicSession& session) {
    const auto result = m_connection.Exec(
        "SELECT sequence, received_at, code, frame, kind, trial, device_date, device_time, hand,"
        " unit, force_tenths, av_tenths, sd_tenths, cv_tenths, report_text, acknowledged"
        " FROM veltro.record_state WHERE station = $1 AND session = $2 ORDER BY sequence",
        {session.station, std::to_string(session.row.id)});
    if (!result) {
        m_fault = m_connection.Fault();
        return std::nullopt;
    }
    std::vector<RecordRow> records;
    records.reserve(static_cast<std::size_t>(result->Rows()));
    for (int i = 0; i < result->Rows(); ++i) {
        RecordRow r;
        r.sessionId = session.row.id;
        r.sequence = result->Int(i, 0);
        r.receivedAt = result->Text(i, 1);
        r.code = static_cast<std::uint8_t>(result->Int(i, 2));
        const auto bytes = result->Bytes(i, 3);
        r.frame.assign(bytes.begin(), bytes.end());
        r.kind = result->Text(i, 4) == "statistics" ? RecordKind::Statistics : RecordKind::Trial;
        r.trial = OptionalInt(*result, i, 5);
        r.deviceDate = result->OptionalText(i, 6);
        r.deviceTime = result->OptionalText(i, 7);
        r.hand = result->OptionalText(i, 8);
        r.unit = result->OptionalText(i, 9);
        r.forceTenths = OptionalInt(*result, i, 10);
        r.averageTenths = OptionalInt(*result, i, 11);
        r.sdTenths = OptionalInt(*result, i, 12);
        r.cvTenths = OptionalInt(*result, i, 13);
        r.reportText = FromUtf8(result->Text(i, 14));
        r.acknowledged = result->Text(i, 15) == "t";
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace veltro
