// The save flow: the file is replaced only by a whole new version, and the operator is told why
// not otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "connection/LogFile.h"
#include "textfile/TextFileTestSupport.h"

namespace veltro::test {
namespace {

struct Box {
    std::string text;
    std::string details;
};

struct Boxes : IMessageBox {
    void Show(const std::string& text, const std::string&, unsigned style,
              const std::string& details) override {
        shown.push_back({text, details});
        EXPECT_EQ(style, kMbIconExclamation);
    }
    std::vector<Box> shown;
};

std::u16string Log(std::size_t lines) {
    std::u16string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";
    }
    return text;
}

TEST(SaveLogFile, fullDiskKeepsTheOldFileByteForByteAndSaysWhy) {
    SmallTmpfs disk;
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Reason();
    }
    const std::string old(3000, 'o');
    std::ofstream(disk / "run1.txt", std::ios::binary) << old;
    ASSERT_TRUE(disk.Fill());

    Boxes boxes;
    TextFileSettings utf8;
    utf8.encoding = TextEncoding::Utf8;
    EXPECT_FALSE(SaveLogFile(boxes, disk / "run1.txt", Log(2000), utf8));

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Couldn't write file \"" + (disk / "run1.txt").string() +
                                       "\": No space left on device.");
    EXPECT_EQ(boxes.shown[0].details, "The file was left as it was; the log was not saved.");
    EXPECT_EQ(ReadBytes(disk / "run1.txt"), Bytes(old));
    EXPECT_EQ(test::FileNames(disk / ""), (std::vector<std::string>{"filler", "run1.txt"}));
}

TEST(SaveLogFile, eachOutcomeIsToldOnceAndOnlyWhenItHappened) {
    ScratchDir dir;
    TextFileSettings latin1;
    latin1.codePage = 28591;
    const struct {
        const char* name;
        std::filesystem::path path;
        std::u16string text;
        bool saved;
        std::vector<std::string> texts;
        std::string detailsHas;
    } cases[] = {
        {"clean", dir / "a.txt", Log(3), true, {}, ""},
        {"replaced characters",
         dir / "b.txt",
         u"\u4e2d\r\n",
         true,
         {"Data was lost when the file was written. This means that some Unicode-characters "
          "couldn't be converted to multi-byte characters"},
         ""},
        {"missing folder",
         dir / "none" / "c.txt",
         Log(1),
         false,
         {"Couldn't open file!"},
         (dir / "none" / "c.txt").string() + ": No such file or directory"},
        {"a folder", dir.path(), Log(1), false, {"Couldn't open file!"}, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes boxes;
        EXPECT_EQ(SaveLogFile(boxes, c.path, c.text, latin1), c.saved);
        std::vector<std::string> texts;
        for (const Box& box : boxes.shown) {
            texts.push_back(box.text);
        }
        EXPECT_EQ(texts, c.texts);
        if (!c.detailsHas.empty()) {
            ASSERT_FALSE(boxes.shown.empty());
            EXPECT_NE(boxes.shown[0].details.find(c.detailsHas), std::string::npos)
                << boxes.shown[0].details;
        }
    }
    EXPECT_EQ(ReadBytes(dir / "b.txt"), Bytes("?\r\n"));
}

}  // namespace
}  // namespace veltro::test
