#include "export/ExportCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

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

}  // namespace

int RunExport(const ExportArgs& args, std::ostream& out, std::ostream& err) {
    const std::string path = args.journalPath.empty() ? DefaultJournalPath() : args.journalPath;
    CJournal journal;
    if (!journal.Open(path, CJournal::Mode::ReadOnly)) {
        err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
        return kExportJournalUnreadable;
    }
    if (!journal.ReadOnlyReason().empty()) {
        err << "veltro-export: " << path << " is read as it stands: " << journal.ReadOnlyReason()
            << "\n";
    }
    // Invented records never reach an export unasked; the table shows them, marked.
    const bool leaveOutSimulated = !args.includeSimulated && !args.list;

    std::vector<SessionRow> sessions;
    if (!args.sessionIds.empty() || args.last) {
        std::vector<std::int64_t> ids = args.sessionIds;
        if (args.last) {
            const std::int64_t last = journal.LastSessionId(!leaveOutSimulated);
            if (last == 0) {
                err << "veltro-export: " << path << ": "
                    << (!journal.LastError().empty() ? journal.LastError()
                        : journal.LastSessionId() != 0
                            ? "the journal holds only sessions from a simulated device; "
                              "--include-simulated exports them"
                            : "the journal holds no session")
                    << "\n";
                return kExportJournalUnreadable;
            }
            ids.push_back(last);
        }
        for (std::int64_t id : ids) {
            auto session = journal.Session(id);
            if (!session) {
                err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
                return kExportJournalUnreadable;
            }
            if (leaveOutSimulated && session->simulated) {
                err << "veltro-export: session " << id
                    << " was recorded from a simulated device; --include-simulated exports it\n";
                return kExportJournalUnreadable;
            }
            sessions.push_back(std::move(*session));
        }
    } else {
        sessions = journal.ListSessions(args.filter);
        if (!journal.LastError().empty()) {
            err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
            return kExportJournalUnreadable;
        }
        const auto simulated =
            leaveOutSimulated
                ? std::erase_if(sessions, [](const SessionRow& s) { return s.simulated; })
                : 0;
        if (simulated != 0) {
            err << "veltro-export: left out " << simulated << " session"
                << (simulated == 1 ? "" : "s")
                << " recorded from a simulated device; --include-simulated exports them\n";
        }
    }

    std::ostringstream text;
    if (args.list) {
        WriteSessionTable(text, sessions);
    } else {
        std::vector<ExportedSession> exported;
        for (auto& session : sessions) {
            auto records = journal.Records(session.id);
            if (!journal.LastError().empty()) {
                err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
                return kExportJournalUnreadable;
            }
            exported.push_back({std::move(session), std::move(records)});
        }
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
