#include "textfile/FileReplacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "TextFileTestSupport.h"
#include "support/Unprivileged.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using Staging = CFileReplacement::Staging;
using test::Bytes;
using test::FileNames;
using test::ReadBytes;
using test::ScratchDir;

struct StagingCase {
    Staging staging;
    const char* name;
    bool keepsUnfinished;  // what was written stays readable when not put in place
};

const StagingCase kStagings[] = {
    {Staging::Hidden, "hidden", false},
    {Staging::Partial, "partial", true},
};

void Write(CFileReplacement& file, const std::string& text) {
    ASSERT_TRUE(file.Write(text.data(), text.size())) << file.Error();
}

// Committed, the new version is the file; otherwise the old file stays byte for byte, and
// beside it is the unfinished new version only where the staging promises it.
TEST(FileReplacement, theOldFileStaysUntilCommitAndWhatIsLeftOtherwiseFollowsTheStaging) {
    for (const auto& c : kStagings) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const fs::path target = dir / "run.txt";
        std::ofstream(target) << "old";
        const auto leftover = [&](const std::string& written) {
            std::vector<std::string> names = {"run.txt"};
            if (c.keepsUnfinished) {
                names.push_back("run.txt.partial");
                EXPECT_EQ(ReadBytes(dir / "run.txt.partial"), Bytes(written));
            }
            EXPECT_EQ(FileNames(dir.path()), names);
            EXPECT_EQ(ReadBytes(target), Bytes("old"));
        };

        {  // Abandoned: destroyed without Commit.
            CFileReplacement file;
            ASSERT_TRUE(file.Open(target, c.staging));
            Write(file, "abandoned");
            EXPECT_NE(file.WrittenPath(), file.Target());
            EXPECT_EQ(ReadBytes(file.WrittenPath()), Bytes("abandoned"));
        }
        leftover("abandoned");

        {  // A failure of the caller's own: Commit refuses.
            CFileReplacement file;
            ASSERT_TRUE(file.Open(target, c.staging));
            Write(file, "unencodable");
            file.Fail(EINVAL);
            EXPECT_FALSE(file.Write("x", 1));
            EXPECT_FALSE(file.Commit());
            EXPECT_EQ(file.Error(), EINVAL);
        }
        leftover("unencodable");

        {  // Discarded: nothing is left, whatever the staging.
            CFileReplacement file;
            ASSERT_TRUE(file.Open(target, c.staging));
            Write(file, "discarded");
            file.Discard();
            EXPECT_FALSE(file.IsOpen());
        }
        EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"run.txt"});

        {  // Committed: the whole new version, and nothing beside it.
            CFileReplacement file;
            ASSERT_TRUE(file.Open(target, c.staging));
            Write(file, "new ");
            Write(file, "version");
            EXPECT_EQ(ReadBytes(target), Bytes("old"));
            ASSERT_TRUE(file.Commit()) << file.Error();
            EXPECT_EQ(file.WrittenPath(), target);
        }
        EXPECT_EQ(ReadBytes(target), Bytes("new version"));
        EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"run.txt"});
    }
}

// The rename fails when a folder has taken the target's name since Open.
TEST(FileReplacement, aFailedRenameLeavesTheTargetAndKeepsOnlyAPartialFile) {
    for (const auto& c : kStagings) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const fs::path target = dir / "run.txt";
        CFileReplacement file;
        ASSERT_TRUE(file.Open(target, c.staging));
        Write(file, "records");
        fs::create_directory(target);
        std::ofstream(target / "inside") << "x";
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(file.Error(), EISDIR);
        EXPECT_EQ(FileNames(target), std::vector<std::string>{"inside"});
        if (c.keepsUnfinished) {
            EXPECT_EQ(file.WrittenPath(), dir / "run.txt.partial");
            EXPECT_EQ(ReadBytes(file.WrittenPath()), Bytes("records"));
        } else {
            EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"run.txt"});
        }
    }
}

TEST(FileReplacement, aDeviceIsWrittenInPlaceAndAFailedWriteStopsTheRest) {
    for (const auto& c : kStagings) {
        SCOPED_TRACE(c.name);
        CFileReplacement full;
        ASSERT_TRUE(full.Open("/dev/full", c.staging));
        EXPECT_EQ(full.WrittenPath(), fs::path("/dev/full"));
        EXPECT_FALSE(full.Write("x", 1));
        EXPECT_EQ(full.Error(), ENOSPC);
        EXPECT_FALSE(full.Write("", 0));
        EXPECT_FALSE(full.Commit());
        EXPECT_EQ(full.Error(), ENOSPC);

        CFileReplacement null;
        ASSERT_TRUE(null.Open("/dev/null", c.staging));
        Write(null, "gone");
        EXPECT_TRUE(null.Commit()) << null.Error();
        struct stat st {};
        ASSERT_EQ(::stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// Callers name the file in their messages: the folder that could not take a new file, or the
// target itself.
TEST(FileReplacement, aFailedOpenNamesTheFileItCouldNotOpen) {
    ScratchDir dir;
    for (const auto& c : kStagings) {
        SCOPED_TRACE(c.name);
        CFileReplacement file;
        EXPECT_FALSE(file.Open(dir / "missing" / "run.txt", c.staging));
        EXPECT_EQ(file.Error(), ENOENT);
        EXPECT_EQ(file.WrittenPath().parent_path(), dir / "missing");
        if (c.keepsUnfinished) {
            EXPECT_EQ(file.WrittenPath(), dir / "missing" / "run.txt.partial");
        }
        EXPECT_FALSE(file.Open("", c.staging));
        EXPECT_EQ(file.Error(), ENOENT);
    }

    std::ofstream(dir / "kept.txt") << "protected";
    ASSERT_EQ(::chmod((dir / "kept.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    EXPECT_TRUE(test::HoldsAsUnprivilegedUser([&] {
        CFileReplacement file;
        return !file.Open(dir / "kept.txt", Staging::Partial) && file.Error() == EACCES &&
               file.WrittenPath() == dir / "kept.txt" && !fs::exists(dir / "kept.txt.partial");
    }));
    EXPECT_EQ(ReadBytes(dir / "kept.txt"), Bytes("protected"));
}

TEST(FileReplacement, thePartialFileIsBesideALinksDestinationAndKeepsTheOldMode) {
    ScratchDir dir;
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "log.txt") << "old";
    ASSERT_EQ(::chmod((dir / "real" / "log.txt").c_str(), 0604), 0);
    fs::create_symlink("real/log.txt", dir / "link.txt");

    CFileReplacement file;
    ASSERT_TRUE(file.Open(dir / "link.txt", Staging::Partial));
    EXPECT_EQ(fs::canonical(file.WrittenPath().parent_path()), fs::canonical(dir / "real"));
    Write(file, "new");
    ASSERT_TRUE(file.Commit()) << file.Error();

    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadBytes(dir / "real" / "log.txt"), Bytes("new"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "real" / "log.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(FileNames(dir / "real"), std::vector<std::string>{"log.txt"});
}

}  // namespace
}  // namespace veltro
