#pragma once
// The clinic database's tables, versioned in veltro.schema_version like the journal's, and the
// two roles the stations and the readers log in as.
//
// Nothing a station sends is ever changed in place: a session's end, its counters, its
// details and a record's acknowledgement each arrive as a new row numbered by the station's own
// change number, and the newest row is the session's state. So the station role needs INSERT
// and SELECT only, and history can be added to but not rewritten.

#include <string>

namespace veltro {

class CPgConnection;

inline constexpr int kClinicSchemaVersion = 1;

inline constexpr const char* kStationRole = "veltro_station";
inline constexpr const char* kReaderRole = "veltro_reader";

// Creates or brings up to date the schema and (re)grants the roles, creating them without a
// password where they are missing, in one transaction. Needs a role that may create roles and
// owns the database (its administrator). False with the reason in error.
bool InitClinicDatabase(CPgConnection& connection, std::string& error);

// The version the database is at: 0 when it was never set up, -1 when it cannot be read (the
// connection's fault says why).
int ClinicSchemaVersion(CPgConnection& connection);

}  // namespace veltro
