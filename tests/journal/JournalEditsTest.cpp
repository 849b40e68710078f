// Subjects and session details: every edit keeps its trace in the history, in the same
// transaction as the edit.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalTestSupport.h"
#include "journal/OsUser.h"

namespace veltro {
namespace {

// SQL on a connection of its own, as another program would run it; SQLite's message or "".
std::string RawSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    std::string result = rc == SQLITE_OK ? "" : (message ? message : "failed");
    sqlite3_free(message);
    sqlite3_close(db);
    return result;
}

int HistoryCount(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM history", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        count = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return count;
}

// Public: the table of edits below reaches in from lambdas.
class JournalEdits : public testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_journal.Open(m_path)) << m_journal.LastError();
        m_session = m_journal.BeginSession(test::StartedAt("2026-12-12T10:00:00.000Z"));
        ASSERT_NE(m_session, 0);
        SubjectDetails ann;
        ann.code = "S-01";
        ann.name = "Ann Example";
        ann.birthDate = "1950-03-14";
        ann.sex = Sex::Female;
        m_subject = m_journal.CreateSubject(ann);
        ASSERT_NE(m_subject, 0) << m_journal.LastError();
        SubjectDetails bo;
        bo.code = "S-02";
        bo.dominantHand = "left";
        m_leftHanded = m_journal.CreateSubject(bo);
        ASSERT_NE(m_leftHanded, 0) << m_journal.LastError();
    }

    SessionDetails Details() { return m_journal.Session(m_session)->details; }
    SubjectDetails Subject(std::int64_t id) { return m_journal.Subject(id)->details; }

    test::ScratchDir m_dir;
    std::string m_path = (m_dir / "journal.sqlite3").string();
    CJournal m_journal;
    std::int64_t m_session = 0;
    std::int64_t m_subject = 0;
    std::int64_t m_leftHanded = 0;
};

TEST_F(JournalEdits, eachEditLeavesExactlyOneHistoryRowWithItsOldAndNewValue) {
    struct Case {
        const char* name;
        std::function<bool(JournalEdits&)> edit;
        HistoryEntity entity;
        bool ofSubject;  // else of the session
        const char* field;
        std::optional<std::string> oldValue;
        std::string newValue;
    };
    const Case cases[] = {
        {"operator",
         [](JournalEdits& t) {
             SessionDetails d = t.Details();
             d.operatorName = "Cy";
             return t.m_journal.UpdateSessionDetails(t.m_session, d);
         },
         HistoryEntity::Session, false, "operator", "", "Cy"},
        {"notes",
         [](JournalEdits& t) {
             SessionDetails d = t.Details();
             d.notes = "after lunch";
             return t.m_journal.UpdateSessionDetails(t.m_session, d);
         },
         HistoryEntity::Session, false, "notes", "", "after lunch"},
        {"session's hand",
         [](JournalEdits& t) {
             SessionDetails d = t.Details();
             d.dominantHand = "right";
             return t.m_journal.UpdateSessionDetails(t.m_session, d);
         },
         HistoryEntity::Session, false, "dominant_hand", "", "right"},
        {"subject by details, subject without a hand",
         [](JournalEdits& t) {
             SessionDetails d = t.Details();
             d.subjectId = "S-01";
             return t.m_journal.UpdateSessionDetails(t.m_session, d);
         },
         HistoryEntity::Session, false, "subject", "", "S-01"},
        {"subject by code",
         [](JournalEdits& t) { return t.m_journal.SetSessionSubject(t.m_session, "S-01"); },
         HistoryEntity::Session, false, "subject", "", "S-01"},
        {"protocol",
         [](JournalEdits& t) { return t.m_journal.SetSessionProtocol(t.m_session, "best"); },
         HistoryEntity::Session, false, "protocol", "", "best"},
        {"subject's name",
         [](JournalEdits& t) {
             SubjectDetails d = t.Subject(t.m_subject);
             d.name = "Ann Other";
             return t.m_journal.UpdateSubject(t.m_subject, d);
         },
         HistoryEntity::Subject, true, "name", "Ann Example", "Ann Other"},
        {"subject's sex",
         [](JournalEdits& t) {
             SubjectDetails d = t.Subject(t.m_subject);
             d.sex = Sex::NotRecorded;
             return t.m_journal.UpdateSubject(t.m_subject, d);
         },
         HistoryEntity::Subject, true, "sex", "female", ""},
        {"subject's birth year",
         [](JournalEdits& t) {
             SubjectDetails d = t.Subject(t.m_subject);
             d.birthDate = "1950";
             return t.m_journal.UpdateSubject(t.m_subject, d);
         },
         HistoryEntity::Subject, true, "birth_date", "1950-03-14", "1950"},
        {"subject's code",
         [](JournalEdits& t) {
             SubjectDetails d = t.Subject(t.m_subject);
             d.code = "S-01a";
             return t.m_journal.UpdateSubject(t.m_subject, d);
         },
         HistoryEntity::Subject, true, "code", "S-01", "S-01a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = HistoryCount(m_path);
        const std::int64_t id = c.ofSubject ? m_subject : m_session;
        const std::size_t rowsBefore = m_journal.History(c.entity, id).size();
        ASSERT_TRUE(c.edit(*this)) << m_journal.LastError();
        EXPECT_EQ(HistoryCount(m_path), before + 1);
        const std::vector<HistoryRow> rows = m_journal.History(c.entity, id);
        ASSERT_EQ(rows.size(), rowsBefore + 1);
        const HistoryRow& row = rows.back();
        EXPECT_EQ(row.field, c.field);
        EXPECT_EQ(row.oldValue, c.oldValue);
        EXPECT_EQ(row.newValue, c.newValue);
        EXPECT_EQ(row.user, OsUserName());
        EXPECT_EQ(row.at.size(), 24u) << row.at;
        EXPECT_EQ(row.at.back(), 'Z') << row.at;
        // Undo by hand for the next case, which the history also keeps.
        if (std::string_view(c.field) == "subject") {
            ASSERT_TRUE(m_journal.SetSessionSubject(m_session, ""));
        }
    }
}

TEST_F(JournalEdits, anEditThatChangesNothingWritesNothing) {
    const int before = HistoryCount(m_path);
    EXPECT_TRUE(m_journal.UpdateSessionDetails(m_session, Details()));
    EXPECT_TRUE(m_journal.UpdateSubject(m_subject, Subject(m_subject)));
    EXPECT_TRUE(m_journal.SetSessionSubject(m_session, ""));
    EXPECT_EQ(HistoryCount(m_path), before);
}

TEST_F(JournalEdits, aSessionTakesItsSubjectsHandAndKeepsItWhenTheSubjectChangesLater) {
    ASSERT_TRUE(m_journal.SetSessionSubject(m_session, "S-02"));
    EXPECT_EQ(Details().dominantHand, "left");
    const std::vector<HistoryRow> rows = m_journal.History(HistoryEntity::Session, m_session);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].field, "dominant_hand");
    EXPECT_EQ(rows[1].newValue, "left");

    SubjectDetails bo = Subject(m_leftHanded);
    bo.dominantHand = "right";
    ASSERT_TRUE(m_journal.UpdateSubject(m_leftHanded, bo));
    EXPECT_EQ(Details().dominantHand, "left");

    // An operator who sets the hand and the subject at once keeps the hand set.
    const std::int64_t other = m_journal.BeginSession(test::StartedAt("2026-12-13T10:00:00.000Z"));
    SessionDetails d;
    d.subjectId = "S-02";
    d.dominantHand = "left";
    ASSERT_TRUE(m_journal.UpdateSessionDetails(other, d));
    EXPECT_EQ(m_journal.Session(other)->details.dominantHand, "left");
}

TEST_F(JournalEdits, aNewCodeOnASessionMakesASubjectWithItsOwnHistory) {
    SessionDetails d = Details();
    d.subjectId = "S-77";
    ASSERT_TRUE(m_journal.UpdateSessionDetails(m_session, d)) << m_journal.LastError();
    const std::optional<SubjectRow> made = m_journal.SubjectByCode("S-77");
    ASSERT_TRUE(made);
    EXPECT_EQ(m_journal.Session(m_session)->subjectRef, made->id);
    EXPECT_EQ(made->sessionCount, 1);
    const std::vector<HistoryRow> rows = m_journal.History(HistoryEntity::Subject, made->id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].field, "code");
    EXPECT_EQ(rows[0].oldValue, std::nullopt);

    // Renamed, the subject's sessions are found under its new code.
    SubjectDetails renamed = made->details;
    renamed.code = "S-78";
    ASSERT_TRUE(m_journal.UpdateSubject(made->id, renamed));
    SessionFilter filter;
    filter.subjectId = "S-78";
    ASSERT_EQ(m_journal.ListSessions(filter).size(), 1u);
    EXPECT_EQ(m_journal.Session(m_session)->details.subjectId, "S-78");
}

TEST_F(JournalEdits, refusedEditsSayWhyAndLeaveEverythingAsItWas) {
    const int before = HistoryCount(m_path);
    const SubjectDetails ann = Subject(m_subject);
    struct {
        const char* name;
        SubjectDetails details;
        const char* reason;
    } const cases[] = {
        {"code in use",
         [&] {
             auto d = ann;
             d.code = "S-02";
             return d;
         }(),
         "already"},
        {"no code",
         [&] {
             auto d = ann;
             d.code = " ";
             return d;
         }(),
         "needs a code"},
        {"impossible day",
         [&] {
             auto d = ann;
             d.birthDate = "1950-02-30";
             return d;
         }(),
         "1950-03-14"},
        {"two-digit year",
         [&] {
             auto d = ann;
             d.birthDate = "50";
             return d;
         }(),
         "1950"},
        {"before 1900",
         [&] {
             auto d = ann;
             d.birthDate = "1850";
             return d;
         }(),
         "before 1900"},
        {"hand",
         [&] {
             auto d = ann;
             d.dominantHand = "both";
             return d;
         }(),
         "left, right"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(m_journal.UpdateSubject(m_subject, c.details));
        EXPECT_NE(m_journal.LastError().find(c.reason), std::string::npos) << m_journal.LastError();
        EXPECT_EQ(Subject(m_subject), ann);
    }
    SubjectDetails twin;
    twin.code = "S-01";
    EXPECT_EQ(m_journal.CreateSubject(twin), 0);
    EXPECT_NE(m_journal.LastError().find("already"), std::string::npos);
    EXPECT_FALSE(m_journal.SetSessionProtocol(m_session, "median"));
    EXPECT_FALSE(m_journal.UpdateSubject(999, ann));
    EXPECT_NE(m_journal.LastError().find("no subject 999"), std::string::npos);
    EXPECT_EQ(HistoryCount(m_path), before);
}

TEST_F(JournalEdits, anEditWhoseHistoryRowCannotBeWrittenIsNotMade) {
    // Another program's trigger makes the history refuse notes; the edit must go with it.
    ASSERT_EQ(RawSql(m_path,
                     "CREATE TRIGGER refuse_notes BEFORE INSERT ON history WHEN NEW.field = "
                     "'notes' BEGIN SELECT RAISE(ABORT, 'history refused'); END"),
              "");
    SessionDetails d = Details();
    d.operatorName = "Cy";
    d.notes = "lost?";
    EXPECT_FALSE(m_journal.UpdateSessionDetails(m_session, d));
    EXPECT_NE(m_journal.LastError().find("edit history"), std::string::npos)
        << m_journal.LastError();
    EXPECT_EQ(Details().operatorName, "");
    EXPECT_EQ(Details().notes, "");
    EXPECT_TRUE(m_journal.History(HistoryEntity::Session, m_session).empty());
}

TEST_F(JournalEdits, historyRowsCanBeNeitherChangedNorDeletedEvenFromOutside) {
    const int before = HistoryCount(m_path);
    ASSERT_GT(before, 0);
    EXPECT_NE(RawSql(m_path, "UPDATE history SET new_value = 'forged'").find("never changed"),
              std::string::npos);
    EXPECT_NE(RawSql(m_path, "DELETE FROM history").find("never deleted"), std::string::npos);
    EXPECT_NE(RawSql(m_path, "DELETE FROM subjects").find("never deleted"), std::string::npos);
    EXPECT_EQ(HistoryCount(m_path), before);
    EXPECT_EQ(m_journal.History(HistoryEntity::Subject, m_subject)[1].newValue, "Ann Example");
}

TEST_F(JournalEdits, subjectsAreFoundByCodeOrNameInAnyCase) {
    const struct {
        const char* search;
        std::vector<std::string> codes;
    } cases[] = {
        {"", {"S-01", "S-02"}}, {"s-0", {"S-01", "S-02"}}, {"02", {"S-02"}}, {"ann ex", {"S-01"}},
        {"nobody", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> codes;
        for (const SubjectRow& s : m_journal.ListSubjects(c.search)) {
            codes.push_back(s.details.code);
        }
        EXPECT_EQ(codes, c.codes) << c.search;
    }
}

TEST_F(JournalEdits, aReadOnlyJournalRefusesEditsWithAReason) {
    CJournal reader;
    ASSERT_TRUE(reader.Open(m_path, CJournal::Mode::ReadOnly));
    SubjectDetails d;
    d.code = "S-09";
    EXPECT_EQ(reader.CreateSubject(d), 0);
    EXPECT_NE(reader.LastError().find("not open for writing"), std::string::npos);
    EXPECT_FALSE(reader.SetSessionSubject(m_session, "S-01"));
    EXPECT_FALSE(reader.ImportNormTable(NormTable{}));
}

TEST_F(JournalEdits, importingANormTableIsKeptInTheHistoryAndTheNewestIsInUse) {
    NormTable first;
    first.source = "Test table A";
    first.fileName = "a.csv";
    first.rows = {{2, Sex::Female, 20, 29, NormHand::Either, 31.5, 5.25}};
    NormTable second = first;
    second.source = "Test table B";
    second.rows.push_back({3, Sex::Male, 20, 29, NormHand::Right, 47.0, 8.0});

    EXPECT_FALSE(m_journal.CurrentNormTable());
    const std::int64_t a = m_journal.ImportNormTable(first);
    ASSERT_NE(a, 0) << m_journal.LastError();
    const std::int64_t b = m_journal.ImportNormTable(second);
    ASSERT_NE(b, 0) << m_journal.LastError();

    const std::optional<NormTable> used = m_journal.CurrentNormTable();
    ASSERT_TRUE(used);
    EXPECT_EQ(used->source, "Test table B");
    EXPECT_EQ(used->rows, second.rows);
    EXPECT_EQ(used->importedBy, OsUserName());
    const std::vector<HistoryRow> rows = m_journal.History(HistoryEntity::NormTable, b);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].oldValue, "Test table A");
    EXPECT_EQ(rows[0].newValue, "Test table B (2 rows from a.csv)");

    NormTable overlapping = second;
    overlapping.rows.push_back({4, Sex::Male, 25, 34, NormHand::Right, 45.0, 8.0});
    EXPECT_EQ(m_journal.ImportNormTable(overlapping), 0);
    EXPECT_NE(m_journal.LastError().find("line 4: ages 25 to 34 overlap those of line 3"),
              std::string::npos)
        << m_journal.LastError();
    EXPECT_EQ(m_journal.CurrentNormTable()->id, b);
}

}  // namespace
}  // namespace veltro
