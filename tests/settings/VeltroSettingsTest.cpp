// The keys every program takes from the settings file, and where that file is.

#include "settings/VeltroSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "textfile/TextFileTestSupport.h"

namespace veltro {
namespace {

struct JournalPathCase {
    const char* written;
    std::string expected;
};

TEST(VeltroSettings, journalPathMeansOneFileWhereverAProgramStarts) {
    test::ScratchDir dir;
    const std::filesystem::path conf = dir / "veltro" / "veltro.conf";
    std::filesystem::create_directories(conf.parent_path());
    const char* homeVariable = std::getenv("HOME");
    ASSERT_NE(homeVariable, nullptr);
    const std::string home = homeVariable;
    const JournalPathCase cases[] = {
        {"/srv/grip/journal.sqlite3", "/srv/grip/journal.sqlite3"},
        {"/srv//grip/./journal.sqlite3", "/srv/grip/journal.sqlite3"},
        {"grip/journal.sqlite3", (dir / "veltro" / "grip" / "journal.sqlite3").string()},
        {"~/grip/journal.sqlite3", home + "/grip/journal.sqlite3"},
        {"", ""},
    };
    for (const auto& [written, expected] : cases) {
        std::ofstream(conf) << "[Journal]\nPath=" << written << "\n";
        const VeltroSettings settings = ReadVeltroSettings(conf);
        EXPECT_EQ(settings.journalPath, expected) << written;
        EXPECT_TRUE(settings.problems.empty()) << written;
    }
}

TEST(VeltroSettings, valuesThatAreNotOneTextAreNamedWithTheirLineAndLeftOut) {
    test::ScratchDir dir;
    const std::filesystem::path conf = dir / "veltro.conf";
    std::ofstream(conf) << "[Journal]\nPath=/srv/a,b.sqlite3\n[PortMap]\nCOM1=/dev/ttyUSB0\n"
                           "COM2=@ByteArray(x)\nCOM3=\"/dev/a,b\"\n[Save]\nCodePage=1252\n"
                           "nonsense\n";
    const VeltroSettings settings = ReadVeltroSettings(conf);
    EXPECT_TRUE(settings.journalPath.empty());
    EXPECT_EQ(settings.portMap, (std::vector<std::string>{"COM1=/dev/ttyUSB0", "COM3=/dev/a,b"}));
    EXPECT_EQ(settings.codePage, "1252");
    ASSERT_EQ(settings.problems.size(), 3u);
    EXPECT_EQ(settings.problems[0].rfind(conf.string() + ":9: ", 0), 0u) << settings.problems[0];
    EXPECT_EQ(settings.problems[1].rfind(conf.string() + ":2: Journal/Path holds a list", 0), 0u)
        << settings.problems[1];
    EXPECT_EQ(settings.problems[2].rfind(conf.string() + ":5: PortMap/COM2", 0), 0u)
        << settings.problems[2];
}

// One file for every program: where the XDG rules put it.
TEST(VeltroSettings, fileIsUnderXdgConfigHomeWhenAbsoluteElseUnderHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedConfig != nullptr ? savedConfig : "";
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::pair<const char*, std::string> cases[] = {
        {"/etc/xdg-here", "/etc/xdg-here/veltro/veltro.conf"},
        {"relative/config", std::string(home) + "/.config/veltro/veltro.conf"},
        {nullptr, std::string(home) + "/.config/veltro/veltro.conf"},
    };
    for (const auto& [config, expected] : cases) {
        if (config != nullptr) {
            setenv("XDG_CONFIG_HOME", config, 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        EXPECT_EQ(UserSettingsPath().string(), expected) << (config ? config : "unset");
    }
    if (savedConfig != nullptr) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace veltro
