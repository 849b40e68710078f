#pragma once
// The command line of veltro-sync.

#include <string>

#include "common/OptionTable.h"

namespace veltro {

inline constexpr int kSyncOk = 0;       // everything is on the server; or done
inline constexpr int kSyncRefused = 1;  // the server or the journal said no
inline constexpr int kSyncBadArguments = kExitBadArguments;
inline constexpr int kSyncWaiting = 3;  // records wait: the server is unreachable

struct SyncArgs {
    enum class Action { None, Once, Follow, Status, InitDatabase };
    Action action = Action::None;
    std::string journalPath;  // --journal PATH; empty: the settings, else the default
    std::string database;     // --database CONNINFO; empty: the settings, else libpq's defaults
    bool databaseGiven = false;
};

// The options of veltro-sync, written into out as they are parsed; out must outlive the table.
COptionTable SyncOptionTable(SyncArgs& out);

}  // namespace veltro
