#pragma once
// How the journal's reads turn a session's columns into a SessionRow; shared by the files that
// make up CJournal.

#include <string>

#include "journal/JournalTypes.h"

namespace veltro {

class CSqliteStatement;

// The select list ReadSession expects for a file of this schema version, over "sessions s".
std::string SessionColumns(int version);
SessionRow ReadSession(const CSqliteStatement& st);

}  // namespace veltro
