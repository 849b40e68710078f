// A session read from a real journal file as the export writes it, and a subject's sessions as
// the change over time reads them.

#include "analysis/SessionReading.h"

#include <gtest/gtest.h>

#include "journal/JournalTestSupport.h"

namespace veltro {
namespace {

class SessionReading : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_journal.Open((m_dir / "journal.sqlite3").string()));
        SubjectDetails ann;
        ann.code = "S-01";
        ann.birthDate = "1950-03-14";
        ann.sex = Sex::Female;
        ASSERT_NE(m_journal.CreateSubject(ann), 0);
    }

    std::int64_t Session(const std::string& when, std::vector<int> leftTenths,
                         std::vector<int> rightTenths, const char* unit = "kg") {
        const std::int64_t id = m_journal.BeginSession(test::StartedAt(when));
        EXPECT_TRUE(m_journal.SetSessionSubject(id, "S-01"));
        std::int64_t sequence = 0;
        for (const auto& [hand, forces] :
             {std::pair{"left", leftTenths}, std::pair{"right", rightTenths}}) {
            for (const int force : forces) {
                RecordRow row = test::TrialRow(id, ++sequence, force);
                row.hand = hand;
                row.unit = unit;
                EXPECT_TRUE(m_journal.AppendRecord(row));
            }
        }
        return id;
    }

    test::ScratchDir m_dir;
    CJournal m_journal;
};

TEST_F(SessionReading, anExportedSessionCarriesFlagsUnitsSubjectAndHistory) {
    const std::int64_t id = Session("2026-12-12T10:00:00.000Z", {300}, {});
    RecordRow unacknowledged = test::TrialRow(id, 2, 310);
    unacknowledged.acknowledged = false;
    RecordRow again = test::TrialRow(id, 3, 310);
    again.trial = unacknowledged.trial;
    RecordRow statistics = test::StatisticsRow(id, 4);
    statistics.reportText.clear();  // the unit then comes from the last trial
    for (RecordRow* r : {&unacknowledged, &again, &statistics}) {
        ASSERT_TRUE(m_journal.AppendRecord(*r));
    }
    SessionDetails details = m_journal.Session(id)->details;
    details.notes = "tired";
    ASSERT_TRUE(m_journal.UpdateSessionDetails(id, details));

    ExportedSession e;
    ASSERT_TRUE(ReadExportedSession(m_journal, *m_journal.Session(id), e)) << m_journal.LastError();
    ASSERT_EQ(e.records.size(), 4u);
    ASSERT_EQ(e.recordFlags.size(), 4u);
    EXPECT_EQ(e.recordFlags[0], "");
    EXPECT_NE(e.recordFlags[1].find("resent by the device"), std::string::npos);
    EXPECT_NE(e.recordFlags[2].find("second copy"), std::string::npos);
    EXPECT_NE(e.recordFlags[3].find("device statistics differ"), std::string::npos)
        << e.recordFlags[3];
    EXPECT_EQ(e.records[3].unit, "kg");
    ASSERT_TRUE(e.subject);
    EXPECT_EQ(e.subject->details.sex, Sex::Female);
    // The subject's creation, the session's subject and its notes, oldest first.
    std::vector<std::string> fields;
    for (const HistoryRow& h : e.history) {
        fields.push_back(h.field);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"code", "birth_date", "sex", "subject", "notes"}));
}

TEST_F(SessionReading, progressPointsFollowTheSubjectsSessionsInOneUnitUnderTheProtocol) {
    const std::int64_t first = Session("2026-01-10T09:00:00.000Z", {300, 320, 340, 500}, {400});
    const std::int64_t second = Session("2026-02-10T09:00:00.000Z", {}, {882}, "lb");
    const std::vector<ProgressPoint> points =
        SubjectProgressPoints(m_journal, "S-01", GripProtocol::MeanOfThree, ForceUnit::Kg);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].sessionId, first);
    EXPECT_NEAR(*points[0].left, 32.0, 1e-9);
    EXPECT_NEAR(*points[0].right, 40.0, 1e-9);
    EXPECT_EQ(points[1].sessionId, second);
    EXPECT_FALSE(points[1].left);
    EXPECT_NEAR(*points[1].right, 88.2 / kPoundsPerKilogram, 1e-9);
    const std::vector<ProgressPoint> best =
        SubjectProgressPoints(m_journal, "S-01", GripProtocol::Best, ForceUnit::Kg);
    EXPECT_NEAR(*best[0].left, 50.0, 1e-9);
    EXPECT_TRUE(SubjectProgressPoints(m_journal, "", GripProtocol::Best, ForceUnit::Kg).empty());
}

}  // namespace
}  // namespace veltro
