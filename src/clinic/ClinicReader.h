#pragma once
// The clinic database read back as the journal is read: sessions of every station, each named,
// with their state as it stands, and their records. Any role that may read (veltro_reader)
// will do.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clinic/PgConnection.h"
#include "journal/JournalTypes.h"

namespace veltro {

struct ClinicSession {
    std::string station;      // the station's UUID
    std::string stationName;  // its host name
    SessionRow row;           // row.id is the station's own session number
};

class CClinicReader {
public:
    bool Open(const std::string& conninfo);
    const ServerFault& Fault() const { return m_fault; }

    // As the journal's ListSessions, oldest first; station (a UUID or a host name) narrows it
    // to one station when not empty.
    std::optional<std::vector<ClinicSession>> ListSessions(const SessionFilter& filter,
                                                           const std::string& station = {});
    // Every station's session with this number.
    std::optional<std::vector<ClinicSession>> SessionsNumbered(std::int64_t session,
                                                               const std::string& station = {});
    // The session started last; empty (and no fault) when there is none.
    std::optional<ClinicSession> LastSession(const std::string& station = {},
                                             bool includeSimulated = true);
    std::optional<std::vector<RecordRow>> Records(const ClinicSession& session);

private:
    std::optional<std::vector<ClinicSession>> Query(const std::string& where,
                                                    const std::vector<PgParam>& params,
                                                    const std::string& tail);

    CPgConnection m_connection;
    ServerFault m_fault;
};

}  // namespace veltro
