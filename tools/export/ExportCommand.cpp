#include "export/ExportCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "analysis/SessionReading.h"
#include "journal/Journal.h"
#include "journal/JournalLocation.h"
#include "journal/NormTableCsv.h"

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

int ImportNorms(const std::string& journalPath, const std::string& file, std::ostream& out,
                std::ostream& err) {
    std::vector<std::string> problems;
    const std::optional<NormTable> table = ReadNormTableFile(file, problems);
    if (!table) {
        for (const std::string& problem : problems) {
            err << "veltro-export: " << file << ": " << problem << "\n";
        }
        err << "veltro-export: nothing was imported\n";
        return kExportJournalUnreadable;
    }
    CJournal journal;
    if (!journal.Open(journalPath) || journal.ImportNormTable(*table) == 0) {
        err << "veltro-export: cannot import into the journal " << journalPath << ": "
            << journal.LastError() << "\n";
        return kExportJournalUnreadable;
    }
    out << "Imported the normative table \"" << table->source << "\": " << table->rows.size()
        << " rows from " << file << ". It is the table in use from now on.\n";
    return kExportOk;
}

}  // namespace

int RunExport(const ExportArgs& args, std::ostream& out, std::ostream& err) {
    const std::string path = args.journalPath.empty() ? DefaultJournalPath() : args.journalPath;
    if (!args.importNorms.empty()) {
        return ImportNorms(path, args.importNorms, out, err);
    }
    CJournal journal;
    if (!journal.Open(path, CJournal::Mode::ReadOnly)) {
        err << "veltro-export: cannot read the journal " << path << ": " << journal.LastError()
            << "\n";
        return kExportJournalUnreadable;
    }

    std::ostringstream text;
    std::vector<SessionRow> sessions;
    if (args.subjects) {
        const std::vector<SubjectRow> subjects = journal.ListSubjects();
        if (!journal.LastError().empty()) {
            err << "veltro-export: cannot read the journal " << path << ": " << journal.LastError()
                << "\n";
            return kExportJournalUnreadable;
        }
        WriteSubjectTable(text, subjects);
    } else if (!args.sessionIds.empty() || args.last) {
        std::vector<std::int64_t> ids = args.sessionIds;
        if (args.last) {
            const std::int64_t last = journal.LastSessionId();
            if (last == 0) {
                err << "veltro-export: " << path << ": "
                    << (journal.LastError().empty() ? "the journal holds no session"
                                                    : journal.LastError())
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
            sessions.push_back(std::move(*session));
        }
    } else {
        sessions = journal.ListSessions(args.filter);
        if (!journal.LastError().empty()) {
            err << "veltro-export: cannot read the journal " << path << ": " << journal.LastError()
                << "\n";
            return kExportJournalUnreadable;
        }
    }

    if (args.list) {
        WriteSessionTable(text, sessions);
    } else if (!args.subjects) {
        std::vector<ExportedSession> exported;
        for (auto& session : sessions) {
            ExportedSession e;
            if (!ReadExportedSession(journal, std::move(session), e)) {
                err << "veltro-export: cannot read the journal " << path << ": "
                    << journal.LastError() << "\n";
                return kExportJournalUnreadable;
            }
            exported.push_back(std::move(e));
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
