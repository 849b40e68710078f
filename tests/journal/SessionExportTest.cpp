#include "journal/SessionExport.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalTestSupport.h"

namespace veltro {
namespace {

using Table = std::vector<std::vector<std::string>>;

// RFC 4180, strictly: CRLF between records, quotes only around a whole field.
Table ParseCsv(const std::string& text) {
    Table rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            ++i;
        } else {
            EXPECT_NE(c, '\n') << "bare line feed at " << i;
            field += c;
        }
    }
    EXPECT_TRUE(field.empty() && row.empty()) << "last line without CRLF";
    return rows;
}

std::optional<int> Tenths(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto point = text.find('.');
    EXPECT_EQ(point, text.size() - 2) << text;
    return std::stoi(text.substr(0, point)) * 10 + (text.back() - '0');
}

std::optional<std::string> Optional(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// A grouping, comma-decimal locale, as a German desktop would give a stream.
struct GermanNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// A session as the monitor would journal it, exported, and the CSV read back equal to the
// records.
TEST(SessionExport, csvOfAJournalledSessionParsesBackToItsRecords) {
    test::ScratchDir dir;
    CJournal journal;
    ASSERT_TRUE(journal.Open((dir / "journal.sqlite3").string()));
    const auto id = journal.BeginSession(test::StartedAt("2026-12-12T10:00:00.000Z"));
    ASSERT_TRUE(journal.UpdateSessionDetails(id, {"S-1, \"Ann\"\nward 3", "", "", ""}));
    const int forces[] = {325, 5, 0, 65535, 1234};
    std::int64_t seq = 0;
    for (int force : forces) {
        RecordRow row = test::TrialRow(id, ++seq, force);
        row.hand = seq % 2 ? "right" : "left";
        row.unit = seq % 2 ? "kg" : "lb";
        ASSERT_TRUE(journal.AppendRecord(row));
    }
    RecordRow statistics = test::StatisticsRow(id, ++seq);
    statistics.averageTenths = 99;
    statistics.sdTenths = 0;
    statistics.cvTenths = 65535;
    ASSERT_TRUE(journal.AppendRecord(statistics));

    const auto session = journal.Session(id);
    const auto records = journal.Records(id);
    std::ostringstream out;
    out.imbue(std::locale(std::locale::classic(), new GermanNumbers));
    WriteExport(out, ExportFormat::Csv, {{*session, records}});

    const Table table = ParseCsv(out.str());
    ASSERT_EQ(table.size(), records.size() + 1);
    EXPECT_EQ(table[0], ExportColumns());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& cells = table[i + 1];
        const auto& record = records[i];
        ASSERT_EQ(cells.size(), ExportColumns().size());
        EXPECT_EQ(std::stoll(cells[0]), id);
        EXPECT_EQ(cells[1], "S-1, \"Ann\"\nward 3");
        EXPECT_EQ(std::stoll(cells[2]), record.sequence);
        EXPECT_EQ(cells[3], record.receivedAt);
        EXPECT_EQ(cells[4], RecordKindText(record.kind));
        EXPECT_EQ(cells[5].empty() ? std::nullopt : std::optional<int>(std::stoi(cells[5])),
                  record.trial);
        EXPECT_EQ(Optional(cells[6]), record.deviceDate);
        EXPECT_EQ(Optional(cells[7]), record.deviceTime);
        EXPECT_EQ(Optional(cells[8]), record.hand);
        EXPECT_EQ(Optional(cells[9]), record.unit);
        EXPECT_EQ(Tenths(cells[10]), record.forceTenths);
        EXPECT_EQ(Tenths(cells[11]), record.averageTenths);
        EXPECT_EQ(Tenths(cells[12]), record.sdTenths);
        EXPECT_EQ(Tenths(cells[13]), record.cvTenths);
    }
}

TEST(SessionExport, tenthsPrintWithOneDecimalAndAPoint) {
    const std::pair<long long, const char*> cases[] = {
        {0, "0.0"}, {5, "0.5"}, {325, "32.5"}, {65535, "6553.5"}, {-5, "-0.5"}, {-120, "-12.0"}};
    for (const auto& [tenths, text] : cases) {
        EXPECT_EQ(TenthsText(tenths), text);
    }
}

TEST(SessionExport, tsvEscapesWhatATabSeparatedFieldCannotHold) {
    SessionRow session;
    session.id = 3;
    session.details.subjectId = "a\tb\nc\\d";
    RecordRow record = test::TrialRow(3, 1, 325);
    std::ostringstream out;
    WriteExport(out, ExportFormat::Tsv, {{session, {record}}});
    std::istringstream lines(out.str());
    std::string header;
    std::string line;
    std::getline(lines, header);
    std::getline(lines, line);
    EXPECT_EQ(header.find(','), std::string::npos);
    EXPECT_EQ(line,
              "3\ta\\tb\\nc\\\\d\t1\t2026-12-12T10:00:01.125Z\ttrial\t1\t2026-11-05\t09:41\tright\t"
              "kg\t32.5\t\t\t");
    EXPECT_FALSE(std::getline(lines, line));
}

// A spreadsheet runs a cell that begins with =, +, -, @, a tab or a carriage return; a plain
// number in a number column is a number and must stay one.
TEST(SessionExport, fieldsThatASpreadsheetWouldRunGoOutAsText) {
    struct Case {
        const char* cell;
        bool number;  // in a number column
        const char* csv;
        const char* tsv;
    };
    const Case cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", false, "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"",
         "'=HYPERLINK(\"http://x\",\"y\")"},
        {"=1+1", false, "'=1+1", "'=1+1"},
        {"+1", false, "'+1", "'+1"},
        {"-2+3", false, "'-2+3", "'-2+3"},
        {"@SUM(A1:A9)", false, "'@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\t=1", false, "'\t=1", "'\\t=1"},
        {"\r=1", false, "\"'\r=1\"", "'\\r=1"},
        {"-3.5", false, "'-3.5", "'-3.5"},  // typed as a subject, it is text
        {"a=1, b", false, "\"a=1, b\"", "a=1, b"},
        {"S-17", false, "S-17", "S-17"},
        {"", false, "", ""},
        {"-3.5", true, "-3.5", "-3.5"},
        {"-12", true, "-12", "-12"},
        {"32.5", true, "32.5", "32.5"},
        // Not a number after all: text, whatever the column.
        {"-3.", true, "'-3.", "'-3."},
        {"-.5", true, "'-.5", "'-.5"},
        {"-", true, "'-", "'-"},
        {"-1-1", true, "'-1-1", "'-1-1"},
        {"=1", true, "'=1", "'=1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DelimitedField(ExportFormat::Csv, c.cell, c.number), c.csv) << c.cell;
        EXPECT_EQ(DelimitedField(ExportFormat::Tsv, c.cell, c.number), c.tsv) << c.cell;
    }
}

// The subject and the device's texts go through the same fields as every cell; JSON is read by
// programs, not spreadsheets, and keeps them as typed.
TEST(SessionExport, aFormulaSubjectIsTextInCsvAndTsvAndAsTypedInJson) {
    SessionRow session;
    session.id = 3;
    session.details.subjectId = "=HYPERLINK(\"http://x\",\"y\")";
    RecordRow record = test::TrialRow(3, 1, -35);
    record.hand = "@right";
    const auto dataRow = [&](ExportFormat format) {
        std::ostringstream out;
        WriteExport(out, format, {{session, {record}}});
        const std::string text = out.str();
        return text.substr(text.find('\n') + 1);
    };
    EXPECT_EQ(dataRow(ExportFormat::Csv),
              "3,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",1,2026-12-12T10:00:01.125Z,trial,1,"
              "2026-11-05,09:41,'@right,kg,-3.5,,,\r\n");
    EXPECT_EQ(dataRow(ExportFormat::Tsv),
              "3\t'=HYPERLINK(\"http://x\",\"y\")\t1\t2026-12-12T10:00:01.125Z\ttrial\t1\t"
              "2026-11-05\t09:41\t'@right\tkg\t-3.5\t\t\t\n");
    std::ostringstream json;
    WriteExport(json, ExportFormat::Json, {{session, {record}}});
    for (const char* part : {"\"subject\": \"=HYPERLINK(\\\"http://x\\\",\\\"y\\\")\"",
                             "\"hand\": \"@right\"", "\"force\": -3.5"}) {
        EXPECT_NE(json.str().find(part), std::string::npos) << part << "\nin\n" << json.str();
    }
}

TEST(SessionExport, jsonCarriesSessionsRecordsAndNullsForMissingFields) {
    SessionRow session;
    session.id = 4;
    session.startedAt = "2026-12-12T10:00:00.000Z";
    session.details.subjectId = "say \"hi\"\n";
    session.counters.keepAlives = 1234567;
    RecordRow statistics = test::StatisticsRow(4, 2);
    std::ostringstream out;
    out.imbue(std::locale(std::locale::classic(), new GermanNumbers));
    WriteExport(out, ExportFormat::Json, {{session, {statistics}}, {test::SessionWithId(5), {}}});
    const std::string json = out.str();
    for (const char* part : {
             R"("session": 4, "started_at": "2026-12-12T10:00:00.000Z", "ended_at": null)",
             R"("subject": "say \"hi\"\n")",
             R"("keep_alives": 1234567)",
             R"("kind": "statistics", "trial": null)",
             R"("force": null, "av": 25.6, "sd": 1.2, "cv": 4.7)",
             R"("frame": "f107280100000c002f0df4")",
             R"("report_text": "AV\t25.6\t[kg]\r\nSD\t  1.2\t[kg]\r\nCV\t  4.7\t[%]\r\n\r\n")",
             R"("session": 5)",
             R"("records": []})",
         }) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\nin\n" << json;
    }
}

TEST(SessionExport, sessionTableShowsOneAlignedLinePerSession) {
    SessionRow done;
    done.id = 1;
    done.startedAt = "2026-12-12T10:00:00.000Z";
    done.endedAt = "2026-12-12T10:30:05.000Z";
    done.ended = SessionEnd::Watchdog;
    done.comName = "COM3";
    done.details.subjectId = "S-1";
    done.trialCount = 12;
    done.statisticsCount = 4;
    SessionRow running;
    running.id = 12;
    running.startedAt = "2026-12-12T11:00:00.000Z";
    running.comName = "COM10";
    running.simulated = true;
    std::ostringstream out;
    WriteSessionTable(out, {done, running});
    EXPECT_EQ(out.str(),
              "SESSION  STARTED (UTC)        ENDED (UTC)          HOW       PORT   SUBJECT  "
              "TRIALS  STATS  DEVICE\n"
              "1        2026-12-12 10:00:00  2026-12-12 10:30:05  watchdog  COM3   S-1      "
              "12      4      real\n"
              "12       2026-12-12 11:00:00  running              -         COM10  -        "
              "0       0      simulated\n");
}

}  // namespace
}  // namespace veltro
