#pragma once
// The clinic database as one station sees it: what of the station is there already, and one
// batch of new rows added in one transaction. Keys on the server make a second copy of a row
// impossible, so a batch sent twice (after a crash between the server's commit and the
// station's knowing of it) adds nothing the second time, or fails and is worked out anew.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clinic/PgConnection.h"
#include "journal/JournalTypes.h"

namespace veltro {

// One session of this station as the server has it.
struct ServerSession {
    std::int64_t lastSequence = 0;  // the highest record sequence copied; 0: none
    std::string endedAt;            // empty: no end copied
    std::string endReason;
    SessionDetails details;
    SessionCounters counters;
    std::set<std::int64_t> unacknowledged;  // sequences whose acknowledgement stands withdrawn
};

// By the station's own session number.
using ServerStation = std::map<std::int64_t, ServerSession>;

struct SyncBatch {
    struct Acknowledgement {
        std::int64_t session = 0;
        std::int64_t sequence = 0;
        std::int64_t revision = 0;
        bool acknowledged = false;
    };
    struct Details {
        std::int64_t session = 0;
        std::int64_t revision = 0;
        SessionDetails details;
    };
    struct Counters {
        std::int64_t session = 0;
        std::int64_t revision = 0;
        SessionCounters counters;
    };
    struct End {
        std::int64_t session = 0;
        std::int64_t revision = 0;
        std::string endedAt;
        std::string reason;
    };

    std::vector<SessionRow> sessions;  // new on the server
    std::vector<RecordRow> records;    // in order within each session
    std::vector<Acknowledgement> acknowledgements;
    std::vector<Details> details;
    std::vector<Counters> counters;
    std::vector<End> ends;

    bool Empty() const {
        return sessions.empty() && records.empty() && acknowledgements.empty() && details.empty() &&
               counters.empty() && ends.empty();
    }
};

class CClinicServer {
public:
    // Connects and checks that the database was set up for this program.
    bool Open(const std::string& conninfo);
    void Close() { m_connection.Close(); }
    bool IsOpen() const { return m_connection.IsOpen(); }
    const ServerFault& Fault() const { return m_fault; }

    // Names the station (once; its first host name stays) and reads what of it is there.
    std::optional<ServerStation> Load(const std::string& station, const std::string& host);
    // Everything in one transaction, in an order that keeps every reference whole.
    bool Send(const std::string& station, const SyncBatch& batch);

private:
    bool Fail();
    bool Insert(const std::string& table, const std::vector<std::string>& columns,
                const std::vector<std::vector<PgParam>>& rows);

    CPgConnection m_connection;
    ServerFault m_fault;
};

}  // namespace veltro
