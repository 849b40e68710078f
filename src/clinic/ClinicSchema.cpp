#include "clinic/ClinicSchema.h"

#include <array>

#include "clinic/PgConnection.h"

namespace veltro {
namespace {

// Step n takes the database from version n - 1 to version n. Never edit a step once released.
constexpr std::array<const char*, kClinicSchemaVersion> kSteps = {
    // 1: stations, their sessions and records, and what changes of a session after its start.
    R"sql(
CREATE TABLE veltro.stations (
    station uuid PRIMARY KEY,
    host text NOT NULL,
    first_seen timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE veltro.sessions (
    station uuid NOT NULL REFERENCES veltro.stations,
    session bigint NOT NULL,
    started_at text NOT NULL,
    com_name text NOT NULL,
    device_path text NOT NULL,
    device_by_id text NOT NULL,
    program_version text NOT NULL,
    host text NOT NULL,
    -- Recorded from a simulated device: kept, but never mixed silently with a subject's.
    simulated boolean NOT NULL DEFAULT false,
    copied_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, session)
);
CREATE INDEX sessions_by_start ON veltro.sessions (started_at);
CREATE TABLE veltro.records (
    station uuid NOT NULL,
    session bigint NOT NULL,
    sequence bigint NOT NULL,
    received_at text NOT NULL,
    code smallint NOT NULL,
    frame bytea NOT NULL,
    kind text NOT NULL CHECK (kind IN ('trial', 'statistics')),
    trial integer,
    device_date text,
    device_time text,
    hand text,
    unit text,
    force_tenths integer,
    av_tenths integer,
    sd_tenths integer,
    cv_tenths integer,
    report_text text NOT NULL,
    acknowledged boolean NOT NULL,
    copied_at timestamptz NOT NULL DEFAULT now(),
    -- No foreign key to sessions: checking one per row halved the rate of a catch-up. The
    -- sync adds a session's row in the transaction that adds its first records.
    PRIMARY KEY (station, session, sequence)
);
CREATE INDEX records_unacknowledged ON veltro.records (station, session, sequence)
    WHERE NOT acknowledged;
-- A record's acknowledgement that was taken back (or given again) after it was copied.
CREATE TABLE veltro.record_acknowledgements (
    station uuid NOT NULL,
    session bigint NOT NULL,
    sequence bigint NOT NULL,
    revision bigint NOT NULL,
    acknowledged boolean NOT NULL,
    copied_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, session, sequence, revision),
    FOREIGN KEY (station, session, sequence) REFERENCES veltro.records
);
CREATE TABLE veltro.session_details (
    station uuid NOT NULL,
    session bigint NOT NULL,
    revision bigint NOT NULL,
    subject_id text NOT NULL,
    operator text NOT NULL,
    dominant_hand text NOT NULL,
    notes text NOT NULL,
    copied_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, session, revision),
    FOREIGN KEY (station, session) REFERENCES veltro.sessions
);
CREATE INDEX session_details_by_subject ON veltro.session_details (subject_id);
CREATE TABLE veltro.session_counters (
    station uuid NOT NULL,
    session bigint NOT NULL,
    revision bigint NOT NULL,
    keep_alives bigint NOT NULL,
    checksum_rejects bigint NOT NULL,
    short_records bigint NOT NULL,
    overflowed_frames bigint NOT NULL,
    copied_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, session, revision),
    FOREIGN KEY (station, session) REFERENCES veltro.sessions
);
CREATE TABLE veltro.session_ends (
    station uuid NOT NULL,
    session bigint NOT NULL,
    revision bigint NOT NULL,
    ended_at text NOT NULL,
    end_reason text NOT NULL CHECK (end_reason IN
        ('operator', 'watchdog', 'hang-up', 'program exit', 'found unfinished')),
    copied_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, session, revision),
    FOREIGN KEY (station, session) REFERENCES veltro.sessions
);
-- Each session as it stands: its newest end, details and counters.
CREATE VIEW veltro.session_state AS
SELECT s.station, st.host AS station_host, s.session, s.started_at, e.ended_at, e.end_reason,
       s.com_name, s.device_path, s.device_by_id, s.program_version, s.host,
       coalesce(d.subject_id, '') AS subject_id, coalesce(d.operator, '') AS operator,
       coalesce(d.dominant_hand, '') AS dominant_hand, coalesce(d.notes, '') AS notes,
       coalesce(c.keep_alives, 0) AS keep_alives,
       coalesce(c.checksum_rejects, 0) AS checksum_rejects,
       coalesce(c.short_records, 0) AS short_records,
       coalesce(c.overflowed_frames, 0) AS overflowed_frames, s.simulated
FROM veltro.sessions s
JOIN veltro.stations st ON st.station = s.station
LEFT JOIN LATERAL (SELECT x.ended_at, x.end_reason FROM veltro.session_ends x
                   WHERE x.station = s.station AND x.session = s.session
                   ORDER BY x.revision DESC LIMIT 1) e ON true
LEFT JOIN LATERAL (SELECT x.subject_id, x.operator, x.dominant_hand, x.notes
                   FROM veltro.session_details x
                   WHERE x.station = s.station AND x.session = s.session
                   ORDER BY x.revision DESC LIMIT 1) d ON true
LEFT JOIN LATERAL (SELECT x.keep_alives, x.checksum_rejects, x.short_records, x.overflowed_frames
                   FROM veltro.session_counters x
                   WHERE x.station = s.station AND x.session = s.session
                   ORDER BY x.revision DESC LIMIT 1) c ON true;
-- Each record with its acknowledgement as it stands.
CREATE VIEW veltro.record_state AS
SELECT r.station, r.session, r.sequence, r.received_at, r.code, r.frame, r.kind, r.trial,
       r.device_date, r.device_time, r.hand, r.unit, r.force_tenths, r.av_tenths, r.sd_tenths,
       r.cv_tenths, r.report_text, coalesce(a.acknowledged, r.acknowledged) AS acknowledged
FROM veltro.records r
LEFT JOIN LATERAL (SELECT x.acknowledged FROM veltro.record_acknowledgements x
                   WHERE x.station = r.station AND x.session = r.session
                     AND x.sequence = r.sequence
                   ORDER BY x.revision DESC LIMIT 1) a ON true;
)sql",
};

// Run at every set-up, so that tables a later step adds are granted too. The station may add
// rows and read them back, never change or remove one; the reader only reads.
constexpr const char* kRoles = R"sql(
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'veltro_station') THEN
        CREATE ROLE veltro_station LOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'veltro_reader') THEN
        CREATE ROLE veltro_reader LOGIN;
    END IF;
EXCEPTION WHEN duplicate_object OR unique_violation THEN
    NULL;  -- another set-up of this cluster made them just now
END
$$;
DO $$
BEGIN
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO veltro_station, veltro_reader',
                   current_database());
END
$$;
REVOKE ALL ON SCHEMA veltro FROM PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA veltro FROM PUBLIC, veltro_station, veltro_reader;
GRANT USAGE ON SCHEMA veltro TO veltro_station, veltro_reader;
GRANT SELECT ON ALL TABLES IN SCHEMA veltro TO veltro_station, veltro_reader;
GRANT INSERT ON veltro.stations, veltro.sessions, veltro.records, veltro.record_acknowledgements,
    veltro.session_details, veltro.session_counters, veltro.session_ends TO veltro_station;
)sql";

// Any constant will do, as long as every set-up of this database takes the same one.
constexpr const char* kSetUpLock = "SELECT pg_advisory_xact_lock(7664697573)";

}  // namespace

int ClinicSchemaVersion(CPgConnection& connection) {
    const auto exists = connection.Exec("SELECT to_regclass('veltro.schema_version') IS NOT NULL");
    if (!exists || exists->Rows() != 1) {
        return -1;
    }
    if (exists->Text(0, 0) != "t") {
        return 0;
    }
    const auto version = connection.Exec(
        "SELECT coalesce(max(version), 0) FROM "
        "veltro.schema_version");
    if (!version || version->Rows() != 1) {
        return -1;
    }
    return static_cast<int>(version->Int(0, 0));
}

bool InitClinicDatabase(CPgConnection& connection, std::string& error) {
    auto fail = [&](const std::string& what) {
        error = what + ": " + connection.Fault().reason;
        connection.Run("ROLLBACK");
        return false;
    };
    if (!connection.Run("BEGIN") || !connection.Run(kSetUpLock) ||
        !connection.Run("CREATE SCHEMA IF NOT EXISTS veltro") ||
        !connection.Run("CREATE TABLE IF NOT EXISTS veltro.schema_version "
                        "(version integer NOT NULL)")) {
        return fail("cannot set up the clinic database");
    }
    int version = ClinicSchemaVersion(connection);
    if (version < 0) {
        return fail("cannot read the clinic database's version");
    }
    if (version > kClinicSchemaVersion) {
        connection.Run("ROLLBACK");
        error = "the clinic database was set up by a newer version of this program (version " +
                std::to_string(version) + ")";
        return false;
    }
    for (; version < kClinicSchemaVersion; ++version) {
        if (!connection.Run(kSteps[static_cast<std::size_t>(version)])) {
            return fail("cannot bring the clinic database to version " +
                        std::to_string(version + 1));
        }
    }
    if (!connection.Run("DELETE FROM veltro.schema_version") ||
        !connection.Exec("INSERT INTO veltro.schema_version (version) VALUES ($1)",
                         {std::to_string(version)}) ||
        !connection.Run(kRoles)) {
        return fail("cannot grant the clinic's roles");
    }
    if (!connection.Run("COMMIT")) {
        return fail("cannot set up the clinic database");
    }
    return true;
}

}  // namespace veltro
