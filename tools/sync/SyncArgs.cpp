#include "sync/SyncArgs.h"

namespace veltro {
namespace {

const char* const kAbout =
    "Copies this station's session journal to the clinic's PostgreSQL database: sessions, "
    "records, acknowledgements taken back, session ends, counters and details, each exactly "
    "once. The journal stays the first place a record is kept; the copy follows in the "
    "background and catches up by itself after the server, the network or this program was "
    "away.";

const char* const kClosing =
    "The database: --database, else [Clinic] Database= in\n"
    "~/.config/veltro/veltro.conf, else libpq's defaults (PGHOST, PGDATABASE, ...).\n"
    "It is a libpq connection string (\"host=db.clinic dbname=veltro\n"
    "user=veltro_station sslmode=verify-full\"), a URI, or the name of a service in\n"
    "~/.pg_service.conf, never with a password: libpq reads that from ~/.pgpass or\n"
    "the service file.\n"
    "\n"
    "The station is named by a UUID kept in the journal and by its host name.\n"
    "--follow keeps the state in JOURNAL.clinic-status for --status and the window.\n"
    "\n"
    "Examples:\n"
    "  veltro-sync --init-database --database \"host=db.clinic dbname=veltro\"\n"
    "  veltro-sync --follow\n"
    "  veltro-sync --once --database clinic\n"
    "  veltro-sync --status\n"
    "\n"
    "Exit status:\n"
    "  0  everything is on the server (--once, --status); the database is set up\n"
    "     (--init-database); stopped by SIGINT or SIGTERM (--follow)\n"
    "  1  refused: a wrong password, a missing grant, a database not set up, a\n"
    "     connection string holding a password, a journal that cannot be read\n"
    "  2  bad arguments, told on stderr with \"Try --help\"\n"
    "  3  records are still waiting: the server is unreachable (--once, --status)\n";

std::function<std::string(const std::string&)> Choose(SyncArgs& out, SyncArgs::Action action) {
    return [&out, action](const std::string&) -> std::string {
        if (out.action != SyncArgs::Action::None && out.action != action) {
            return "choose one of --once, --follow, --status and --init-database";
        }
        out.action = action;
        return "";
    };
}

}  // namespace

COptionTable SyncOptionTable(SyncArgs& out) {
    std::vector<CommandOption> options = {
        {"once", 0, nullptr,
         "Copy what is waiting and exit: 0 when everything is on the server, 3 when records "
         "still wait, 1 when the server refuses (default: off).",
         Choose(out, SyncArgs::Action::Once)},
        {"follow", 0, nullptr,
         "Keep copying as the journal is written, until SIGINT or SIGTERM; the station's "
         "regular sync, which the veltro-sync user service runs (default: off).",
         Choose(out, SyncArgs::Action::Follow)},
        {"status", 0, nullptr,
         "Print how the copy stands (\"clinic: up to date\") and exit: 0 when up to date, 3 "
         "when records wait (default: off).",
         Choose(out, SyncArgs::Action::Status)},
        {"init-database", 0, nullptr,
         "Create or update the clinic database's tables and the roles veltro_station (adds "
         "and reads) and veltro_reader (reads), connected as its administrator (default: off).",
         Choose(out, SyncArgs::Action::InitDatabase)},
        {"journal", 'j', "PATH",
         "The journal file (default: Journal/Path in the settings, else "
         "$XDG_DATA_HOME/veltro/journal.sqlite3, that is "
         "~/.local/share/veltro/journal.sqlite3).",
         StoreValue(out.journalPath)},
        {"database", 'd', "CONNINFO",
         "The clinic database, without a password (default: [Clinic] Database= in the "
         "settings, else libpq's defaults).",
         [&out](const std::string& v) -> std::string {
             out.database = v;
             out.databaseGiven = true;
             return "";
         }},
    };
    COptionTable table(
        {"veltro-sync", "--once|--follow|--status|--init-database [OPTION]...", kAbout, kClosing},
        std::move(options));
    table.SetFinalCheck([&out]() -> std::string {
        if (out.action == SyncArgs::Action::None) {
            return "say what to do: --once, --follow, --status or --init-database";
        }
        return "";
    });
    return table;
}

}  // namespace veltro
