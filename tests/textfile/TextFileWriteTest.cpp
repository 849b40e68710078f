#include "textfile/TextFileWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "TextFileTestSupport.h"

namespace veltro {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::ScratchDir;

// A real file that also records the size of every write it receives.
class RecordingFile : public CFile {
public:
    void Write(const void* data, std::size_t count) override {
        sizes.push_back(count);
        CFile::Write(data, count);
    }
    std::vector<std::size_t> sizes;
};

TextFileSettings Encoding(TextEncoding encoding) {
    TextFileSettings settings;
    settings.encoding = encoding;
    return settings;
}

TextFileSettings CodePage(unsigned codePage, char replacement = 0) {
    TextFileSettings settings;
    settings.codePage = codePage;
    settings.replacementChar = replacement;
    return settings;
}

// --- buffering --------------------------------------------------------------------------

struct ChunkCase {
    const char* name;
    std::vector<std::size_t> pieces;  // lengths of successive WriteText calls
    std::vector<std::size_t> beforeClose;
    std::vector<std::size_t> atClose;
};

class Buffering : public ::testing::TestWithParam<std::tuple<TextEncoding, ChunkCase>> {};

TEST_P(Buffering, fileReceivesFullChunksThenTheRestAtClose) {
    const auto& [encoding, c] = GetParam();
    ScratchDir dir;
    RecordingFile file;
    ASSERT_TRUE(file.Open(dir / "out.txt"));
    TextFileSettings settings = CodePage(65001);
    settings.encoding = encoding;

    std::string expected;
    {
        CTextFileWrite writer(file, settings);
        for (const std::size_t n : c.pieces) {
            std::u16string piece;
            for (std::size_t i = 0; i < n; ++i) {
                const char ch = static_cast<char>('a' + (expected.size() + i) % 26);
                piece.push_back(static_cast<char16_t>(ch));
            }
            for (const char16_t u : piece) {
                expected.push_back(static_cast<char>(u));
            }
            writer.WriteText(piece);
        }
        EXPECT_EQ(file.sizes, c.beforeClose);
        writer.Close();
        EXPECT_EQ(file.sizes, c.atClose);
    }
    // Destruction after Close writes nothing more.
    EXPECT_EQ(file.sizes, c.atClose);
    file.Close();
    EXPECT_EQ(ReadBytes(dir / "out.txt"), Bytes(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Buffering,
    ::testing::Combine(
        ::testing::Values(TextEncoding::Ansi, TextEncoding::Utf8),
        ::testing::Values(ChunkCase{"empty", {0}, {}, {}}, ChunkCase{"oneByte", {1}, {}, {1}},
                          ChunkCase{"exactly1024", {1024}, {}, {1024}},
                          ChunkCase{"exactly1025", {1025}, {1024}, {1024, 1}},
                          ChunkCase{"1025AcrossTwoTexts", {1000, 25}, {1024}, {1024, 1}},
                          ChunkCase{"1024ThenOneMore", {1024, 1}, {1024}, {1024, 1}},
                          ChunkCase{"exactly2048", {2048}, {1024}, {1024, 1024}},
                          ChunkCase{"3000", {3000}, {1024, 1024}, {1024, 1024, 952}})),
    [](const auto& p) {
        const char* enc = std::get<0>(p.param) == TextEncoding::Ansi ? "Ansi" : "Utf8";
        return std::string(enc) + "_" + std::get<1>(p.param).name;
    });

TEST(Buffering, destructionWritesTheLastChunk) {
    ScratchDir dir;
    RecordingFile file;
    ASSERT_TRUE(file.Open(dir / "out.txt"));
    {
        CTextFileWrite writer(file, Encoding(TextEncoding::Utf8));
        writer.WriteText(u"abc");
    }
    EXPECT_EQ(file.sizes, (std::vector<std::size_t>{3}));
    // The file stays the caller's.
    EXPECT_TRUE(file.IsOpen());
}

// --- encodings --------------------------------------------------------------------------

struct EncodingCase {
    const char* name;
    TextEncoding encoding;
    std::u16string text;
    std::vector<unsigned char> bytes;
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, fileHoldsExactlyTheEncodedText) {
    const EncodingCase& c = GetParam();
    ScratchDir dir;
    {
        CTextFileWrite writer(dir / "out.txt", Encoding(c.encoding));
        ASSERT_TRUE(writer.IsOpen());
        writer.WriteText(c.text);
        EXPECT_FALSE(writer.DataWasLost());
    }
    EXPECT_EQ(ReadBytes(dir / "out.txt"), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Units, Encodings,
    ::testing::Values(
        EncodingCase{"utf8Mixed",
                     TextEncoding::Utf8,
                     u"A\u00e9\u20ac",
                     {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
        EncodingCase{"utf8SurrogatesAsTwoThreeByteSequences",
                     TextEncoding::Utf8,
                     u"\U0001F600",
                     {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
        EncodingCase{"utf8Boundaries",
                     TextEncoding::Utf8,
                     u"\u007f\u0080\u07ff\u0800\uffff",
                     {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
        EncodingCase{"utf8LoneSurrogateUnchanged",
                     TextEncoding::Utf8,
                     std::u16string{0xDC00},
                     {0xED, 0xB0, 0x80}},
        EncodingCase{
            "unknownValueBehavesAsUtf8", static_cast<TextEncoding>(7), u"\u00e9", {0xC3, 0xA9}},
        EncodingCase{"utf16BigEndian",
                     TextEncoding::Utf16BigEndian,
                     u"\u20ac\r\n",
                     {0x20, 0xAC, 0x00, 0x0D, 0x00, 0x0A}},
        EncodingCase{"utf16LittleEndian",
                     TextEncoding::Utf16LittleEndian,
                     u"\u20ac\r\n",
                     {0xAC, 0x20, 0x0D, 0x00, 0x0A, 0x00}},
        EncodingCase{"utf8CrLf", TextEncoding::Utf8, u"a\r\nb", {'a', 0x0D, 0x0A, 'b'}}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Ansi -------------------------------------------------------------------------------

TEST(Ansi, defaultConstructionUsesTheLocaleCharsetWithoutByteOrderMark) {
    test::ScopedLocale locale("C.UTF-8");
    ASSERT_TRUE(locale.ok());
    ScratchDir dir;
    {
        CTextFileWrite writer(dir / "out.txt");
        writer.WriteText(u"\ufeffL\u00e9\r\n");
        EXPECT_FALSE(writer.DataWasLost());
    }
    // The U+FEFF is the text's own, not a mark the writer added.
    EXPECT_EQ(ReadBytes(dir / "out.txt"), Bytes("\xef\xbb\xbfL\xc3\xa9\r\n"));
}

TEST(Ansi, unconvertibleCharacterSetsTheFlagForGood) {
    ScratchDir dir;
    {
        CTextFileWrite writer(dir / "out.txt", CodePage(1252));
        writer.WriteText(u"x\u4e2dy");
        EXPECT_TRUE(writer.DataWasLost());
        writer.WriteText(u"clean");
        EXPECT_TRUE(writer.DataWasLost());
    }
    EXPECT_EQ(ReadBytes(dir / "out.txt"), Bytes("x?yclean"));
}

TEST(Ansi, givenReplacementCharacterIsUsed) {
    ScratchDir dir;
    {
        CTextFileWrite writer(dir / "out.txt", CodePage(1252, '#'));
        writer.WriteText(u"\u4e2d");
        EXPECT_TRUE(writer.DataWasLost());
    }
    EXPECT_EQ(ReadBytes(dir / "out.txt"), Bytes("#"));
}

TEST(Ansi, codePageWithoutConverterThrowsInsteadOfWritingNothingSilently) {
    ScratchDir dir;
    CTextFileWrite writer(dir / "out.txt", CodePage(12345));
    try {
        writer.WriteText(u"abc");
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::invalid_argument);
    }
    EXPECT_FALSE(writer.DataWasLost());
}

// --- lifecycle --------------------------------------------------------------------------

TEST(Lifecycle, emptyTextTruncatesAnExistingFileToZero) {
    ScratchDir dir;
    std::ofstream(dir / "old.txt") << "old content";
    {
        CTextFileWrite writer(dir / "old.txt");
        ASSERT_TRUE(writer.IsOpen());
        writer.WriteText(u"");
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "old.txt"));
    EXPECT_EQ(std::filesystem::file_size(dir / "old.txt"), 0u);
}

TEST(Lifecycle, closeTwiceDoesNothingMore) {
    ScratchDir dir;
    CTextFileWrite writer(dir / "out.txt", Encoding(TextEncoding::Utf8));
    writer.WriteText(u"abc");
    writer.Close();
    EXPECT_FALSE(writer.IsOpen());
    writer.Close();
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(ReadBytes(dir / "out.txt"), Bytes("abc"));
}

TEST(Lifecycle, writerWhoseOpenFailedIsNotOpenAndClosesQuietly) {
    ScratchDir dir;
    for (const std::filesystem::path& path :
         {dir / "missing" / "out.txt", dir.path(), std::filesystem::path()}) {
        SCOPED_TRACE(path);
        CTextFileWrite writer(path);
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_FALSE(writer.DataWasLost());
        EXPECT_NE(writer.OpenError(), 0);
        EXPECT_THROW(writer.WriteText(u"x"), std::system_error);
        EXPECT_NO_THROW(writer.Close());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// --- write failures ---------------------------------------------------------------------

TEST(WriteFailure, finalWriteAtCloseThrowsErrnoAndReleasesTheFile) {
    CTextFileWrite writer(std::filesystem::path("/dev/full"));
    ASSERT_TRUE(writer.IsOpen());
    writer.WriteText(u"abc");  // still in the buffer
    try {
        writer.Close();
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
    }
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_NO_THROW(writer.Close());
}

TEST(WriteFailure, fullBufferWriteThrowsFromWriteText) {
    CTextFileWrite writer(std::filesystem::path("/dev/full"), Encoding(TextEncoding::Utf8));
    const std::u16string text(1025, u'x');
    EXPECT_THROW(writer.WriteText(text), std::system_error);
    EXPECT_NO_THROW(writer.Close());  // nothing left to write
}

TEST(WriteFailure, fullDiskLeavesTheOldFileByteForByte) {
    test::SmallTmpfs disk;
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Reason();
    }
    std::string old;
    for (int i = 0; old.size() < 5000; ++i) {
        old += "trial " + std::to_string(i) + "\t32.5\r\n";
    }
    std::ofstream(disk / "log.txt", std::ios::binary) << old;
    ASSERT_TRUE(disk.Fill());

    // Longer than the old file, so the disk runs out whichever way it is written.
    const std::u16string text(20000, u'x');
    CTextFileWrite writer(disk / "log.txt", Encoding(TextEncoding::Utf8));
    ASSERT_TRUE(writer.IsOpen());
    try {
        writer.WriteText(text);
        writer.Close();
        FAIL() << "the full disk took everything";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
    }
    EXPECT_NO_THROW(writer.Close());
    EXPECT_EQ(ReadBytes(disk / "log.txt"), Bytes(old));
    // No half-written version is left taking up the space.
    EXPECT_EQ(test::FileNames(disk / ""), (std::vector<std::string>{"filler", "log.txt"}));
}

TEST(WriteFailure, destructionKeepsQuietAboutAFailureOnlyCloseReports) {
    static_assert(std::is_nothrow_destructible_v<CTextFileWrite>);
    EXPECT_NO_THROW({
        CTextFileWrite writer(std::filesystem::path("/dev/full"));
        writer.WriteText(u"abc");
    });
}

TEST(WriteFailure, destructionDuringUnwindingKeepsTheFirstExceptionAndTheOldFile) {
    ScratchDir dir;
    std::ofstream(dir / "old.txt") << "old content";
    try {
        CTextFileWrite writer(dir / "old.txt");
        writer.WriteText(u"half a log");
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(ReadBytes(dir / "old.txt"), Bytes("old content"));
}

}  // namespace
}  // namespace veltro
