#include "textfile/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "TextFileTestSupport.h"

namespace veltro {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::ScratchDir;

TEST(File, newFileGetsMode0666LessTheUmask) {
    ScratchDir dir;
    const mode_t previous = ::umask(027);
    CFile file;
    const bool opened = file.Open(dir / "new.txt");
    ::umask(previous);
    ASSERT_TRUE(opened);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(File, openTruncatesAnExistingFile) {
    ScratchDir dir;
    std::ofstream(dir / "old.txt") << "previous content";
    CFile file;
    ASSERT_TRUE(file.Open(dir / "old.txt"));
    file.Write("ab", 2);
    file.Close();
    EXPECT_EQ(ReadBytes(dir / "old.txt"), Bytes("ab"));
}

TEST(File, failedOpenLeavesTheHandleNullAndKeepsErrno) {
    ScratchDir dir;
    CFile file;
    EXPECT_FALSE(file.Open(dir / "missing" / "x.txt"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.OpenError(), ENOENT);

    EXPECT_FALSE(file.Open(dir.path()));  // a folder
    EXPECT_EQ(file.OpenError(), EISDIR);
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
