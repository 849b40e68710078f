#pragma once
// How sessions and records are read from the journal's tables, shared by everything that reads
// them so that a new column is read alike everywhere.

#include <string>

#include "journal/JournalTypes.h"

namespace veltro {

class CSqliteStatement;

// The columns ReadSession expects, in order, from sessions aliased s; version is the file's.
std::string SessionColumns(int version);
// How many columns SessionColumns names: a column selected after them is at this index.
inline constexpr int kSessionColumnCount = 20;
SessionRow ReadSession(const CSqliteStatement& st);

// The columns ReadRecord expects, in order, from records.
extern const char* const kRecordColumns;
RecordRow ReadRecord(const CSqliteStatement& st);

}  // namespace veltro
