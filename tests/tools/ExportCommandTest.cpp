#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "export/ExportArgs.h"
#include "export/ExportCommand.h"
#include "journal/Journal.h"
#include "journal/JournalTestSupport.h"

namespace veltro {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> Argv(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{"veltro-export"};
    argv.insert(argv.end(), args);
    return argv;
}

// The command line as main gets it, program name first; the reason in error when refused.
bool ParseExportArgs(const std::vector<std::string>& argv, ExportArgs& args, std::string& error) {
    COptionTable table = ExportOptionTable(args);
    const auto outcome = table.Parse(std::vector<std::string>(argv.begin() + 1, argv.end()));
    error = table.Error();
    return outcome == COptionTable::Outcome::Run;
}

TEST(ExportArgs, goodCommandLinesAreUnderstood) {
    ExportArgs args;
    std::string error;
    ASSERT_TRUE(ParseExportArgs(Argv({"--session", "3", "-s", "12", "--session=3", "-f", "json",
                                      "--out", "x.json", "--journal", "/j.sqlite3"}),
                                args, error))
        << error;
    EXPECT_EQ(args.sessionIds, (std::vector<std::int64_t>{3, 12}));
    EXPECT_EQ(args.format, ExportFormat::Json);
    EXPECT_EQ(args.outPath, "x.json");
    EXPECT_EQ(args.journalPath, "/j.sqlite3");

    ExportArgs filtered;
    ASSERT_TRUE(ParseExportArgs(Argv({"--list", "--since", "2026-12-01T08:15:30.5Z",
                                      "--until=2026-12-31T18:00Z", "--subject", "S-1"}),
                                filtered, error))
        << error;
    EXPECT_TRUE(filtered.list);
    EXPECT_EQ(filtered.filter.since, "2026-12-01T08:15:30.5");
    EXPECT_EQ(filtered.filter.until, "2026-12-31T18:00");
    EXPECT_EQ(filtered.filter.subjectId, "S-1");
    EXPECT_EQ(filtered.format, ExportFormat::Csv);
}

TEST(ExportArgs, badCommandLinesSayWhatIsWrong) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {Argv({"--session", "x"}), "--session takes a session number"},
        {Argv({"--session", "0"}), "--session takes a session number"},
        {Argv({"--session", "12abc"}), "--session takes a session number"},
        {Argv({"--session"}), "needs a value"},
        {Argv({"--format", "xml"}), "--format takes csv, tsv or json"},
        {Argv({"--since", "12/01/2026"}), "--since takes a date"},
        {Argv({"--since", "2026-13-01"}), "--since takes a date"},
        {Argv({"--until", "yesterday"}), "--until takes a date"},
        {Argv({"--since", "2026-12-01T25:00"}), "--since takes a date"},
        {Argv({"--since", "2026-12-01T10:00:00.1234"}), "--since takes a date"},
        {Argv({"--since", "2026-12-01 10:00"}), "--since takes a date"},
        {Argv({"--last", "--since", "2026-12-01"}), "either by number"},
        {Argv({"--list", "--format", "csv"}), "--list prints a table"},
        {Argv({"--frobnicate"}), "unknown option '--frobnicate'"},
        {Argv({"-x"}), "unknown option '-x'"},
        {Argv({"stray"}), "unexpected argument 'stray'"},
        {Argv({"--out", ""}), "--out needs a value"},
    };
    for (const auto& [argv, reason] : cases) {
        ExportArgs args;
        std::string error;
        EXPECT_FALSE(ParseExportArgs(argv, args, error)) << argv.back();
        EXPECT_TRUE(Contains(error, reason)) << argv.back() << ": " << error;
    }
}

class ExportCommandTest : public testing::Test {
protected:
    void SetUp() override {
        CJournal journal;
        ASSERT_TRUE(journal.Open(m_path)) << journal.LastError();
        for (const char* when :
             {"2026-11-30T09:00:00.000Z", "2026-12-01T09:00:00.000Z", "2026-12-02T09:00:00.000Z"}) {
            const auto id = journal.BeginSession(test::StartedAt(when));
            for (int seq = 1; seq <= static_cast<int>(id); ++seq) {
                RecordRow row = test::TrialRow(id, seq, static_cast<int>(id * 100 + seq));
                ASSERT_TRUE(journal.AppendRecord(row));
            }
            ASSERT_TRUE(journal.UpdateSessionDetails(id, {"S-" + std::to_string(id), "", "", ""}));
            ASSERT_TRUE(journal.EndSession(id, SessionEnd::Operator));
        }
    }

    int Run(std::initializer_list<std::string> extra) {
        std::vector<std::string> argv = Argv({"--journal", m_path});
        argv.insert(argv.end(), extra);
        ExportArgs args;
        std::string error;
        EXPECT_TRUE(ParseExportArgs(argv, args, error)) << error;
        m_out.str("");
        m_err.str("");
        return RunExport(args, m_out, m_err);
    }

    // The first cell of each data row.
    std::vector<std::string> SessionColumn() const {
        std::vector<std::string> sessions;
        std::istringstream lines(m_out.str());
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            sessions.push_back(line.substr(0, line.find(',')));
        }
        return sessions;
    }

    test::ScratchDir m_dir;
    std::string m_path = (m_dir / "journal.sqlite3").string();
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_F(ExportCommandTest, sessionsAreChosenByNumberLastOrDate) {
    using V = std::vector<std::string>;
    ASSERT_EQ(Run({}), kExportOk) << m_err.str();
    EXPECT_EQ(SessionColumn(), (V{"1", "2", "2", "3", "3", "3"}));
    ASSERT_EQ(Run({"--session", "2"}), kExportOk) << m_err.str();
    EXPECT_EQ(SessionColumn(), (V{"2", "2"}));
    ASSERT_EQ(Run({"--last"}), kExportOk);
    EXPECT_EQ(SessionColumn(), (V{"3", "3", "3"}));
    ASSERT_EQ(Run({"--since", "2026-12-01", "--until", "2026-12-01"}), kExportOk);
    EXPECT_EQ(SessionColumn(), (V{"2", "2"}));
    ASSERT_EQ(Run({"--subject", "S-1"}), kExportOk);
    EXPECT_EQ(SessionColumn(), (V{"1"}));
    EXPECT_TRUE(m_err.str().empty());
}

// A simulated device's session (the newest, subject S-4) reaches an export only when asked for;
// the table shows it, marked.
TEST_F(ExportCommandTest, simulatedSessionsAreLeftOutOfExportsUnlessAskedFor) {
    {
        CJournal journal;
        ASSERT_TRUE(journal.Open(m_path)) << journal.LastError();
        SessionStart demo = test::StartedAt("2026-12-03T09:00:00.000Z");
        demo.simulated = true;
        const auto id = journal.BeginSession(demo);
        ASSERT_EQ(id, 4);
        RecordRow row = test::TrialRow(id, 1, 401);
        ASSERT_TRUE(journal.AppendRecord(row));
        ASSERT_TRUE(journal.UpdateSessionDetails(id, {"S-4", "", "", ""}));
    }
    using V = std::vector<std::string>;
    const std::string leftOut = "left out 1 session recorded from a simulated device";
    struct Case {
        std::initializer_list<std::string> args;
        int exitCode;
        V sessions;
        std::string error;  // what stderr says; empty: nothing
    };
    const Case cases[] = {
        {{}, kExportOk, {"1", "2", "2", "3", "3", "3"}, leftOut},
        {{"--include-simulated"}, kExportOk, {"1", "2", "2", "3", "3", "3", "4"}, ""},
        {{"--subject", "S-4"}, kExportOk, {}, leftOut},
        {{"--since", "2026-12-02"}, kExportOk, {"3", "3", "3"}, leftOut},
        {{"--last"}, kExportOk, {"3", "3", "3"}, ""},
        {{"--last", "--include-simulated"}, kExportOk, {"4"}, ""},
        {{"--session", "4"},
         kExportJournalUnreadable,
         {},
         "session 4 was recorded from a simulated"},
        {{"--session", "4", "--include-simulated"}, kExportOk, {"4"}, ""},
    };
    for (const Case& c : cases) {
        std::string named;
        for (const std::string& arg : c.args) {
            named += arg + " ";
        }
        EXPECT_EQ(Run(c.args), c.exitCode) << named << m_err.str();
        if (c.exitCode == kExportOk) {
            EXPECT_EQ(SessionColumn(), c.sessions) << named;
        }
        EXPECT_EQ(m_err.str().empty(), c.error.empty()) << named << m_err.str();
        EXPECT_TRUE(Contains(m_err.str(), c.error)) << named << m_err.str();
    }

    ASSERT_EQ(Run({"--list"}), kExportOk);
    std::istringstream lines(m_out.str());
    std::string header, line;
    std::getline(lines, header);
    EXPECT_TRUE(Contains(header, "DEVICE")) << header;
    std::vector<std::string> devices;
    while (std::getline(lines, line)) {
        devices.push_back(line.substr(line.find_last_of(' ') + 1));
    }
    EXPECT_EQ(devices, (V{"real", "real", "real", "simulated"}));
    ASSERT_EQ(Run({"--session", "4", "--include-simulated", "--format", "json"}), kExportOk);
    EXPECT_TRUE(Contains(m_out.str(), "\"simulated\": true")) << m_out.str();
}

// An archive on read-only storage is exported; why it is read as it stands is said once.
TEST_F(ExportCommandTest, journalOnReadOnlyStorageIsExportedAndSaysWhyOnce) {
    const auto child =
        test::RunInChild(m_dir.path().string(), test::FolderView::ReadOnly, [&](int out) {
            const int status = Run({"--last"});
            test::WriteText(out, m_err.str() + "|" + m_out.str());
            return status;
        });
    if (child.exitCode == 77) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(child.exitCode, kExportOk) << child.output;
    const std::string err = child.output.substr(0, child.output.find('|'));
    EXPECT_EQ(err, "veltro-export: " + m_path + " is read as it stands: the folder " +
                       m_dir.path().string() + " is on a read-only file system\n");
    EXPECT_EQ(std::count(child.output.begin(), child.output.end(), '\n'), 1 + 1 + 3)
        << child.output;  // the note, the header and three records
}

TEST_F(ExportCommandTest, listPrintsOneLinePerChosenSession) {
    ASSERT_EQ(Run({"--list", "--since", "2026-12-01"}), kExportOk);
    std::istringstream lines(m_out.str());
    std::string header, first, second, extra;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_TRUE(Contains(header, "SESSION"));
    EXPECT_EQ(first.rfind("2 ", 0), 0u) << first;
    EXPECT_TRUE(Contains(first, "2026-12-01 09:00:00"));
    EXPECT_TRUE(Contains(first, "operator"));
    EXPECT_TRUE(Contains(first, "S-2"));
    EXPECT_EQ(second.rfind("3 ", 0), 0u) << second;
    EXPECT_FALSE(std::getline(lines, extra));
}

TEST_F(ExportCommandTest, outFileIsReplacedWholeAndAnUnwritableFolderIsNamed) {
    const auto out = m_dir / "export.json";
    std::ofstream(out) << "old export";
    ASSERT_EQ(Run({"--last", "--format", "json", "--out", out.string()}), kExportOk) << m_err.str();
    EXPECT_TRUE(m_out.str().empty());
    std::ifstream in(out);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written.rfind("{\"sessions\": [", 0), 0u);
    EXPECT_TRUE(Contains(written, "\"session\": 3"));
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("export.json.", 0), std::string::npos)
            << "temporary file left: " << entry.path();
    }

    ASSERT_EQ(Run({"--out", (m_dir / "no-such-folder/x.csv").string()}), kExportJournalUnreadable);
    EXPECT_TRUE(Contains(m_err.str(), "cannot create a file in")) << m_err.str();
}

// Replacing a file must not change what kind of file it is: a device is written in place (as
// root, a rename over /dev/null would have put a plain file there), and an export made private
// stays private.
TEST_F(ExportCommandTest, anOutThatIsADeviceOrAPrivateFileStaysSo) {
    ASSERT_EQ(Run({"--last", "--out", "/dev/null"}), kExportOk) << m_err.str();
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    const auto out = m_dir / "private.csv";
    std::ofstream(out) << "old export";
    ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
    ASSERT_EQ(Run({"--last", "--out", out.string()}), kExportOk) << m_err.str();
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_GT(st.st_size, 10);
}

TEST_F(ExportCommandTest, missingSessionsAndJournalsExitWithOne) {
    EXPECT_EQ(Run({"--session", "9"}), kExportJournalUnreadable);
    EXPECT_TRUE(Contains(m_err.str(), "no session 9")) << m_err.str();

    ExportArgs args;
    args.journalPath = (m_dir / "absent.sqlite3").string();
    std::ostringstream out, err;
    EXPECT_EQ(RunExport(args, out, err), kExportJournalUnreadable);
    EXPECT_TRUE(Contains(err.str(), "absent.sqlite3")) << err.str();
    EXPECT_TRUE(Contains(err.str(), "there is no journal file")) << err.str();
    EXPECT_FALSE(std::filesystem::exists(args.journalPath));
}

TEST(ExportCommand, lastOfAnEmptyJournalSaysThereIsNone) {
    test::ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    {
        CJournal journal;
        ASSERT_TRUE(journal.Open(path));
    }
    ExportArgs args;
    args.journalPath = path;
    args.last = true;
    std::ostringstream out, err;
    EXPECT_EQ(RunExport(args, out, err), kExportJournalUnreadable);
    EXPECT_TRUE(Contains(err.str(), "holds no session")) << err.str();
}

struct Finished {
    int exitCode;
    std::string output;
};

Finished RunProgram(const std::string& arguments) {
    const std::string command = std::string(VELTRO_EXPORT_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(ExportProgram, answersHelpVersionAndBadArgumentsWithTheirExitCodes) {
    const auto help = RunProgram("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--list", "--session", "--last", "--since", "--format", "--out",
                               "--journal", "--version", "Exit status"}) {
        EXPECT_TRUE(Contains(help.output, option)) << option;
    }
    const auto version = RunProgram("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind("veltro-export " VELTRO_VERSION_TEXT "\n", 0), 0u)
        << version.output;
    const auto bad = RunProgram("--format xml");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.output,
              "veltro-export: --format takes csv, tsv or json, not 'xml'. Try --help.\n");
    const auto unreadable = RunProgram("--journal /nonexistent/journal.sqlite3 --list");
    EXPECT_EQ(unreadable.exitCode, 1);
}

}  // namespace
}  // namespace veltro
