#include "textfile/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "TextFileTestSupport.h"
#include "support/Unprivileged.h"

namespace veltro {
namespace {

using test::Bytes;
using test::HoldsAsUnprivilegedUser;
using test::ReadBytes;
using test::ScratchDir;

TEST(File, newFileGetsMode0666LessTheUmask) {
    ScratchDir dir;
    const mode_t previous = ::umask(027);
    CFile file;
    const bool opened = file.Open(dir / "new.txt");
    ::umask(previous);
    ASSERT_TRUE(opened);
    file.Close();

    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(File, anExistingFileIsReplacedWholeAtCloseAndKeepsItsPermissions) {
    ScratchDir dir;
    std::ofstream(dir / "old.txt") << "previous content";
    ASSERT_EQ(::chmod((dir / "old.txt").c_str(), 0604), 0);
    CFile file;
    ASSERT_TRUE(file.Open(dir / "old.txt"));
    file.Write("ab", 2);
    EXPECT_EQ(ReadBytes(dir / "old.txt"), Bytes("previous content"));
    file.Close();
    EXPECT_EQ(ReadBytes(dir / "old.txt"), Bytes("ab"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "old.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(File, aFileWeMayNotWriteIsNotReplacedEvenInAFolderWeMay) {
    ScratchDir dir;
    std::ofstream(dir / "kept.txt") << "protected";
    ASSERT_EQ(::chmod((dir / "kept.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    EXPECT_TRUE(HoldsAsUnprivilegedUser([&] {
        CFile file;
        return !file.Open(dir / "kept.txt") && file.OpenError() == EACCES;
    }));
    EXPECT_EQ(ReadBytes(dir / "kept.txt"), Bytes("protected"));
}

TEST(File, aLinkStaysALinkAndItsTargetIsReplaced) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "real");
    std::ofstream(dir / "real" / "log.txt") << "old";
    std::filesystem::create_symlink("real/log.txt", dir / "link.txt");
    CFile file;
    ASSERT_TRUE(file.Open(dir / "link.txt"));
    file.Write("new", 3);
    file.Close();
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadBytes(dir / "real" / "log.txt"), Bytes("new"));
}

TEST(File, anUnclosedOrFailedNewVersionLeavesTheOldFileAndNoTrace) {
    ScratchDir dir;
    std::ofstream(dir / "old.txt") << "previous content";
    {
        CFile file;
        ASSERT_TRUE(file.Open(dir / "old.txt"));
        file.Write("abc", 3);
    }  // destroyed without Close
    {
        CFile file;
        ASSERT_TRUE(file.Open(dir / "old.txt"));
        file.Write("abc", 3);
        file.Discard();
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(ReadBytes(dir / "old.txt"), Bytes("previous content"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(File, failedOpenLeavesTheHandleNullAndKeepsErrno) {
    ScratchDir dir;
    CFile file;
    EXPECT_FALSE(file.Open(dir / "missing" / "x.txt"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.OpenError(), ENOENT);

    EXPECT_FALSE(file.Open(dir.path()));  // a folder
    EXPECT_EQ(file.OpenError(), EISDIR);

    EXPECT_FALSE(file.Open(""));
    EXPECT_EQ(file.OpenError(), ENOENT);
}

TEST(File, writeFailureThrowsWithErrno) {
    CFile file;
    ASSERT_TRUE(file.Open("/dev/full"));
    try {
        file.Write("x", 1);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
    }
    EXPECT_TRUE(file.IsOpen());
    // /dev/full is no regular file: written in place, and closed without a word.
    EXPECT_NO_THROW(file.Close());
}

TEST(File, writeToAClosedFileThrowsInsteadOfUsingAStaleHandle) {
    CFile file;
    try {
        file.Write("x", 1);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::bad_file_descriptor);
    }
}

}  // namespace
}  // namespace veltro
