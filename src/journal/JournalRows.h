#pragma once
// The columns a session or a record row is read from, and the rows read from them, for every
// query that lists them: one place knows how a row is stored.

#include <string>

#include "journal/JournalTypes.h"

namespace veltro {

class CSqliteStatement;

// The select list of a session row for a file at this schema version, sessions aliased "s".
// Older files have no dominant hand, no simulated flag and no counts of their own; the counts
// are then counted.
std::string SessionSelectList(int schemaVersion);
inline constexpr int kSessionColumnCount = 20;
// Whether session "s" was recorded from a simulated device; files older than version 3 hold
// none.
std::string SimulatedColumn(int schemaVersion);
// The row from the columns that SessionSelectList put first at column first.
SessionRow ReadSessionRow(const CSqliteStatement& st, int first = 0);

// The select list of a record row, records aliased "r".
const char* RecordSelectList();
inline constexpr int kRecordColumnCount = 18;
RecordRow ReadRecordRow(const CSqliteStatement& st, int first = 0);

}  // namespace veltro
