#pragma once
// Where the journal lives when nothing else is said.

#include <string>

namespace veltro {

// $XDG_DATA_HOME/veltro/journal.sqlite3, else $HOME/.local/share/veltro/journal.sqlite3.
// XDG_DATA_HOME counts only as an absolute path. Empty when neither variable helps.
std::string DefaultJournalPath(const char* xdgDataHome, const char* home);
// The same from the environment (and the password database when HOME is unset).
std::string DefaultJournalPath();

// The journal a program keeps: the command line's, else the settings file's Journal/Path, else
// the default. A simulated device's records go beside that one, into demo-journal.sqlite3, unless
// the command line names the file.
std::string ChooseJournalPath(const std::string& commandLine, const std::string& setting,
                              bool simulated = false);
// demo-journal.sqlite3 in the folder of journalPath.
std::string DemoJournalPath(const std::string& journalPath);

}  // namespace veltro
