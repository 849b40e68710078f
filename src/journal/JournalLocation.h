#pragma once
// Where the journal lives when nothing else is said.

#include <string>

namespace veltro {

// $XDG_DATA_HOME/veltro/journal.sqlite3, else $HOME/.local/share/veltro/journal.sqlite3.
// XDG_DATA_HOME counts only as an absolute path. Empty when neither variable helps.
std::string DefaultJournalPath(const char* xdgDataHome, const char* home);
// The same from the environment (and the password database when HOME is unset).
std::string DefaultJournalPath();

}  // namespace veltro
