#pragma once
// SQLite's result codes as reasons a person can act on.

#include <string>

struct sqlite3;

namespace veltro {

// db may be null (then only rc counts).
std::string DescribeSqliteError(sqlite3* db, int rc);

}  // namespace veltro
