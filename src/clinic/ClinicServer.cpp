#include "clinic/ClinicServer.h"

#include "clinic/ClinicSchema.h"
#include "journal/Utf8.h"

namespace veltro {
namespace {

// libpq takes at most 65535 parameters a statement; well below that a statement stays small.
constexpr std::size_t kParametersPerStatement = 20000;

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

PgParam Optional(const std::optional<int>& value) {
    return value ? PgParam(std::to_string(*value)) : std::nullopt;
}

PgParam Optional(const std::optional<std::string>& value) {
    return value ? PgParam(*value) : std::nullopt;
}

void AppendCopyField(std::string& out, const PgParam& value) {
    if (value) {
        AppendCopyText(out, *value);
    } else {
        out += "\\N";
    }
}

std::string RecordsCopy(const std::string& station, const std::vector<RecordRow>& records) {
    std::string data;
    data.reserve(records.size() * 200);
    for (const RecordRow& r : records) {
        data += station;
        data += '\t' + Number(r.sessionId) + '\t' + Number(r.sequence) + '\t';
        AppendCopyText(data, r.receivedAt);
        data += '\t' + Number(r.code) + '\t';
        AppendCopyBytes(data, r.frame);
        data += '\t';
        data += RecordKindText(r.kind);
        for (const PgParam& field :
             {Optional(r.trial), Optional(r.deviceDate), Optional(r.deviceTime), Optional(r.hand),
              Optional(r.unit), Optional(r.forceTenths), Optional(r.averageTenths),
              Optional(r.sdTenths), Optional(r.cvTenths), PgParam(ToUtf8(r.reportText))}) {
            data += '\t';
            AppendCopyField(data, field);
        }
        data += r.acknowledged ? "\tt\n" : "\tf\n";
    }
    return data;
}

}  // namespace

bool CClinicServer::Fail() {
    m_fault = m_connection.Fault();
    if (m_connection.IsOpen()) {
        m_connection.Run("ROLLBACK");
    }
    return false;
}

bool CClinicServer::Open(const std::string& conninfo) {
    m_fault = {};
    if (!m_connection.Connect(conninfo, "veltro-sync")) {
        return Fail();
    }
    const int version = ClinicSchemaVersion(m_connection);
    if (version < 0) {
        return Fail();
    }
    if (version < kClinicSchemaVersion) {
        m_fault = {ServerFault::Kind::Refused,
                   version == 0 ? std::string("the clinic database is not set up; its "
                                              "administrator runs veltro-sync --init-database")
                                : "the clinic database is at version " + std::to_string(version) +
                                      " and this program needs version " +
                                      std::to_string(kClinicSchemaVersion) +
                                      "; its administrator runs veltro-sync --init-database"};
        m_connection.Close();
        return false;
    }
    return true;
}

std::optional<ServerStation> CClinicServer::Load(const std::string& station,
                                                 const std::string& host) {
    m_fault = {};
    if (!m_connection.Exec("INSERT INTO veltro.stations (station, host) VALUES ($1, $2) "
                           "ON CONFLICT DO NOTHING",
                           {station, host})) {
        Fail();
        return std::nullopt;
    }
    // One snapshot for the three reads, so that they agree with each other.
    if (!m_connection.Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) {
        Fail();
        return std::nullopt;
    }
    ServerStation sessions;
    const auto state = m_connection.Exec(
        "SELECT s.session, (SELECT max(r.sequence) FROM veltro.records r"
        " WHERE r.station = s.station AND r.session = s.session),"
        " s.ended_at, s.end_reason, s.subject_id, s.operator, s.dominant_hand, s.notes,"
        " s.keep_alives, s.checksum_rejects, s.short_records, s.overflowed_frames"
        " FROM veltro.session_state s WHERE s.station = $1",
        {station});
    if (!state) {
        Fail();
        return std::nullopt;
    }
    for (int i = 0; i < state->Rows(); ++i) {
        ServerSession& s = sessions[state->Int(i, 0)];
        s.lastSequence = state->OptionalInt(i, 1).value_or(0);
        s.endedAt = state->Text(i, 2);
        s.endReason = state->Text(i, 3);
        s.details = {state->Text(i, 4), state->Text(i, 5), state->Text(i, 6), state->Text(i, 7)};
        s.counters = {state->Int(i, 8), state->Int(i, 9), state->Int(i, 10), state->Int(i, 11)};
    }
    const auto unacknowledged = m_connection.Exec(
        "SELECT session, sequence FROM veltro.records WHERE station = $1 AND NOT acknowledged",
        {station});
    const auto changed =
        unacknowledged ? m_connection.Exec(
                             "SELECT DISTINCT ON (session, sequence) session, sequence, "
                             "acknowledged FROM veltro.record_acknowledgements WHERE station = $1"
                             " ORDER BY session, sequence, revision DESC",
                             {station})
                       : std::nullopt;
    if (!changed || !m_connection.Run("COMMIT")) {
        Fail();
        return std::nullopt;
    }
    for (int i = 0; i < unacknowledged->Rows(); ++i) {
        sessions[unacknowledged->Int(i, 0)].unacknowledged.insert(unacknowledged->Int(i, 1));
    }
    for (int i = 0; i < changed->Rows(); ++i) {
        auto& set = sessions[changed->Int(i, 0)].unacknowledged;
        if (changed->Text(i, 2) == "t") {
            set.erase(changed->Int(i, 1));
        } else {
            set.insert(changed->Int(i, 1));
        }
    }
    return sessions;
}

bool CClinicServer::Insert(const std::string& table, const std::vector<std::string>& columns,
                           const std::vector<std::vector<PgParam>>& rows) {
    const std::size_t perStatement =
        std::max<std::size_t>(1, kParametersPerStatement / columns.size());
    std::string head = "INSERT INTO " + table + " (";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        head += (c ? ", " : "") + columns[c];
    }
    head += ") VALUES ";
    for (std::size_t first = 0; first < rows.size(); first += perStatement) {
        const std::size_t last = std::min(rows.size(), first + perStatement);
        std::string sql = head;
        std::vector<PgParam> params;
        params.reserve((last - first) * columns.size());
        for (std::size_t r = first; r < last; ++r) {
            sql += r > first ? ", (" : "(";
            for (std::size_t c = 0; c < columns.size(); ++c) {
                params.push_back(rows[r][c]);
                sql += (c ? ", $" : "$") + std::to_string(params.size());
            }
            sql += ")";
        }
        sql += " ON CONFLICT DO NOTHING";
        if (!m_connection.Exec(sql, params)) {
            return false;
        }
    }
    return true;
}

bool CClinicServer::Send(const std::string& station, const SyncBatch& batch) {
    m_fault = {};
    if (!m_connection.Run("BEGIN")) {
        return Fail();
    }
    std::vector<std::vector<PgParam>> rows;
    for (const SessionRow& s : batch.sessions) {
        rows.push_back({station, Number(s.id), s.startedAt, s.comName, s.devicePath, s.deviceById,
                        s.programVersion, s.host, std::string(s.simulated ? "t" : "f")});
    }
    if (!rows.empty() && !Insert("veltro.sessions",
                                 {"station", "session", "started_at", "com_name", "device_path",
                                  "device_by_id", "program_version", "host", "simulated"},
                                 rows)) {
        return Fail();
    }
    // No ON CONFLICT for records: a record already there fails the whole batch, which is then
    // worked out again from what the server holds.
    if (!batch.records.empty() &&
        !m_connection.CopyIn("COPY veltro.records (station, session, sequence, received_at, "
                             "code, frame, kind, trial, device_date, device_time, hand, unit, "
                             "force_tenths, av_tenths, sd_tenths, cv_tenths, report_text, "
                             "acknowledged) FROM STDIN",
                             RecordsCopy(station, batch.records))) {
        return Fail();
    }
    rows.clear();
    for (const auto& a : batch.acknowledgements) {
        rows.push_back({station, Number(a.session), Number(a.sequence), Number(a.revision),
                        std::string(a.acknowledged ? "t" : "f")});
    }
    if (!rows.empty() &&
        !Insert("veltro.record_acknowledgements",
                {"station", "session", "sequence", "revision", "acknowledged"}, rows)) {
        return Fail();
    }
    rows.clear();
    for (const auto& d : batch.details) {
        rows.push_back({station, Number(d.session), Number(d.revision), d.details.subjectId,
                        d.details.operatorName, d.details.dominantHand, d.details.notes});
    }
    if (!rows.empty() && !Insert("veltro.session_details",
                                 {"station", "session", "revision", "subject_id", "operator",
                                  "dominant_hand", "notes"},
                                 rows)) {
        return Fail();
    }
    rows.clear();
    for (const auto& c : batch.counters) {
        rows.push_back({station, Number(c.session), Number(c.revision),
                        Number(c.counters.keepAlives), Number(c.counters.checksumRejects),
                        Number(c.counters.shortRecords), Number(c.counters.overflowedFrames)});
    }
    if (!rows.empty() && !Insert("veltro.session_counters",
                                 {"station", "session", "revision", "keep_alives",
                                  "checksum_rejects", "short_records", "overflowed_frames"},
                                 rows)) {
        return Fail();
    }
    rows.clear();
    for (const auto& e : batch.ends) {
        rows.push_back({station, Number(e.session), Number(e.revision), e.endedAt, e.reason});
    }
    if (!rows.empty() &&
        !Insert("veltro.session_ends", {"station", "session", "revision", "ended_at", "end_reason"},
                rows)) {
        return Fail();
    }
    if (!m_connection.Run("COMMIT")) {
        return Fail();
    }
    return true;
}

}  // namespace veltro
