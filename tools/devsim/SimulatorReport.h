#pragma once
// What the simulated device sent and which records the monitor acknowledged.

#include <cstdint>
#include <string>
#include <vector>

namespace veltro {

enum class SentRecordKind { Measurement, Statistics };

struct SentRecord {
    SentRecordKind kind = SentRecordKind::Measurement;
    std::vector<std::uint8_t> frame;  // as written, end byte included
    bool checksumValid = true;        // false when corrupted on purpose
    int writes = 0;                   // more than 1 when resent
    int acks = 0;
};

struct SimulatorReport {
    std::vector<SentRecord> records;
    unsigned keepAlivesSent = 0;
    unsigned noiseBytesSent = 0;
    unsigned acksReceived = 0;
    unsigned unexpectedBytesReceived = 0;  // anything on the line that is not an acknowledgement
    unsigned writesDropped = 0;            // the line was full: nobody reads it
    unsigned monitorPurges = 0;            // flushes of the monitor's end (pseudo-terminal only)
    bool hungUp = false;

    unsigned RecordsWithValidChecksum() const;
    // The lines printed at the end of a run; "summary: ..." first, then one line a record.
    std::string Text() const;
};

}  // namespace veltro
