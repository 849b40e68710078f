#include "settings/VeltroSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "settings/SettingsFile.h"

namespace veltro {
namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Takes a key's text into the settings; returns why it was not taken, empty when it was.
using TakeValue = std::string (*)(VeltroSettings& settings, const std::string& text);

std::string TakeJournalPath(VeltroSettings& settings, const std::string& text) {
    // "~/" is the home folder; any other relative path is taken from the settings file's folder,
    // so that it means one file whichever folder a program starts in.
    std::filesystem::path path = text;
    if (text == "~" || text.rfind("~/", 0) == 0) {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return "names the home folder, but there is none";
        }
        path = home + text.substr(1);
    } else if (path.is_relative()) {
        path = settings.file.parent_path() / path;
    }
    settings.journalPath = path.lexically_normal().string();
    return "";
}

std::string TakeCodePage(VeltroSettings& settings, const std::string& text) {
    settings.codePage = text;  // the window checks it when it saves, naming the key
    return "";
}

struct KeyRule {
    const char* key;
    TakeValue take;
};

constexpr KeyRule kKeys[] = {
    {"Journal/Path", TakeJournalPath},
    {"Save/CodePage", TakeCodePage},
};

// Why a value cannot be one text, or empty.
std::string NotOneText(const SettingsValue& value) {
    if (!value.items.empty()) {
        return "holds a list ('" + value.text +
               "'); a value with a comma must be written in double quotes";
    }
    if (value.typed) {
        return "holds a value that is not text ('" + value.text + "')";
    }
    return "";
}

}  // namespace

std::filesystem::path UserSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else if (const std::string home = HomeFolder(); !home.empty()) {
        folder = std::filesystem::path(home) / ".config";
    } else {
        return {};
    }
    return folder / "veltro" / "veltro.conf";
}

VeltroSettings ReadVeltroSettings() {
    const std::filesystem::path file = UserSettingsPath();
    if (file.empty()) {
        return {};
    }
    return ReadVeltroSettings(file);
}

VeltroSettings ReadVeltroSettings(const std::filesystem::path& file) {
    VeltroSettings settings;
    settings.file = file;
    const CSettingsFile read = CSettingsFile::Read(file);
    const auto tell = [&](int line, const std::string& why) {
        settings.problems.push_back(file.string() + (line > 0 ? ":" + std::to_string(line) : "") +
                                    ": " + why);
    };
    for (const SettingsProblem& problem : read.Problems()) {
        tell(problem.line, problem.reason + "; ignored");
    }
    for (const KeyRule& rule : kKeys) {
        const std::optional<SettingsValue> value = read.Find(rule.key);
        if (!value || (value->items.empty() && value->text.empty())) {
            continue;
        }
        std::string why = NotOneText(*value);
        if (why.empty()) {
            why = rule.take(settings, value->text);
        }
        if (!why.empty()) {
            tell(value->line, std::string(rule.key) + " " + why + "; ignored");
        }
    }
    for (const std::string& port : read.ChildKeys("PortMap")) {
        const SettingsValue value = *read.Find("PortMap/" + port);
        if (const std::string why = NotOneText(value); !why.empty()) {
            tell(value.line, "PortMap/" + port + " " + why + "; ignored");
            continue;
        }
        settings.portMap.push_back(port + "=" + value.text);
    }
    return settings;
}

}  // namespace veltro
