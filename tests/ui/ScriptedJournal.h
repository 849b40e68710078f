#pragma once
// Writes sessions into a real journal file the way a monitor would: frames as the device sends
// them, their decoded fields and report text, acknowledged or not.

#include <ctime>
#include <string>
#include <vector>

#include "devsim/GripGenerator.h"
#include "journal/Journal.h"
#include "protocol/FrameFormat.h"
#include "protocol/PacketDecoder.h"
#include "protocol/RecordFields.h"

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
                       const std::string& device = "/dev/pts/7") {
        SessionStart start;
        start.startedAt = startedAt;
        start.comName = com;
        start.devicePath = device;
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
        RecordRow row = Base(MeasurementFrame(static_cast<std::uint8_t>(t.trial), when, t.hand,
                                              t.unit, static_cast<std::uint16_t>(t.forceTenths)),
                             t.acknowledged);
        // Fields by meaning as the monitor takes them from the frame.
        const MeasurementFields fields = DecodeMeasurementFields(Buffer(row.frame));
        row.kind = RecordKind::Trial;
        row.trial = static_cast<int>(fields.trial);
        row.deviceDate = fields.deviceDate;
        row.deviceTime = fields.deviceTime;
        row.hand = fields.rightHand ? "right" : "left";
        row.unit = fields.kilograms ? "kg" : "lb";
        row.forceTenths = fields.forceTenths;
        m_unitFlag = t.unit != 0 ? 1 : 0;
        row.reportText = FormatMeasurementLine(Buffer(row.frame), m_unitFlag);
        return Append(row);
    }

    RecordRow Statistics(int av, int sd, int cv, bool acknowledged = true) {
        RecordRow row =
            Base(StatisticsFrame(static_cast<std::uint16_t>(av), static_cast<std::uint16_t>(sd),
                                 static_cast<std::uint16_t>(cv)),
                 acknowledged);
        row.kind = RecordKind::Statistics;
        row.averageTenths = av;
        row.sdTenths = sd;
        row.cvTenths = cv;
        row.reportText = FormatStatisticsBlock(Buffer(row.frame), m_unitFlag);
        return Append(row);
    }

    void End(SessionEnd how, const std::string& endedAt) {
        m_journal.EndSession(m_session, how, endedAt);
    }

private:
    RecordRow Base(std::vector<std::uint8_t> frame, bool acknowledged) {
        RecordRow row;
        row.sessionId = m_session;
        row.sequence = ++m_sequence;
        row.code = frame[2];
        row.frame = std::move(frame);
        row.acknowledged = acknowledged;
        return row;
    }
    static FrameBuffer Buffer(const std::vector<std::uint8_t>& frame) {
        FrameBuffer buffer{};
        std::copy(frame.begin(), frame.end() - 1, buffer.begin());
        return buffer;
    }
    RecordRow Append(RecordRow row) {
        m_journal.AppendRecord(row);
        return row;
    }

    CJournal& m_journal;
    std::int64_t m_session = 0;
    std::int64_t m_sequence = 0;
    int m_unitFlag = 0;
};

}  // namespace veltro::test
