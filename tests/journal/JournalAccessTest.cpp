// Who may read the journal's files, and a journal read where nobody may write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "journal/Journal.h"
#include "journal/JournalTestSupport.h"
#include "support/Unprivileged.h"

namespace veltro {
namespace {

using test::ScratchDir;

struct FileMode {
    mode_t mode = 0;
    gid_t group = 0;
};

FileMode ModeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    return {st.st_mode & 07777, st.st_gid};
}

// A session with one record, so that the journal and its -wal and -shm all exist.
void WriteOneRecord(CJournal& journal) {
    const std::int64_t session = journal.BeginSession(test::StartedAt("2026-12-01T09:00:00.000Z"));
    ASSERT_NE(session, 0) << journal.LastError();
    RecordRow row = test::TrialRow(session, 1, 325);
    ASSERT_TRUE(journal.AppendRecord(row)) << journal.LastError();
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_old); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_old;
};

// Owner-only in an ordinary folder; read and write for the folder's group where an
// administrator shares the folder with a group (setgid), whatever the umask says.
TEST(JournalFiles, newJournalIsTheOwnersOrTheSharedFoldersGroupsWhateverTheUmask) {
    struct Case {
        const char* name;
        bool sharedFolder;
        mode_t umask;
        mode_t expected;
    };
    const Case cases[] = {
        {"private folder, usual umask", false, 022, 0600},
        {"private folder, no umask", false, 0, 0600},
        {"shared folder, usual umask", true, 022, 0660},
        {"shared folder, strict umask", true, 077, 0660},
    };
    // Root may hand the folder to any group; anyone else shares with a group of their own.
    const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
    for (const auto& [name, shared, mask, expected] : cases) {
        ScratchDir dir;
        const std::string folder = (dir / "grip").string();
        ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0) << name;
        if (shared) {
            ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), group), 0) << name;
            ASSERT_EQ(::chmod(folder.c_str(), 02770), 0) << name;
        }
        const std::string path = folder + "/journal.sqlite3";
        const UmaskScope umask(mask);
        CJournal journal;
        ASSERT_TRUE(journal.Open(path)) << name << ": " << journal.LastError();
        WriteOneRecord(journal);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const FileMode file = ModeOf(path + suffix);
            EXPECT_EQ(file.mode, expected)
                << name << ": journal.sqlite3" << suffix << " is 0" << std::oct << file.mode;
            if (shared) {
                EXPECT_EQ(file.group, group) << name << ": journal.sqlite3" << suffix;
            }
        }
    }
}

// A journal an earlier version made readable by everyone stops being so when next opened.
TEST(JournalFiles, journalReadableByEveryoneLosesWhatOthersMayDo) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    {
        CJournal journal;
        ASSERT_TRUE(journal.Open(path)) << journal.LastError();
    }
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    CJournal journal;
    ASSERT_TRUE(journal.Open(path)) << journal.LastError();
    WriteOneRecord(journal);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_EQ(ModeOf(path + suffix).mode, 0640u) << "journal.sqlite3" << suffix;
    }
}

// A journal copied where nobody may write (an archive on read-only storage, or a folder the
// reader may not write) is read as it stands, and says why once.
TEST(JournalReadOnly, journalWhereNobodyMayWriteIsReadAsItStandsAndSaysWhy) {
    struct Case {
        const char* name;
        test::FolderView view;
        bool asAnotherUser;  // reads as nobody, who may not write the folder
        bool withItsLog;     // copied while a writer had changes in the log
        const char* reason;
        std::size_t sessions;
    };
    const Case cases[] = {
        {"read-only mount", test::FolderView::ReadOnly, false, false, "read-only file system", 2},
        {"read-only mount, log copied too", test::FolderView::ReadOnly, false, true,
         "-wal, cannot be read there", 1},
        {"folder the reader may not write", test::FolderView::AsIs, true, false, "is read-only", 2},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string source = (dir / "journal.sqlite3").string();
        const std::string archive = (dir / "archive").string();
        const std::string path = archive + "/journal.sqlite3";
        std::filesystem::create_directory(archive);
        CJournal writer;
        ASSERT_TRUE(writer.Open(source)) << writer.LastError();
        WriteOneRecord(writer);
        if (c.withItsLog) {
            // The first session checkpointed into the file; the second only in the log.
            writer.Close();
            ASSERT_TRUE(writer.Open(source)) << writer.LastError();
            WriteOneRecord(writer);
            std::filesystem::copy_file(source + "-wal", path + "-wal");
        } else {
            WriteOneRecord(writer);
            writer.Close();  // a clean end leaves the file alone, without -wal or -shm
        }
        std::filesystem::copy_file(source, path);
        writer.Close();  // no thread of it left when the reader's process is forked
        ASSERT_FALSE(std::filesystem::exists(path + "-shm")) << c.name;
        if (c.asAnotherUser) {
            // Readable by the other user, but the folder is not theirs to write.
            ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
            ASSERT_EQ(::chmod(archive.c_str(), ::geteuid() == 0 ? 0755 : 0555), 0);
            ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        }
        const auto child = test::RunInChild(archive, c.view, [&](int out) {
            if (c.asAnotherUser && !test::BecomeNobody()) {
                return 3;
            }
            CJournal reader;
            if (!reader.Open(path, CJournal::Mode::ReadOnly)) {
                test::WriteText(out, reader.LastError());
                return 1;
            }
            const auto sessions = reader.ListSessions();
            std::size_t records = 0;
            for (const SessionRow& s : sessions) {
                records += reader.Records(s.id).size();
            }
            test::WriteText(out, std::to_string(sessions.size()) + " " + std::to_string(records) +
                                     "|" + reader.ReadOnlyReason() + "|" + reader.LastError());
            return 0;
        });
        ::chmod(archive.c_str(), 0700);
        if (child.exitCode == 77) {
            GTEST_SKIP() << "no mount namespace here";
        }
        ASSERT_EQ(child.exitCode, 0) << c.name << ": " << child.output;
        const std::string counts = std::to_string(c.sessions) + " " + std::to_string(c.sessions);
        EXPECT_EQ(child.output.rfind(counts + "|", 0), 0u) << c.name << ": " << child.output;
        EXPECT_NE(child.output.find(c.reason), std::string::npos) << c.name << ": " << child.output;
        EXPECT_EQ(child.output.back(), '|') << c.name << ": an error: " << child.output;
    }
}

// A reader that can make the -shm file needs nothing special, and says nothing.
TEST(JournalReadOnly, journalInAWritableFolderIsReadAsUsual) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    {
        CJournal writer;
        ASSERT_TRUE(writer.Open(path)) << writer.LastError();
        WriteOneRecord(writer);
    }
    CJournal reader;
    ASSERT_TRUE(reader.Open(path, CJournal::Mode::ReadOnly)) << reader.LastError();
    EXPECT_EQ(reader.ListSessions().size(), 1u);
    EXPECT_TRUE(reader.ReadOnlyReason().empty()) << reader.ReadOnlyReason();
}

}  // namespace
}  // namespace veltro
