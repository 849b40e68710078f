// A clinic's normative table as CSV: what is taken, and what is refused with its line.

#include "journal/NormTableCsv.h"

#include <gtest/gtest.h>

#include <fstream>

#include "journal/JournalTestSupport.h"

namespace veltro {
namespace {

TEST(NormTableCsv, aTableInAnyColumnOrderAndAsSpreadsheetsWriteItIsTaken) {
    const std::string text =
        "\xEF\xBB\xBF"
        "# made for this test\r\n"
        "hand,sex,age_from,age_to,source,mean_kg,sd_kg\r\n"
        "either,female,20,29,\"Test table, \"\"made up\"\"\",31.5,5.25\r\n"
        "\r\n"
        " right , male , 20 , 29 ,\"Test table, \"\"made up\"\"\", 47 , 8.0 \r\n"
        ",,,,,,\r\n"
        "non-dominant,male,30,39,\"Test table, \"\"made up\"\"\",44.5,7.5";
    std::vector<std::string> problems;
    const std::optional<NormTable> table = ParseNormTableCsv(text, problems);
    ASSERT_TRUE(table) << testing::PrintToString(problems);
    EXPECT_EQ(table->source, "Test table, \"made up\"");
    const std::vector<NormRow> expected = {
        {3, Sex::Female, 20, 29, NormHand::Either, 31.5, 5.25},
        {5, Sex::Male, 20, 29, NormHand::Right, 47.0, 8.0},
        {7, Sex::Male, 30, 39, NormHand::NonDominant, 44.5, 7.5},
    };
    EXPECT_EQ(table->rows, expected);
}

TEST(NormTableCsv, eachProblemIsToldWithItsLineAndNothingIsTaken) {
    const std::string header = "source,sex,age_from,age_to,hand,mean_kg,sd_kg\n";
    const std::string good = "T,female,20,29,either,31.5,5.2\n";
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } cases[] = {
        {"empty", "", "the file is empty"},
        {"header only", header, "header but no rows"},
        {"unknown column", "source,sex,age_from,age_to,hand,mean,sd_kg\n" + good,
         "line 1: unknown column 'mean'"},
        {"missing column", "source,sex,age_from,age_to,hand,mean_kg\n" + good,
         "line 1: the header lacks the column sd_kg"},
        {"field count", header + good + "T,male,20,29,either,47\n",
         "line 3: has 6 fields where the header has 7"},
        {"sex", header + "T,f,20,29,either,31.5,5.2\n", "line 2: sex is female or male, not 'f'"},
        {"sex not recorded", header + "T,,20,29,either,31.5,5.2\n", "line 2: sex is"},
        {"hand", header + "T,male,20,29,both,47,8\n", "line 2: hand is left, right"},
        {"decimal comma", header + "T,male,20,29,either,\"47,5\",8\n",
         "line 2: mean_kg and sd_kg are numbers in kg with a decimal point, not '47,5'"},
        {"age not whole", header + "T,male,20.5,29,either,47,8\n", "line 2: age_from and age_to"},
        {"ages reversed", header + "T,male,29,20,either,47,8\n", "line 2: the ages run from 29"},
        {"zero SD", header + "T,male,20,29,either,47,0\n", "line 2: sd_kg must be above 0"},
        {"mean in pounds", header + "T,male,20,29,either,210,8\n", "line 2: mean_kg must be"},
        {"no source", header + ",male,20,29,either,47,8\n", "line 2: the source is empty"},
        {"two sources", header + good + "U,male,20,29,either,47,8\n",
         "line 3: the source differs from that of line 2"},
        {"overlap", header + good + "T,female,29,39,either,30,5\n",
         "line 3: ages 29 to 39 overlap those of line 2 (female, either)"},
        {"open quote", header + "\"T,male,20,29,either,47,8\n",
         "line 2: a quoted field is never closed"},
        {"too large", header + std::string(kMaxNormTableBytes, '#'), "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> problems;
        EXPECT_FALSE(ParseNormTableCsv(c.text, problems));
        ASSERT_FALSE(problems.empty());
        bool found = false;
        for (const std::string& p : problems) {
            found = found || p.find(c.problem) != std::string::npos;
        }
        EXPECT_TRUE(found) << testing::PrintToString(problems);
    }
}

TEST(NormTableCsv, aFileIsReadWithItsNameAndAMissingFileIsNamed) {
    test::ScratchDir dir;
    const std::string path = (dir / "clinic norms.csv").string();
    std::ofstream(path) << "source,sex,age_from,age_to,hand,mean_kg,sd_kg\n"
                        << "T,male,20,29,either,47,8\n";
    std::vector<std::string> problems;
    const std::optional<NormTable> table = ReadNormTableFile(path, problems);
    ASSERT_TRUE(table) << testing::PrintToString(problems);
    EXPECT_EQ(table->fileName, "clinic norms.csv");
    EXPECT_FALSE(ReadNormTableFile((dir / "absent.csv").string(), problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("absent.csv: No such file"), std::string::npos) << problems[0];
}

}  // namespace
}  // namespace veltro
