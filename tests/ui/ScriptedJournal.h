#pragma once
// Writes sessions into a real journal file the way a monitor would: frames as the device sends
// them, made into rows as the connection makes them, acknowledged or not. Sessions get the
// start and end times a script gives.

#include <ctime>
#include <string>
#include <vector>

#include "connection/SessionJournal.h"
#include "devsim/GripGenerator.h"
#include "journal/Journal.h"
#include "protocol/FrameFormat.h"
#include "protocol/PacketDecoder.h"

namespace veltro::test {

struct ScriptedTrial {
    int trial;
    int hand;  // 0 left, 1 right
    int unit;  // 1 kg, 0 lb
    int forceTenths;
    int day = 11;
    int month = 5;
    int year = 2026;
    bool acknowledged = true;
};

class CScriptedJournal {
public:
    explicit CScriptedJournal(CJournal& journal) : m_journal(journal) {}

    std::int64_t Begin(const std::string& startedAt, const std::string& com = "COM1",
                       const std::string& device = "/dev/pts/7", bool simulated = false) {
        SessionStart start;
        start.startedAt = startedAt;
        start.comName = com;
        start.devicePath = device;
        start.simulated = simulated;
        m_session = m_journal.BeginSession(start);
        m_sequence = 0;
        return m_session;
    }

    RecordRow Trial(const ScriptedTrial& t) {
        std::tm when{};
        when.tm_year = t.year - 1900;
        when.tm_mon = t.month - 1;
        when.tm_mday = t.day;
        when.tm_hour = 9;
        when.tm_min = 41;
        const FrameBuffer frame =
            Buffer(MeasurementFrame(static_cast<std::uint8_t>(t.trial), when, t.hand, t.unit,
                                    static_cast<std::uint16_t>(t.forceTenths)));
        return Append(frame, FormatMeasurementLine(frame, m_unitFlag), t.acknowledged);
    }

    RecordRow Statistics(int av, int sd, int cv, bool acknowledged = true) {
        const FrameBuffer frame =
            Buffer(StatisticsFrame(static_cast<std::uint16_t>(av), static_cast<std::uint16_t>(sd),
                                   static_cast<std::uint16_t>(cv)));
        return Append(frame, FormatStatisticsBlock(frame, m_unitFlag), acknowledged);
    }

    void End(SessionEnd how, const std::string& endedAt) {
        m_journal.EndSession(m_session, how, endedAt);
    }

private:
    static FrameBuffer Buffer(const std::vector<std::uint8_t>& frame) {
        FrameBuffer buffer{};
        std::copy(frame.begin(), frame.end() - 1, buffer.begin());
        return buffer;
    }
    RecordRow Append(const FrameBuffer& frame, const std::u16string& text, bool acknowledged) {
        RecordRow row = JournalRow(frame, text, acknowledged);
        row.sessionId = m_session;
        row.sequence = ++m_sequence;
        m_journal.AppendRecord(row);
        return row;
    }

    CJournal& m_journal;
    std::int64_t m_session = 0;
    std::int64_t m_sequence = 0;
    int m_unitFlag = 0;  // carried from trial to statistics, as the view carries it
};

}  // namespace veltro::test
