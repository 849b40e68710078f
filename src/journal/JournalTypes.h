#pragma once
// Rows of the session journal as the monitor, the sessions window and the export command see
// them. Times are UTC ISO 8601 text ("2026-12-12T18:32:34.123Z"); values from the device are
// kept in tenths, exactly as they came.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

// How a session ended. Stored as its text, which the export shows.
enum class SessionEnd {
    Operator,         // Disconnect pressed
    Watchdog,         // keep-alives stopped
    HangUp,           // the device or its adapter went away
    ProgramExit,      // the program closed while connected
    FoundUnfinished,  // left open by a crash, closed at the next start-up
};

std::string_view SessionEndText(SessionEnd how);
std::optional<SessionEnd> SessionEndFromText(std::string_view text);

// What is known when a session begins (at a successful connect).
struct SessionStart {
    std::string startedAt;       // empty: now
    std::string comName;         // "COM3"
    std::string devicePath;      // "/dev/ttyUSB0"
    std::string deviceById;      // "/dev/serial/by-id/usb-..."; empty when there is none
    std::string programVersion;  // empty: this build's version
    std::string host;            // empty: this machine's host name
    bool simulated = false;      // the device is a simulator: no subject's measurements
};

// Counts of what a session saw besides its records.
struct SessionCounters {
    std::int64_t keepAlives = 0;
    std::int64_t checksumRejects = 0;
    std::int64_t shortRecords = 0;  // accepted records whose LEN is below their layout
    std::int64_t overflowedFrames = 0;

    bool operator==(const SessionCounters&) const = default;
};

// What the operator may fill in or change after the fact.
struct SessionDetails {
    std::string subjectId;
    std::string operatorName;
    std::string dominantHand;  // "left", "right" or empty
    std::string notes;

    bool operator==(const SessionDetails&) const = default;
};

struct SessionRow {
    std::int64_t id = 0;
    std::string startedAt;
    std::string endedAt;              // empty while the session runs
    std::optional<SessionEnd> ended;  // empty while the session runs
    std::string comName;
    std::string devicePath;
    std::string deviceById;
    std::string programVersion;
    std::string host;
    SessionDetails details;
    SessionCounters counters;
    std::int64_t trialCount = 0;       // measurement records
    std::int64_t statisticsCount = 0;  // statistics records
    bool simulated = false;            // recorded from a simulated device

    bool operator==(const SessionRow&) const = default;
};

enum class RecordKind { Trial, Statistics };

std::string_view RecordKindText(RecordKind kind);  // "trial", "statistics"

// One accepted record. The decoded fields of the other kind stay empty.
struct RecordRow {
    std::int64_t id = 0;  // set by the journal
    std::int64_t sessionId = 0;
    std::int64_t sequence = 0;        // 1, 2, ... within the session
    std::string receivedAt;           // with milliseconds; empty: now
    std::uint8_t code = 0;            // 0x27 measurement, 0x28 statistics
    std::vector<std::uint8_t> frame;  // the frame's bytes as received, start to end byte
    RecordKind kind = RecordKind::Trial;

    // Measurement record.
    std::optional<int> trial;
    std::optional<std::string>
        deviceDate;  // "2026-11-05" (year, month, day as the device sent them)
    std::optional<std::string> deviceTime;  // "09:41"
    std::optional<std::string> hand;        // "left" or "right"
    std::optional<std::string> unit;        // "kg" or "lb"
    std::optional<int> forceTenths;

    // Statistics record.
    std::optional<int> averageTenths;
    std::optional<int> sdTenths;
    std::optional<int> cvTenths;

    std::u16string reportText;  // exactly as appended to the log
    bool acknowledged = false;

    bool operator==(const RecordRow&) const = default;
};

// Which sessions ListSessions returns; empty fields match everything.
struct SessionFilter {
    std::string subjectId;   // exact match
    std::string since;       // started at or after this UTC date or time ("2026-12-01")
    std::string until;       // started before this UTC time; a bare date includes that whole day
    std::int64_t limit = 0;  // 0: all; otherwise the newest this many
    bool includeSimulated = true;  // false: only sessions of real devices
};

}  // namespace veltro
