#include "export/ExportCommand.h"

#include <cstring>
#include <filesystem>
#include <sstream>

#include "analysis/SessionReading.h"
#include "journal/Journal.h"
#include "journal/JournalLocation.h"
#include "journal/NormTableCsv.h"
#include "textfile/FileReplacement.h"

namespace veltro {
namespace {

// A failed export never leaves half a file where a good one was.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& error) {
    CFileReplacement file;
    if (!file.Open(path)) {
        const std::filesystem::path& tried = file.WrittenPath();
        if (tried == file.Target()) {
            error = "cannot write " + path + ": " + std::strerror(file.Error());
        } else {
            const std::filesystem::path folder = tried.parent_path();
            error = "cannot create a file in " + (folder.empty() ? "." : folder.string()) + ": " +
                    std::strerror(file.Error());
        }
        return false;
    }
    if (!file.Write(text.data(), text.size()) || !file.Commit()) {
        error = "cannot write " + path + ": " + std::strerror(file.Error());
        return false;
    }
    return true;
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
        << (table->rows.size() == 1 ? " row" : " rows") << " from " << file
        << ". It is the table in use from now on.\n";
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
        err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
        return kExportJournalUnreadable;
    }
    if (!journal.ReadOnlyReason().empty()) {
        err << "veltro-export: " << path << " is read as it stands: " << journal.ReadOnlyReason()
            << "\n";
    }
    // Invented records never reach an export unasked; the table shows them, marked.
    const bool leaveOutSimulated = !args.includeSimulated && !args.list;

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

    if (args.list) {
        WriteSessionTable(text, sessions);
    } else if (!args.subjects) {
        std::vector<ExportedSession> exported;
        for (auto& session : sessions) {
            ExportedSession e;
            if (!ReadExportedSession(journal, std::move(session), e)) {
                err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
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
