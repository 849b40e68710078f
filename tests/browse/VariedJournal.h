#pragma once
// A journal whose sessions differ in every way the sessions window sorts and filters by, with
// ties in each, written through the journal's own code.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalTestSupport.h"

namespace veltro::test {

class CVariedJournal {
public:
    explicit CVariedJournal(int sessions = 36) {
        EXPECT_TRUE(m_journal.Open(Path())) << m_journal.LastError();
        // Days 10 to 12 of May; every third session shares its start with the one before.
        const char* const subjects[] = {"S-1", "s-10", "X-2", "", "S-1", "Ann, \"B\""};
        const char* const ports[] = {"COM1", "COM2", "COM10"};
        const SessionEnd ends[] = {SessionEnd::Operator, SessionEnd::Watchdog, SessionEnd::HangUp};
        for (int i = 0; i < sessions; ++i) {
            SessionStart start;
            const int place = i - i / 3;
            start.startedAt = "2026-05-" + std::to_string(10 + place / 10) + "T09:0" +
                              std::to_string(place % 10) + ":00.000Z";
            start.comName = ports[i % 3];
            start.devicePath = "/dev/ttyUSB" + std::to_string(i % 2);
            start.simulated = i % 7 == 6;
            const std::int64_t id = m_journal.BeginSession(start);
            EXPECT_NE(id, 0) << m_journal.LastError();
            for (int r = 1; r <= i % 5; ++r) {
                RecordRow row = r % 4 == 0 ? StatisticsRow(id, r) : TrialRow(id, r, 250 + 10 * r);
                row.acknowledged = !(r == i % 5 && i % 4 == 1);
                EXPECT_TRUE(m_journal.AppendRecord(row)) << m_journal.LastError();
            }
            if (i % 5 != 4) {
                EXPECT_TRUE(m_journal.EndSession(id, ends[i % 3], start.startedAt));
            }
            EXPECT_TRUE(m_journal.UpdateSessionDetails(id, {subjects[i % 6], "", "", ""}));
            m_ids.push_back(id);
        }
    }

    std::string Path() const { return (m_dir / "journal.sqlite3").string(); }
    CJournal& Journal() { return m_journal; }
    const std::vector<std::int64_t>& Ids() const { return m_ids; }

private:
    ScratchDir m_dir;
    CJournal m_journal;
    std::vector<std::int64_t> m_ids;
};

}  // namespace veltro::test
