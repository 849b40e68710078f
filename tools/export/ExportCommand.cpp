#include "export/ExportCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "clinic/ClinicConninfo.h"
#include "clinic/ClinicReader.h"
#include "journal/Journal.h"
#include "journal/JournalLocation.h"

namespace veltro {
namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes text to a new file beside path and renames it over path once it is on the disk, so a
// failed export never leaves half a file where a good one was.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& error) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a file in " + FolderOf(path) + ": " + std::strerror(errno);
        return false;
    }
    const char* data = text.data();
    std::size_t left = text.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        if (ok) {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // mkstemp makes the file private; an export is an ordinary file.
    const mode_t mask = umask(0);
    umask(mask);
    ok = ok && fchmod(fd, 0666 & ~mask) == 0 && fsync(fd) == 0;
    const int writeErrno = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    error = "cannot write " + path + ": " + std::strerror(ok ? errno : writeErrno);
    unlink(temp.c_str());
    return false;
}

// The chosen sessions of the journal, with their records unless only listed; false after
// telling why not.
bool FromJournal(const ExportArgs& args, std::vector<ExportedSession>& exported,
                 std::ostream& err) {
    const std::string path = args.journalPath.empty() ? DefaultJournalPath() : args.journalPath;
    CJournal journal;
    if (!journal.Open(path, CJournal::Mode::ReadOnly)) {
        err << "veltro-export: cannot read the journal " << path << ": " << journal.LastError()
            << "\n";
        return false;
    }

    std::vector<SessionRow> sessions;
    if (!args.sessionIds.empty() || args.last) {
        std::vector<std::int64_t> ids = args.sessionIds;
        if (args.last) {
            const std::int64_t last = journal.LastSessionId();
            if (last == 0) {
                err << "veltro-export: " << path << ": "
                    << (journal.LastError().empty() ? "the journal holds no session"
                                                    : journal.LastError())
                    << "\n";
                return false;
            }
            ids.push_back(last);
        }
        for (std::int64_t id : ids) {
            auto session = journal.Session(id);
            if (!session) {
                err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
                return false;
            }
            sessions.push_back(std::move(*session));
        }
    } else {
        sessions = journal.ListSessions(args.filter);
        if (!journal.LastError().empty()) {
            err << "veltro-export: cannot read the journal " << path << ": " << journal.LastError()
                << "\n";
            return false;
        }
    }
    for (auto& session : sessions) {
        std::vector<RecordRow> records;
        if (!args.list) {
            records = journal.Records(session.id);
            if (!journal.LastError().empty()) {
                err << "veltro-export: cannot read the journal " << path << ": "
                    << journal.LastError() << "\n";
                return false;
            }
        }
        exported.push_back({std::move(session), std::move(records)});
    }
    return true;
}

// The same from the clinic database, each session with its station.
bool FromDatabase(const ExportArgs& args, std::vector<ExportedSession>& exported,
                  std::ostream& err) {
    if (const std::string problem = ConninfoProblem(args.database, "--database");
        !problem.empty()) {
        err << "veltro-export: " << problem << "\n";
        return false;
    }
    const std::string shown = MaskedConninfo(args.database);
    CClinicReader reader;
    const auto fail = [&] {
        err << "veltro-export: cannot read the clinic database " << shown << ": "
            << reader.Fault().reason << "\n";
        return false;
    };
    if (!reader.Open(ConninfoForLibpq(args.database))) {
        return fail();
    }
    std::vector<ClinicSession> sessions;
    if (!args.sessionIds.empty() || args.last) {
        for (const std::int64_t id : args.sessionIds) {
            const auto numbered = reader.SessionsNumbered(id, args.station);
            if (!numbered) {
                return fail();
            }
            if (numbered->empty()) {
                err << "veltro-export: " << shown << ": there is no session " << id << "\n";
                return false;
            }
            if (numbered->size() > 1) {
                err << "veltro-export: session " << id << " is on the stations";
                for (const auto& s : *numbered) {
                    err << " " << s.stationName << " (" << s.station << ")";
                }
                err << "; choose one with --station\n";
                return false;
            }
            sessions.push_back(numbered->front());
        }
        if (args.last) {
            auto last = reader.LastSession(args.station);
            if (!last) {
                if (reader.Fault()) {
                    return fail();
                }
                err << "veltro-export: " << shown << ": the clinic database holds no session\n";
                return false;
            }
            sessions.push_back(std::move(*last));
        }
    } else {
        auto listed = reader.ListSessions(args.filter, args.station);
        if (!listed) {
            return fail();
        }
        sessions = std::move(*listed);
    }
    for (auto& s : sessions) {
        std::vector<RecordRow> records;
        if (!args.list) {
            auto read = reader.Records(s);
            if (!read) {
                return fail();
            }
            records = std::move(*read);
        }
        exported.push_back({std::move(s.row), std::move(records), s.stationName, s.station});
    }
    return true;
}

}  // namespace

int RunExport(const ExportArgs& args, std::ostream& out, std::ostream& err) {
    std::vector<ExportedSession> exported;
    if (!(args.databaseGiven ? FromDatabase(args, exported, err)
                             : FromJournal(args, exported, err))) {
        return kExportJournalUnreadable;
    }

    std::ostringstream text;
    if (args.list) {
        std::vector<SessionRow> rows;
        std::vector<std::string> stations;
        for (const auto& e : exported) {
            rows.push_back(e.session);
            if (args.databaseGiven) {
                stations.push_back(e.station);
            }
        }
        WriteSessionTable(text, rows, stations);
    } else {
        WriteExport(text, args.format, exported);
    }

    if (args.outPath.empty()) {
        out << text.str() << std::flush;
        if (!out) {
            err << "veltro-export: cannot write to standard output\n";
            return kExportJournalUnreadable;
        }
        return kExportOk;
    }
    std::string error;
    if (!ReplaceFile(args.outPath, text.str(), error)) {
        err << "veltro-export: " << error << "\n";
        return kExportJournalUnreadable;
    }
    return kExportOk;
}

}  // namespace veltro
