#include "journal/JournalLocation.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace veltro {

std::string DefaultJournalPath(const char* xdgDataHome, const char* home) {
    // The XDG base directory rules call a relative XDG_DATA_HOME invalid, to be ignored.
    if (xdgDataHome && xdgDataHome[0] == '/') {
        return std::string(xdgDataHome) + "/veltro/journal.sqlite3";
    }
    if (home && home[0] != '\0') {
        return std::string(home) + "/.local/share/veltro/journal.sqlite3";
    }
    return {};
}

std::string DefaultJournalPath() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] == '\0') {
        if (const passwd* entry = getpwuid(getuid())) {
            home = entry->pw_dir;
        }
    }
    return DefaultJournalPath(std::getenv("XDG_DATA_HOME"), home);
}

std::string ChooseJournalPath(const std::string& commandLine, const std::string& setting,
                              bool simulated) {
    if (!commandLine.empty()) {
        return commandLine;
    }
    const std::string journal = setting.empty() ? DefaultJournalPath() : setting;
    return simulated && !journal.empty() ? DemoJournalPath(journal) : journal;
}

std::string DemoJournalPath(const std::string& journalPath) {
    const auto slash = journalPath.rfind('/');
    return (slash == std::string::npos ? std::string() : journalPath.substr(0, slash + 1)) +
           "demo-journal.sqlite3";
}

}  // namespace veltro
