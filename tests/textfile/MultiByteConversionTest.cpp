#include "textfile/MultiByteConversion.h"

#include <gtest/gtest.h>

#include <string>

#include "TextFileTestSupport.h"

namespace veltro {
namespace {

struct ConversionCase {
    const char* name;
    unsigned codePage;
    char replacement;
    std::u16string text;
    std::string expected;
    bool lost;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, convertsWholeTextAndReportsReplacements) {
    const ConversionCase& c = GetParam();
    std::string out = "stale";
    bool lost = false;
    ASSERT_TRUE(ConvertToMultiByte(c.text, out, c.codePage, c.replacement, &lost));
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(lost, c.lost);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, Conversion,
    ::testing::Values(
        ConversionCase{"cp1252Clean", 1252, 0, u"caf\u00e9 \u20ac\r\n", "caf\xe9 \x80\r\n", false},
        ConversionCase{"cp1252Unmappable", 1252, 0, u"a\u4e2db", "a?b", true},
        ConversionCase{"cp1252GivenReplacement", 1252, '*', u"a\u4e2db", "a*b", true},
        // A surrogate pair is one character, so one replacement.
        ConversionCase{"cp1252PairIsOneCharacter", 1252, 0, u"a\U0001F600b", "a?b", true},
        ConversionCase{"cp949Hangul", 949, 0, u"\ud55c", "\xc7\xd1", false},
        ConversionCase{"utf8KeepsPairAsFourBytes", 65001, 0, u"\U0001F600", "\xf0\x9f\x98\x80",
                       false},
        ConversionCase{"utf8LoneHighSurrogate", 65001, 0, std::u16string{u'a', 0xD83D, u'b'}, "a?b",
                       true},
        ConversionCase{"utf8LoneLowSurrogate", 65001, 0, std::u16string{u'a', 0xDE00, u'b'}, "a?b",
                       true},
        ConversionCase{"utf8HighSurrogateAtEnd", 65001, 0, std::u16string{u'a', u'b', 0xD83D},
                       "ab?", true},
        ConversionCase{"utf8ReversedPair", 65001, 0, std::u16string{0xDE00, 0xD83D}, "??", true},
        // The replacement goes out in the initial shift state, between escape sequences.
        ConversionCase{"iso2022JpReplacementResetsShiftState", 50220, 0, u"\u65e5\u00e9\u672c",
                       "\x1b$BF|\x1b(B?\x1b$BK\\\x1b(B", true},
        ConversionCase{"emptyText", 1252, 0, u"", "", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ConversionFlag, isNeverCleared) {
    bool lost = true;
    std::string out;
    ASSERT_TRUE(ConvertToMultiByte(u"clean", out, 1252, 0, &lost));
    EXPECT_TRUE(lost);
}

TEST(ConversionFlag, mayBeLeftOut) {
    std::string out;
    ASSERT_TRUE(ConvertToMultiByte(u"a\u4e2d", out, 1252, 0, nullptr));
    EXPECT_EQ(out, "a?");
}

TEST(DefaultCodePage, followsTheLocaleSoUtf8LosesNothing) {
    test::ScopedLocale locale("C.UTF-8");
    ASSERT_TRUE(locale.ok());
    std::string out;
    bool lost = false;
    ASSERT_TRUE(ConvertToMultiByte(u"\u00e9\u4e2d\U0001F600", out, 0, 0, &lost));
    EXPECT_EQ(out, "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
    EXPECT_FALSE(lost);
}

TEST(DefaultCodePage, inTheCLocaleIsAsciiAndReplaces) {
    test::ScopedLocale locale("C");
    ASSERT_TRUE(locale.ok());
    std::string out;
    bool lost = false;
    ASSERT_TRUE(ConvertToMultiByte(u"a\u00e9", out, 0, 0, &lost));
    EXPECT_EQ(out, "a?");
    EXPECT_TRUE(lost);
}

TEST(UnknownCodePage, failsWithEmptyOutputAndUntouchedFlag) {
    for (const unsigned codePage : {1u, 1200u, 12345u}) {
        SCOPED_TRACE(codePage);
        EXPECT_FALSE(IsCodePageSupported(codePage));
        std::string out = "stale";
        bool lost = false;
        EXPECT_FALSE(ConvertToMultiByte(u"a\u4e2d", out, codePage, 0, &lost));
        EXPECT_EQ(out, "");
        EXPECT_FALSE(lost);
    }
    for (const unsigned codePage : {0u, 437u, 932u, 936u, 949u, 950u, 1252u, 28591u, 65001u}) {
        SCOPED_TRACE(codePage);
        EXPECT_TRUE(IsCodePageSupported(codePage));
    }
}

}  // namespace
}  // namespace veltro
