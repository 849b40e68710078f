#include "export/ExportCommand.h"

#include <cstring>
#include <filesystem>
#include <sstream>

#include "clinic/ClinicConninfo.h"
#include "clinic/ClinicReader.h"
#include "journal/Journal.h"
#include "journal/JournalLocation.h"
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

// The chosen sessions of the journal, with their records unless only listed; false after
// telling why not.
bool FromJournal(const ExportArgs& args, std::vector<ExportedSession>& exported,
                 std::ostream& err) {
    const std::string path = args.journalPath.empty() ? DefaultJournalPath() : args.journalPath;
    CJournal journal;
    if (!journal.Open(path, CJournal::Mode::ReadOnly)) {
        err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
        return false;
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
            if (leaveOutSimulated && session->simulated) {
                err << "veltro-export: session " << id
                    << " was recorded from a simulated device; --include-simulated exports it\n";
                return false;
            }
            sessions.push_back(std::move(*session));
        }
    } else {
        sessions = journal.ListSessions(args.filter);
        if (!journal.LastError().empty()) {
            err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
            return false;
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
    for (auto& session : sessions) {
        std::vector<RecordRow> records;
        if (!args.list) {
            records = journal.Records(session.id);
            if (!journal.LastError().empty()) {
                err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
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
    // As from a journal: sessions from a simulated device only when asked, listed always.
    const bool leaveOutSimulated = !args.includeSimulated && !args.list;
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
            if (leaveOutSimulated && numbered->front().row.simulated) {
                err << "veltro-export: session " << id
                    << " was recorded from a simulated device; --include-simulated exports it\n";
                return false;
            }
            sessions.push_back(numbered->front());
        }
        if (args.last) {
            auto last = reader.LastSession(args.station, !leaveOutSimulated);
            if (!last) {
                if (reader.Fault()) {
                    return fail();
                }
                const bool onlySimulated = leaveOutSimulated && reader.LastSession(args.station);
                if (reader.Fault()) {
                    return fail();
                }
                err << "veltro-export: " << shown << ": "
                    << (onlySimulated ? "the clinic database holds only sessions from a simulated "
                                        "device; --include-simulated exports them"
                                      : "the clinic database holds no session")
                    << "\n";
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
        const auto simulated =
            leaveOutSimulated
                ? std::erase_if(sessions, [](const ClinicSession& s) { return s.row.simulated; })
                : 0;
        if (simulated != 0) {
            err << "veltro-export: left out " << simulated << " session"
                << (simulated == 1 ? "" : "s")
                << " recorded from a simulated device; --include-simulated exports them\n";
        }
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
