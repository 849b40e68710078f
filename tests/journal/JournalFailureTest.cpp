#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "journal/Journal.h"
#include "journal/JournalTestSupport.h"

namespace veltro {
namespace {

using test::ScratchDir;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A folder the journal cannot be created in: the reason names the cause, and the folder.
TEST(JournalFailure, folderThatCannotTakeTheJournalIsNamedInTheReason) {
    struct Case {
        test::FolderView view;
        bool fillFirst;
        const char* reason;
    };
    const Case cases[] = {{test::FolderView::ReadOnly, false, "read-only"},
                          {test::FolderView::TinyFileSystem, true, "the disk is full"}};
    for (const auto& [view, fillFirst, reason] : cases) {
        ScratchDir dir;
        const std::string folder = dir.path().string();
        // clang 14 captures no structured binding: the lambda gets a copy.
        const auto child = test::RunInChild(folder, view, [&, fill = fillFirst](int out) {
            if (fill) {
                std::ofstream filler(folder + "/filler", std::ios::binary);
                const std::string block(4096, 'f');
                while (filler.write(block.data(), block.size())) {
                }
            }
            CJournal journal;
            const bool opened = journal.Open(folder + "/journal.sqlite3");
            test::WriteText(out, journal.LastError());
            return opened ? 1 : 0;
        });
        if (child.exitCode == 77) {
            GTEST_SKIP() << "no mount namespace here";
        }
        EXPECT_EQ(child.exitCode, 0) << reason;
        EXPECT_TRUE(Contains(child.output, reason)) << child.output;
        if (!fillFirst) {
            EXPECT_TRUE(Contains(child.output, folder)) << child.output;
        }
    }
}

// The disk fills while records arrive: the failing insert says so, and every record committed
// before it is still there.
TEST(JournalFailure, fullDiskIsNamedAndEarlierRecordsStay) {
    ScratchDir dir;
    const std::string folder = dir.path().string();
    const auto child = test::RunInChild(folder, test::FolderView::TinyFileSystem, [&](int out) {
        CJournal journal;
        if (!journal.Open(folder + "/journal.sqlite3")) {
            test::WriteText(out, "open: " + journal.LastError());
            return 1;
        }
        const auto session = journal.BeginSession({});
        int written = 0;
        for (int seq = 1; seq < 100000; ++seq) {
            RecordRow row = test::TrialRow(session, seq, seq);
            row.reportText.append(400, u'x');
            if (!journal.AppendRecord(row)) {
                break;
            }
            ++written;
        }
        const std::string error = journal.LastError();
        const auto kept = journal.Records(session).size();
        test::WriteText(out, error + "\n" + std::to_string(written) + " " + std::to_string(kept));
        return 0;
    });
    if (child.exitCode == 77) {
        GTEST_SKIP() << "no mount namespace here";
    }
    ASSERT_EQ(child.exitCode, 0) << child.output;
    EXPECT_TRUE(Contains(child.output, "the disk is full")) << child.output;
    int written = 0;
    int kept = -1;
    ASSERT_EQ(std::sscanf(child.output.substr(child.output.find('\n') + 1).c_str(), "%d %d",
                          &written, &kept),
              2);
    EXPECT_GT(written, 0);
    EXPECT_EQ(kept, written);
}

TEST(JournalFailure, fileThatIsNoJournalIsRefusedAndLeftAsItWas) {
    ScratchDir dir;
    const auto path = dir / "journal.sqlite3";
    const std::string garbage(8192, '\x5a');
    std::ofstream(path, std::ios::binary) << garbage;
    for (auto mode : {CJournal::Mode::ReadWrite, CJournal::Mode::ReadOnly}) {
        CJournal journal;
        EXPECT_FALSE(journal.Open(path.string(), mode));
        EXPECT_TRUE(Contains(journal.LastError(), "not a journal")) << journal.LastError();
    }
    EXPECT_EQ(test::ReadBytes(path), test::Bytes(garbage));
}

TEST(JournalFailure, damagedJournalIsNamedAsDamaged) {
    ScratchDir dir;
    const std::string path = (dir / "journal.sqlite3").string();
    {
        CJournal journal;
        ASSERT_TRUE(journal.Open(path));
        const auto session = journal.BeginSession({});
        RecordRow row = test::TrialRow(session, 1, 1);
        ASSERT_TRUE(journal.AppendRecord(row));
    }
    // Keep the header page, spoil the table pages after it.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    const std::string spoiled(8192, '\xff');
    file.write(spoiled.data(), spoiled.size());
    file.close();

    CJournal journal;
    EXPECT_FALSE(journal.Open(path));
    EXPECT_TRUE(Contains(journal.LastError(), "damaged")) << journal.LastError();
}

TEST(JournalFailure, unusablePathsGiveTheirReason) {
    ScratchDir dir;
    std::ofstream(dir / "plain-file") << "x";
    struct Case {
        std::string path;
        CJournal::Mode mode;
        std::string reason;
    };
    const Case cases[] = {
        {"", CJournal::Mode::ReadWrite, "no journal path"},
        {(dir / "plain-file/journal.sqlite3").string(), CJournal::Mode::ReadWrite,
         "is not a folder"},
        {(dir / "missing.sqlite3").string(), CJournal::Mode::ReadOnly, "there is no journal"},
    };
    for (const auto& [path, mode, reason] : cases) {
        CJournal journal;
        EXPECT_FALSE(journal.Open(path, mode)) << path;
        EXPECT_TRUE(Contains(journal.LastError(), reason)) << path << ": " << journal.LastError();
        EXPECT_EQ(journal.Path(), path);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite3"));
}

TEST(JournalFailure, callsOnAClosedJournalFailWithAReason) {
    CJournal journal;
    RecordRow row = test::TrialRow(1, 1, 1);
    EXPECT_FALSE(journal.AppendRecord(row));
    EXPECT_TRUE(Contains(journal.LastError(), "not open"));
    EXPECT_EQ(journal.BeginSession({}), 0);
    EXPECT_TRUE(journal.ListSessions().empty());
    EXPECT_FALSE(journal.EndSession(1, SessionEnd::Operator));
}

}  // namespace
}  // namespace veltro
