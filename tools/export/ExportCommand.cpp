#include "export/ExportCommand.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <streambuf>

#include "journal/Journal.h"
#include "journal/JournalLocation.h"
#include "journal/JournalPages.h"
#include "journal/SessionStream.h"
#include "textfile/FileReplacement.h"

namespace veltro {
namespace {

// The export's text into the new version of the file as it is written, a buffer at a time.
class CReplacementBuffer final : public std::streambuf {
public:
    explicit CReplacementBuffer(CFileReplacement& file) : m_file(file) {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }
    CReplacementBuffer(const CReplacementBuffer&) = delete;
    CReplacementBuffer& operator=(const CReplacementBuffer&) = delete;

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        if (size > 0 && !m_file.Write(pbase(), size)) {
            return -1;
        }
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return 0;
    }

private:
    CFileReplacement& m_file;
    std::array<char, 64 * 1024> m_buffer{};
};

// Written as the journal is read; a failed export never leaves half a file where a good one
// was.
bool ReplaceFile(const std::string& path, const std::function<bool(std::ostream&)>& write,
                 std::string& error) {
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
    bool written = false;
    {
        CReplacementBuffer buffer(file);
        std::ostream out(&buffer);
        written = write(out);
        out.flush();
        written = written && out.good();
    }
    if (!written) {
        if (file.Error() != 0) {
            error = "cannot write " + path + ": " + std::strerror(file.Error());
        }
        file.Discard();
        return false;
    }
    if (!file.Commit()) {
        error = "cannot write " + path + ": " + std::strerror(file.Error());
        return false;
    }
    return true;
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

    SessionSelection which;
    which.filter = args.filter;
    if (!args.sessionIds.empty() || args.last) {
        which.sessionIds = args.sessionIds;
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
            which.sessionIds.push_back(last);
        }
        // Every session named is there, and may be exported, before anything is written.
        for (const std::int64_t id : which.sessionIds) {
            const std::optional<SessionRow> session = journal.Session(id);
            if (!session) {
                err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
                return kExportJournalUnreadable;
            }
            if (leaveOutSimulated && session->simulated) {
                err << "veltro-export: session " << id
                    << " was recorded from a simulated device; --include-simulated exports it\n";
                return kExportJournalUnreadable;
            }
        }
    } else if (leaveOutSimulated) {
        which.filter.includeSimulated = false;
        const std::optional<std::int64_t> simulated =
            CSessionPages::CountSimulated(journal, args.filter);
        if (!simulated) {
            err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
            return kExportJournalUnreadable;
        }
        if (*simulated != 0) {
            err << "veltro-export: left out " << *simulated << " session"
                << (*simulated == 1 ? "" : "s")
                << " recorded from a simulated device; --include-simulated exports them\n";
        }
    }

    bool read = true;
    const auto write = [&](std::ostream& to) {
        if (args.list) {
            read = StreamSessionTable(journal, which, to);
        } else {
            CExportWriter writer(to, args.format);
            read = StreamExport(journal, which, writer);
        }
        return read;
    };
    const auto readFailed = [&] {
        err << "veltro-export: " << path << ": " << journal.LastError() << "\n";
        return kExportJournalUnreadable;
    };

    if (args.outPath.empty()) {
        write(out);
        out << std::flush;
        if (!read) {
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
        if (!read) {
            return readFailed();
        }
        err << "veltro-export: " << (error.empty() ? "cannot write " + args.outPath : error)
            << "\n";
        return kExportJournalUnreadable;
    }
    return kExportOk;
}

}  // namespace veltro
