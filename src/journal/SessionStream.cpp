#include "journal/SessionStream.h"

#include "journal/Journal.h"
#include "journal/JournalPages.h"

namespace veltro {

bool ForEachSession(CJournal& journal, const SessionSelection& which,
                    const std::function<bool(const SessionRow&)>& visit, const ReadPaging& paging) {
    if (!which.sessionIds.empty()) {
        for (const std::int64_t id : which.sessionIds) {
            const std::optional<SessionRow> session = journal.Session(id);
            if (!session) {
                return false;
            }
            if (!visit(*session)) {
                return true;
            }
        }
        return true;
    }
    CSessionPages pages(journal, which.filter, paging.sessions);
    std::vector<SessionRow> page;
    while (pages.Next(page)) {
        for (const SessionRow& session : page) {
            if (!visit(session)) {
                return true;
            }
        }
    }
    return !pages.Failed();
}

bool StreamExport(CJournal& journal, const SessionSelection& which, CExportWriter& writer,
                  const ReadPaging& paging) {
    bool ok = true;
    std::vector<RecordRow> page;
    const bool read = ForEachSession(
        journal, which,
        [&](const SessionRow& session) {
            writer.Session(session);
            CRecordPages records(journal, session.id, paging.records);
            while (records.Next(page)) {
                for (const RecordRow& record : page) {
                    writer.Record(record);
                }
            }
            ok = !records.Failed();
            return ok;
        },
        paging);
    if (!read || !ok) {
        return false;
    }
    writer.Finish();
    return true;
}

bool StreamSessionTable(CJournal& journal, const SessionSelection& which, std::ostream& out,
                        const ReadPaging& paging) {
    CSessionTableWriter table;
    if (!ForEachSession(
            journal, which,
            [&](const SessionRow& session) {
                table.Measure(session);
                return true;
            },
            paging)) {
        return false;
    }
    table.WriteHeader(out);
    return ForEachSession(
        journal, which,
        [&](const SessionRow& session) {
            table.WriteRow(out, session);
            return true;
        },
        paging);
}

}  // namespace veltro
