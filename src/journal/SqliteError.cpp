#include "journal/SqliteError.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace veltro {

std::string DescribeSqliteError(sqlite3* db, int rc) {
    const int systemErrno = db ? sqlite3_system_errno(db) : 0;
    if (systemErrno == ENOSPC || (rc & 0xff) == SQLITE_FULL) {
        return "the disk is full";
    }
    if (systemErrno == EROFS) {
        return "the file system is read-only";
    }
    switch (rc & 0xff) {
        case SQLITE_READONLY:
            return "the journal is read-only";
        case SQLITE_NOTADB:
            return "the file is not a journal, or it is damaged";
        case SQLITE_CORRUPT:
            return "the journal file is damaged";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "another program holds the journal locked for too long";
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return "permission denied";
        default:
            break;
    }
    std::string reason = sqlite3_errstr(rc);
    if (systemErrno != 0) {
        reason += " (";
        reason += std::strerror(systemErrno);
        reason += ")";
    }
    return reason;
}

}  // namespace veltro
