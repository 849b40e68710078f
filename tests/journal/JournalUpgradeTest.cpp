// A journal written by the build before subjects had a table, opened by this one.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalTestSupport.h"
#include "journal/SessionExport.h"

namespace veltro {
namespace {

const std::filesystem::path kFixtures = VELTRO_JOURNAL_FIXTURES;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The CSV's records, each cut to its first columns.
test::Table FirstColumns(const std::string& csv, std::size_t columns) {
    test::Table table = test::ParseCsv(csv);
    for (auto& row : table) {
        row.resize(std::min(row.size(), columns));
    }
    return table;
}

class JournalUpgrade : public testing::Test {
protected:
    void SetUp() override { std::filesystem::copy_file(kFixtures / "journal-v2.sqlite3", m_path); }

    test::ScratchDir m_dir;
    std::filesystem::path m_path = m_dir / "journal.sqlite3";
};

TEST_F(JournalUpgrade, everySessionKeepsItsSubjectAndHandAndTheCodesBecomeSubjects) {
    CJournal journal;
    ASSERT_TRUE(journal.Open(m_path.string())) << journal.LastError();
    EXPECT_EQ(journal.FoundUnfinishedCount(), 0);

    const std::vector<SessionRow> sessions = journal.ListSessions();
    ASSERT_EQ(sessions.size(), 4u);
    const struct {
        const char* code;
        const char* hand;
        const char* notes;
    } expected[] = {
        {"S-01", "right", "first visit, after surgery"},
        {"S-01", "left", ""},
        {"S-02", "", "Zweiter Besuch \xe2\x80\x94 \xc3\xb6\nline two"},
        {"", "", ""},
    };
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        SCOPED_TRACE(i);
        const SessionRow& s = sessions[i];
        EXPECT_EQ(s.details.subjectId, expected[i].code);
        EXPECT_EQ(s.details.dominantHand, expected[i].hand);
        EXPECT_EQ(s.details.notes, expected[i].notes);
        if (*expected[i].code) {
            const std::optional<SubjectRow> subject = journal.Subject(s.subjectRef);
            ASSERT_TRUE(subject) << journal.LastError();
            EXPECT_EQ(subject->details.code, expected[i].code);
        } else {
            EXPECT_EQ(s.subjectRef, 0);
        }
    }

    // The subject takes the hand of its latest session that had one.
    const std::vector<SubjectRow> subjects = journal.ListSubjects();
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_EQ(subjects[0].details.code, "S-01");
    EXPECT_EQ(subjects[0].details.dominantHand, "left");
    EXPECT_EQ(subjects[0].details.sex, Sex::NotRecorded);
    EXPECT_EQ(subjects[0].sessionCount, 2);
    EXPECT_EQ(subjects[1].details.code, "S-02");
    EXPECT_EQ(subjects[1].details.dominantHand, "");

    // Where the subjects came from is in their history.
    const std::vector<HistoryRow> history = journal.History(HistoryEntity::Subject, subjects[0].id);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].field, "code");
    EXPECT_EQ(history[0].oldValue, std::nullopt);
    EXPECT_EQ(history[0].newValue, "S-01");
    EXPECT_EQ(history[1].field, "dominant_hand");
    EXPECT_EQ(history[1].newValue, "left");
}

TEST_F(JournalUpgrade, theUpgradedFileExportsEveryCellTheOldBuildExported) {
    CJournal journal;
    ASSERT_TRUE(journal.Open(m_path.string())) << journal.LastError();
    std::vector<ExportedSession> sessions;
    for (SessionRow& s : journal.ListSessions()) {
        std::vector<RecordRow> records = journal.Records(s.id);
        sessions.push_back({std::move(s), std::move(records)});
    }
    std::ostringstream now;
    WriteExport(now, ExportFormat::Csv, sessions);

    const std::string before = ReadFile(kFixtures / "journal-v2-export.csv");
    ASSERT_FALSE(before.empty());
    const std::size_t oldColumns = 14;
    const test::Table expected = FirstColumns(before, oldColumns);
    EXPECT_EQ(FirstColumns(now.str(), oldColumns), expected);
    EXPECT_EQ(expected.size(), 1 + 7 + 2 + 7 + 2 + 7 + 2 + 3 + 1);
}

TEST_F(JournalUpgrade, readOnlyTheFileIsLeftAsItWasAndItsCodesListedAsSubjects) {
    const std::string bytes = ReadFile(m_path);
    CJournal journal;
    ASSERT_TRUE(journal.Open(m_path.string(), CJournal::Mode::ReadOnly)) << journal.LastError();
    const std::vector<SubjectRow> subjects = journal.ListSubjects();
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_EQ(subjects[0].details.code, "S-01");
    EXPECT_EQ(subjects[0].details.dominantHand, "left");  // as the upgrade will make it
    EXPECT_EQ(subjects[0].sessionCount, 2);
    EXPECT_EQ(journal.ListSessions()[2].details.subjectId, "S-02");
    EXPECT_TRUE(journal.History(HistoryEntity::Session, 1).empty());
    EXPECT_FALSE(journal.CurrentNormTable());
    EXPECT_TRUE(journal.LastError().empty()) << journal.LastError();
    journal.Close();
    EXPECT_EQ(ReadFile(m_path), bytes);
}

}  // namespace
}  // namespace veltro
