#pragma once
// Copies one station's journal to the clinic database: sessions, records, acknowledgements
// taken back, session ends, counters and details, each exactly once and in order within a
// session.
//
// What the server holds is the truth: after every (re)connection the sync reads the station's
// high-water marks from it and works out from the journal what is missing, so a crash between
// the server's commit and anything the sync keeps loses nothing and copies nothing twice. It
// reads only what is already committed to the journal and runs wherever it is called, never
// on a thread that acknowledges records.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "clinic/ClinicServer.h"
#include "journal/JournalFollower.h"

namespace veltro {

struct SyncSettings {
    std::string conninfo;        // as libpq takes it
    int recordsPerBatch = 5000;  // per server transaction
    // A session's details are sent once they have stayed the same this long, so that a note
    // typed key by key arrives as one change. 0: at once.
    std::chrono::milliseconds detailsSettle{0};
};

class CClinicSync {
public:
    using Clock = std::chrono::steady_clock;

    enum class Outcome {
        UpToDate,  // everything committed so far is on the server
        More,      // a batch went; call again
        Waiting,   // the server is away or full: Fault() says why; try again later
        Refused,   // the server said no: Fault() says why; someone must act
    };

    CClinicSync(CJournalFollower& journal, SyncSettings settings, std::string host);

    // One step: connects and reads the server's marks where needed, then copies one batch.
    Outcome Step(Clock::time_point now = Clock::now());
    const ServerFault& Fault() const { return m_fault; }

    // Reads the server's marks and works out what waits, copying nothing. False when the
    // server cannot be asked; Fault() says why.
    bool Check(std::int64_t& recordsWaiting, bool& sessionChangesWaiting);

    // Records not yet known to be on the server (all of them when nothing is known yet), and
    // whether session changes wait as well.
    std::optional<std::int64_t> RecordsWaiting();
    bool SessionChangesWaiting();

    // What is known to be on the server: every record up to this id, every session change up
    // to this revision. Kept by the caller between runs only to count what waits while the
    // server cannot be asked.
    std::int64_t ConfirmedRecordId() const { return m_recordCursor; }
    std::int64_t ConfirmedRevision() const { return m_revisionCursor; }
    void AssumeConfirmed(std::int64_t recordId, std::int64_t revision);

    // When details held back to settle are due; empty when none are held.
    std::optional<Clock::time_point> NextDetailsDue() const;
    // Closes the connection; the next step reconnects and reads the server's marks again.
    void Disconnect();

private:
    struct HeldDetails {
        std::int64_t revision = 0;
        SessionDetails details;
        Clock::time_point since;
    };

    Outcome Fail(const ServerFault& fault);
    Outcome FailJournal();
    bool LoadServer();
    bool BuildBatch(Clock::time_point now, SyncBatch& batch, std::int64_t& lastRecordId,
                    std::int64_t& lastRevision, bool& full);
    void Apply(const SyncBatch& batch);

    CJournalFollower& m_journal;
    SyncSettings m_settings;
    std::string m_host;
    CClinicServer m_server;
    ServerFault m_fault;

    bool m_loaded = false;
    ServerStation m_state;
    std::int64_t m_recordCursor = 0;
    std::int64_t m_revisionCursor = 0;
    std::map<std::int64_t, HeldDetails> m_held;  // by session
};

}  // namespace veltro
