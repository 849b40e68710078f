// The shared command line of the tools: getopt_long's corners, the help text and the answers.

#include "common/OptionTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace veltro {
namespace {

using Outcome = COptionTable::Outcome;

// A table with what the real ones have: a switch, a value with a short letter, a value that is
// checked, two names sharing a prefix, and a rule between options.
struct SmallTable {
    std::vector<std::string> applied;  // "name=value" in the order applied
    COptionTable table{{"veltro-test", "[OPTION]...", "Tests the table.", "Exit status: 0.\n"},
                       {{"quiet", 'q', nullptr, "Say nothing (default: off).",
                         [this](const std::string&) { return Take("quiet", ""); }},
                        {"out", 'o', "FILE", "Write to FILE (default: nowhere).",
                         [this](const std::string& v) { return Take("out", v); }},
                        {"count", 0, "N", "Only digits (default 1).",
                         [this](const std::string& v) -> std::string {
                             if (v.find_first_not_of("0123456789") != std::string::npos) {
                                 return "--count takes digits, not '" + v + "'";
                             }
                             return Take("count", v);
                         }},
                        {"count-down", 0, nullptr, "Count down (default: up).",
                         [this](const std::string&) { return Take("count-down", ""); }}}};

    SmallTable() {
        table.SetFinalCheck(
            [this]() -> std::string { return applied.size() > 3 ? "at most three options" : ""; });
    }
    std::string Take(const char* name, const std::string& value) {
        applied.push_back(std::string(name) + "=" + value);
        return "";
    }
};

TEST(OptionTable, appliesLongShortAndJoinedFormsInOrder) {
    SmallTable t;
    ASSERT_EQ(t.table.Parse({"-q", "--out=a.txt", "-ob.txt"}), Outcome::Run) << t.table.Error();
    EXPECT_EQ(t.applied, (std::vector<std::string>{"quiet=", "out=a.txt", "out=b.txt"}));
    SmallTable u;
    ASSERT_EQ(u.table.Parse({"--count", "12", "-o", "c.txt"}), Outcome::Run) << u.table.Error();
    EXPECT_EQ(u.applied, (std::vector<std::string>{"count=12", "out=c.txt"}));
}

TEST(OptionTable, refusesBadArgumentsWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--verbose"}, "unknown option '--verbose'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--cou", "3"}, "ambiguous option '--cou'"},
        {{"--out"}, "--out needs a value"},
        {{"-o"}, "-o needs a value"},
        {{"--out", ""}, "--out needs a value"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--count", "x1"}, "--count takes digits, not 'x1'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"-q", "--", "stray"}, "unexpected argument 'stray'"},
        {{"-q", "-q", "-q", "-q"}, "at most three options"},
    };
    for (const Case& c : cases) {
        SmallTable t;
        EXPECT_EQ(t.table.Parse(c.args), Outcome::Error) << c.error;
        EXPECT_EQ(t.table.Error(), c.error);
    }
}

TEST(OptionTable, takesAnUnambiguousPrefixAsGetoptLongDoes) {
    SmallTable t;
    ASSERT_EQ(t.table.Parse({"--qu", "--count-d"}), Outcome::Run) << t.table.Error();
    EXPECT_EQ(t.applied, (std::vector<std::string>{"quiet=", "count-down="}));
}

TEST(OptionTable, helpAndVersionWinOverTheRulesBetweenOptions) {
    SmallTable t;
    EXPECT_EQ(t.table.Parse({"-q", "-q", "-q", "-q", "--help"}), Outcome::Help);
    SmallTable u;
    EXPECT_EQ(u.table.Parse({"-V"}), Outcome::Version);
    SmallTable w;
    EXPECT_EQ(w.table.Parse({"--help", "--bogus"}), Outcome::Error);
}

TEST(OptionTable, parsesAgainAfterAnEarlierParseStoppedHalfway) {
    SmallTable first;
    EXPECT_EQ(first.table.Parse({"-q", "--bogus", "-o", "x"}), Outcome::Error);
    SmallTable second;
    ASSERT_EQ(second.table.Parse({"-o", "y"}), Outcome::Run) << second.table.Error();
    EXPECT_EQ(second.applied, std::vector<std::string>{"out=y"});
}

TEST(OptionTable, helpListsEveryOptionWithinEightyColumns) {
    SmallTable t;
    const std::string help = t.table.HelpText();
    EXPECT_EQ(help.rfind("Usage: veltro-test [OPTION]...\nTests the table.\n", 0), 0u) << help;
    for (const char* expected :
         {"  -q, --quiet ", "  -o, --out FILE ", "      --count N ", "      --count-down ",
          "  -h, --help ", "  -V, --version ", "(default: nowhere)", "\nExit status: 0.\n"}) {
        EXPECT_NE(help.find(expected), std::string::npos) << expected << "\n" << help;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79u) << line;
    }
}

TEST(OptionTable, answersOnTheRightStreamWithTheRightStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // start of stdout
        std::string err;  // all of stderr
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Usage: veltro-test", ""},
        {{"--version"}, 0, "veltro-test 1.", ""},
        {{"--bogus"},
         kExitBadArguments,
         "",
         "veltro-test: unknown option '--bogus'. Try --help.\n"},
    };
    for (const Case& c : cases) {
        SmallTable t;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out != nullptr && err != nullptr);
        EXPECT_EQ(t.table.Answer(t.table.Parse(c.args), out, err), c.status);
        const auto text = [](std::FILE* f) {
            std::string s(static_cast<std::size_t>(std::ftell(f)), '\0');
            std::rewind(f);
            s.resize(std::fread(s.data(), 1, s.size(), f));
            std::fclose(f);
            return s;
        };
        const std::string outText = text(out);
        EXPECT_EQ(outText.rfind(c.out, 0), 0u) << outText;
        EXPECT_EQ(text(err), c.err);
    }
    SmallTable v;
    EXPECT_NE(v.table.VersionText().find("\nLicence GPL-3.0-or-later"), std::string::npos);
}

}  // namespace
}  // namespace veltro
