// The settings file read as QSettings writes and reads it, line by line.

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/SettingsFile.h"
#include "textfile/TextFileTestSupport.h"

namespace veltro {
namespace {

struct ValueCase {
    const char* name;
    std::string text;
    std::string key;
    std::optional<std::string> value;  // nullopt: absent
};

TEST(SettingsFile, valuesAreReadAsQSettingsReadsThem) {
    const ValueCase cases[] = {
        {"plain", "[Journal]\nPath=/srv/grip/journal.sqlite3\n", "Journal/Path",
         "/srv/grip/journal.sqlite3"},
        {"blanks around key and value", "[Journal]\n  Path =   /srv/j.sqlite3   \n", "Journal/Path",
         "/srv/j.sqlite3"},
        {"quoted: comma, semicolon, equals", "[J]\nP=\"/srv/a,b;c=d/j\"\n", "J/P",
         "/srv/a,b;c=d/j"},
        {"quoted blanks kept", "[J]\nP=\"  /x y  \"\n", "J/P", "  /x y  "},
        {"escapes", "[J]\nP=a\\tb\\nc\\\\d\\\"e\\x41\\101\n", "J/P", "a\tb\nc\\d\"eAA"},
        {"escaped blank before a plain one", "[J]\nP=x\\t \n", "J/P", "x\t"},
        {"UTF-16 escapes of older files", "[J]\nP=caf\\xe9 \\xd83d\\xde00\n", "J/P",
         "caf\u00e9 \U0001F600"},
        {"UTF-8 as written now", "[J]\nP=/srv/\xc3\x84rzte/\xe6\x97\xa5\n", "J/P",
         "/srv/\xc3\x84rzte/\xe6\x97\xa5"},
        {"NUL escape before a hex digit", "[J]\nP=a\\0\\x62\n", "J/P", std::string("a\0b", 3)},
        {"escaped key and section", "[Odd%20Group]\nk%U00e9\\sub=1\n", "Odd Group/k\u00e9/sub",
         "1"},
        {"General holds the top keys", "[General]\nTop=1\n", "Top", "1"},
        {"%General is a section of that name", "[%General]\nx=2\n", "General/x", "2"},
        {"comments", "; about\n# about\n[S]\nK=v ; said\nL=\"a;b\" ; c\n", "S/L", "a;b"},
        {"comment ends the value", "[S]\nK=v ; said\n", "S/K", "v"},
        {"line continued", "[S]\nK=abc\\\ndef\n", "S/K", "abcdef"},
        {"CRLF and a byte-order mark", "\xef\xbb\xbf[S]\r\nK=v\r\n", "S/K", "v"},
        {"last of a key counts", "[S]\nK=1\nK=2\n", "S/K", "2"},
        {"a doubled @ is one", "[S]\nK=@@home\n", "S/K", "@home"},
        {"@String", "[S]\nK=@String(x)\n", "S/K", "x"},
        {"@Invalid is no value", "[S]\nK=1\nK=@Invalid()\n", "S/K", std::nullopt},
        {"section-less key is not in a section", "K=1\n[S]\n", "S/K", std::nullopt},
        {"empty value", "[S]\nK=\n", "S/K", ""},
    };
    for (const ValueCase& c : cases) {
        const CSettingsFile file = CSettingsFile::Parse(c.text);
        const std::optional<SettingsValue> found = file.Find(c.key);
        EXPECT_EQ(found.has_value(), c.value.has_value()) << c.name;
        if (found && c.value) {
            EXPECT_EQ(found->text, *c.value) << c.name;
            EXPECT_TRUE(found->items.empty()) << c.name;
            EXPECT_FALSE(found->typed) << c.name;
        }
        EXPECT_TRUE(file.Problems().empty()) << c.name;
    }
}

TEST(SettingsFile, listsAndTypedValuesAreToldApartFromText) {
    const CSettingsFile file = CSettingsFile::Parse(
        "[S]\nList=a, \"b,c\" ,d\nBytes=@ByteArray(\\0\\x1)\nRect=@Rect(0 0 10 10)\n");
    const auto list = file.Find("S/List");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->items, (std::vector<std::string>{"a", "b,c", "d"}));
    EXPECT_EQ(list->text, "a, b,c, d");
    for (const char* key : {"S/Bytes", "S/Rect"}) {
        ASSERT_TRUE(file.Find(key).has_value()) << key;
        EXPECT_TRUE(file.Find(key)->typed) << key;
    }
}

TEST(SettingsFile, unreadableLinesAreNamedAndTheRestIsRead) {
    const CSettingsFile file = CSettingsFile::Parse(
        "[Journal]\njust words\nPath=/srv/j\n[Unclosed\nK=1\n=orphan\n[PortMap] x\nCOM1=/dev/a\n");
    ASSERT_EQ(file.Problems().size(), 4u);
    EXPECT_EQ(file.Problems()[0].line, 2);
    EXPECT_NE(file.Problems()[0].reason.find("just words"), std::string::npos);
    EXPECT_EQ(file.Problems()[1].line, 4);
    EXPECT_EQ(file.Problems()[2].line, 6);
    EXPECT_EQ(file.Problems()[3].line, 7);
    EXPECT_EQ(file.Find("Journal/Path")->text, "/srv/j");
    EXPECT_EQ(file.Find("Unclosed/K")->text, "1");
    EXPECT_EQ(file.ChildKeys("PortMap"), std::vector<std::string>{"COM1"});
}

TEST(SettingsFile, childKeysAreThoseRightUnderTheSectionInFileOrder) {
    const CSettingsFile file =
        CSettingsFile::Parse("[PortMap]\nCOM3=/a\nCOM1=/b\nsub\\COM2=/c\n[PortMapX]\nCOM4=/d\n");
    EXPECT_EQ(file.ChildKeys("PortMap"), (std::vector<std::string>{"COM3", "COM1"}));
}

TEST(SettingsFile, aMissingFileIsEmptyAndAnUnreadableOneIsNamed) {
    test::ScratchDir dir;
    const CSettingsFile missing = CSettingsFile::Read(dir / "absent.conf");
    EXPECT_TRUE(missing.Problems().empty());
    EXPECT_FALSE(missing.Find("Journal/Path").has_value());

    std::filesystem::create_directory(dir / "folder.conf");
    const CSettingsFile folder = CSettingsFile::Read(dir / "folder.conf");
    ASSERT_EQ(folder.Problems().size(), 1u);
    EXPECT_NE(folder.Problems()[0].reason.find("folder"), std::string::npos);
}

}  // namespace
}  // namespace veltro
