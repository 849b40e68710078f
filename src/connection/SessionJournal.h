#pragma once
// One connection's part in the session journal: a session from each connect to its end, each
// accepted record committed before its acknowledgement, and the session's counters. When the
// journal cannot be opened or written it goes off, says why once, and the monitor works on
// without it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "journal/Journal.h"
#include "protocol/FrameFormat.h"
#include "protocol/ReceivePath.h"

namespace veltro {

// The row an accepted record becomes, without its session and sequence.
RecordRow JournalRow(const FrameBuffer& frame, std::u16string_view reportText, bool acknowledged);

class CSessionJournal {
public:
    enum class State {
        Off,     // never opened, or turned off (--no-journal)
        On,      // open and writing
        Failed,  // could not be opened or written; Reason() says why
    };

    CSessionJournal();
    ~CSessionJournal();
    CSessionJournal(const CSessionJournal&) = delete;
    CSessionJournal& operator=(const CSessionJournal&) = delete;

    // Opens the journal; false (state Failed) with the reason when it cannot.
    bool Open(const std::string& path);
    // Ends any session as the program exits and closes the file.
    void Close();

    State GetState() const { return m_state; }
    bool IsOn() const { return m_state == State::On; }
    const std::string& Path() const { return m_path; }
    const std::string& Reason() const { return m_reason; }
    // The running session, 0 when none.
    std::int64_t SessionId() const { return m_sessionId; }
    // Records committed in the running (or last) session.
    std::uint64_t RecordsJournalled() const { return m_records; }

    // What became of a record.
    enum class RecordResult {
        Committed,  // on disk; LastRecord() is this record
        NotKept,    // the journal is off, or no session runs: nothing was written
        Failed,     // the journal failed just now and is off from here on
    };

    // These return false (Record: Failed) when the journal failed just now, and it is off from
    // here on; the caller tells the operator once. When the journal is already off, or no
    // session runs, they do nothing (Record: NotKept).
    // simulated: the device is a simulator, and the session says so.
    bool BeginSession(int port, const std::string& devicePath, const std::string& stableName,
                      bool simulated = false);
    RecordResult Record(const FrameBuffer& frame, std::u16string_view reportText,
                        bool acknowledging);
    // The acknowledgement of the last recorded row did not reach the line after all: the row
    // says so. false when the journal failed just now.
    bool UnacknowledgeLast();
    // The row the last Committed record became.
    const RecordRow& LastRecord() const { return m_lastRecord; }
    // Saves the counters when they changed since the last save; a change of the keep-alive
    // count alone, once a minute.
    bool SaveCounts(const FrameCounts& counts);
    bool EndSession(SessionEnd how, const FrameCounts& counts);

private:
    bool Failed();

    std::unique_ptr<CJournal> m_journal;
    State m_state = State::Off;
    std::string m_path;
    std::string m_reason;
    std::int64_t m_sessionId = 0;
    std::int64_t m_sequence = 0;
    std::uint64_t m_records = 0;
    FrameCounts m_savedCounts;
    // Ticks in which only the keep-alive count moved; it is saved once a minute.
    static constexpr int kKeepAliveSaveTicks = 60;
    int m_ticksSinceSave = 0;
    RecordRow m_lastRecord;
};

}  // namespace veltro
