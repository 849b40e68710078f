#include "export/ExportCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "journal/Journal.h"
#include "journal/JournalLocation.h"
#include "journal/SessionStream.h"

namespace veltro {
namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes a new file beside path as the export is read and renames it over path once it is on
// the disk, so a failed export never leaves half a file where a good one was.
bool ReplaceFile(const std::string& path, const std::function<bool(std::ostream&)>& write,
                 std::string& error) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a file in " + FolderOf(path) + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        ok = file.is_open() && write(file);
        file.flush();
        ok = ok && file.good();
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
        err << "veltro-export: cannot read the journal " << path << ": " << journal.LastError()
            << "\n";
        return kExportJournalUnreadable;
    }

    SessionSelection which;
    which.filter = args.filter;
    if (!args.sessionIds.empty() || args.last) {
        which.sessionIds = args.sessionIds;
        if (args.last) {
            const std::int64_t last = journal.LastSessionId();
            if (last == 0) {
                err << "veltro-export: " << path << ": "
                    << (journal.LastError().empty() ? "the journal holds no session"
                                                    : journal.LastError())
                    << "\n";
                return kExportJournalUnreadable;
            }
            which.sessionIds.push_back(last);
        }
        // Every session named must be there before anything is written.
        for (const std::int64_t id : which.sessionIds) {
            if (!journal.Session(id)) {
                err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
                return kExportJournalUnreadable;
            }
        }
    }

    bool readOk = true;
    const auto write = [&](std::ostream& to) {
        if (args.list) {
            readOk = StreamSessionTable(journal, which, to);
        } else {
            CExportWriter writer(to, args.format);
            readOk = StreamExport(journal, which, writer);
        }
        return readOk;
    };
    const auto readFailed = [&] {
        err << "veltro-export: cannot read the journal " << path << ": " << journal.LastError()
            << "\n";
        return kExportJournalUnreadable;
    };

    if (args.outPath.empty()) {
        write(out);
        out << std::flush;
        if (!readOk) {
            return readFailed();
        }
        if (!out) {
            err << "veltro-export: cannot write to standard output\n";
            return kExportJournalUnreadable;
        }
        return kExportOk;
    }
    std::string error;
    if (!ReplaceFile(args.outPath, write, error)) {
        if (!readOk) {
            return readFailed();
        }
        err << "veltro-export: " << error << "\n";
        return kExportJournalUnreadable;
    }
    return kExportOk;
}

}  // namespace veltro
