#include "browse/SessionContent.h"

#include <sqlite3.h>

#include "analysis/JournalRecords.h"
#include "journal/Journal.h"
#include "journal/JournalPages.h"
#include "journal/JournalRows.h"
#include "journal/SqliteStatement.h"

namespace veltro {

std::string CSessionContentQuery::PreviousOnDeviceSql() {
    return "SELECT s.id FROM sessions s WHERE s.device_path = ?1 AND s.id < ?2"
           " ORDER BY s.id DESC LIMIT 1";
}

std::string CSessionContentQuery::UnacknowledgedSql() {
    return std::string("SELECT ") + RecordSelectList() +
           " FROM records r WHERE r.session_id = ?1 AND r.acknowledged = 0 ORDER BY r.sequence";
}

std::optional<SessionContent> CSessionContentQuery::Read(CJournal& journal,
                                                         std::int64_t sessionId) {
    std::optional<SessionRow> session = journal.Session(sessionId);
    if (!session) {
        return std::nullopt;
    }
    SessionContent content;
    content.session = std::move(*session);
    CRecordPages records(journal, sessionId);
    std::vector<RecordRow> page;
    while (records.Next(page)) {
        content.records.insert(content.records.end(), std::make_move_iterator(page.begin()),
                               std::make_move_iterator(page.end()));
    }
    if (records.Failed()) {
        return std::nullopt;
    }

    CSqliteStatement previous;
    if (!journal.Prepare(PreviousOnDeviceSql(), previous)) {
        return std::nullopt;
    }
    previous.Bind(1, content.session.devicePath);
    previous.Bind(2, sessionId);
    int rc = previous.Step();
    if (rc == SQLITE_DONE) {
        return content;
    }
    if (rc != SQLITE_ROW) {
        journal.ReadFailed(rc);
        return std::nullopt;
    }
    const std::int64_t previousId = previous.Int(0);
    previous.Reset();

    CSqliteStatement unacknowledged;
    if (!journal.Prepare(UnacknowledgedSql(), unacknowledged)) {
        return std::nullopt;
    }
    unacknowledged.Bind(1, previousId);
    while ((rc = unacknowledged.Step()) == SQLITE_ROW) {
        content.earlierUnacknowledged.push_back(ToTrialRecord(ReadRecordRow(unacknowledged)));
    }
    if (rc != SQLITE_DONE) {
        journal.ReadFailed(rc);
        return std::nullopt;
    }
    return content;
}

}  // namespace veltro
