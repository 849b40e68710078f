#pragma once
// The journal's tables, versioned with PRAGMA user_version. Each step takes a file from one
// version to the next; a file is never taken backwards.

#include <string>

struct sqlite3;

namespace veltro {

int JournalSchemaVersion(sqlite3* db);  // -1 when it cannot be read

// Brings the file up to targetVersion in one transaction that also rechecks the version, so two
// programs opening a new file at once migrate it once. False with the reason in error.
bool MigrateJournal(sqlite3* db, int targetVersion, std::string& error);

}  // namespace veltro
