#pragma once
// Exports and the session table written as the journal is read, a page at a time: memory stays
// the same whatever the number of rows, and no read holds the write-ahead log back for long.

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "journal/JournalTypes.h"
#include "journal/SessionExport.h"

namespace veltro {

class CJournal;

// Which sessions: these, in this order; when there are none, those the filter matches.
struct SessionSelection {
    std::vector<std::int64_t> sessionIds;
    SessionFilter filter;
};

// How many rows one read holds at once.
struct ReadPaging {
    int sessions = 256;
    int records = 1024;
};

// Each session selected, in turn, until visit returns false. False when the journal could not
// be read or a session given by its id is not there; the journal's LastError() says why.
bool ForEachSession(CJournal& journal, const SessionSelection& which,
                    const std::function<bool(const SessionRow&)>& visit,
                    const ReadPaging& paging = {});

// The sessions and their records into the writer, then Finish. False as ForEachSession; what
// was written by then is incomplete.
bool StreamExport(CJournal& journal, const SessionSelection& which, CExportWriter& writer,
                  const ReadPaging& paging = {});

// The session table: the sessions are read twice, once for the widths of the columns.
bool StreamSessionTable(CJournal& journal, const SessionSelection& which, std::ostream& out,
                        const ReadPaging& paging = {});

}  // namespace veltro
