// The watch for a lost device's path, on real folders and links: what wakes it, what does not,
// and how it follows folders that go and come back.

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "serial/DeviceIdentity.h"
#include "serial/DeviceWatch.h"
#include "support/PtyPair.h"
#include "textfile/TextFileTestSupport.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

void MakeFile(const fs::path& path) {
    std::ofstream(path) << "x";
}

// One change on the disk, and whether the watch should say it may concern the path.
struct Step {
    const char* what;
    std::function<void(const fs::path& root)> change;
    bool concerns;
};

struct WatchCase {
    const char* name;
    std::function<void(const fs::path& root)> before;  // what is there when the watch is armed
    std::vector<Step> steps;
};

// The path waited for is root/serial/by-id/dyn, as udev names an adapter.
const fs::path kWaited = "serial/by-id/dyn";

void Folders(const fs::path& root) {
    fs::create_directories(root / "serial/by-id");
}

const WatchCase kCases[] = {
    {"a link made in its folder",
     Folders,
     {{"link", [](const fs::path& r) { fs::create_symlink("/dev/null", r / kWaited); }, true}}},
    {"a link moved into place, as udev replaces one",
     Folders,
     {{"link under another name",
       [](const fs::path& r) { fs::create_symlink("/dev/null", r / "serial/by-id/.tmp"); }, false},
      {"renamed", [](const fs::path& r) { fs::rename(r / "serial/by-id/.tmp", r / kWaited); },
       true}}},
    {"the node given its group again",
     [](const fs::path& r) {
         Folders(r);
         MakeFile(r / kWaited);
     },
     {{"chmod", [](const fs::path& r) { ::chmod((r / kWaited).c_str(), 0660); }, true}}},
    {"other names in the folder and above it",
     Folders,
     {{"another adapter", [](const fs::path& r) { MakeFile(r / "serial/by-id/other"); }, false},
      {"a file above", [](const fs::path& r) { MakeFile(r / "serial/x"); }, false},
      {"a name that only starts the same",
       [](const fs::path& r) { MakeFile(r / "serial/by-id/dyn2"); }, false}}},
    {"the folders made again one by one, after the last adapter took them along",
     [](const fs::path&) {},
     {{"serial", [](const fs::path& r) { fs::create_directory(r / "serial"); }, true},
      {"by-id", [](const fs::path& r) { fs::create_directory(r / "serial/by-id"); }, true},
      {"another adapter, now watched in by-id",
       [](const fs::path& r) { MakeFile(r / "serial/by-id/other"); }, false},
      {"the link", [](const fs::path& r) { fs::create_symlink("/dev/null", r / kWaited); }, true}}},
    {"the folder removed while watched, then made again",
     Folders,
     {{"by-id removed", [](const fs::path& r) { fs::remove(r / "serial/by-id"); }, true},
      {"something else in serial", [](const fs::path& r) { MakeFile(r / "serial/x"); }, false},
      {"by-id again", [](const fs::path& r) { fs::create_directory(r / "serial/by-id"); }, true},
      {"the link", [](const fs::path& r) { fs::create_symlink("/dev/null", r / kWaited); }, true}}},
    {"a mapped link that stays while its node comes and goes",
     [](const fs::path& r) {
         Folders(r);
         fs::create_directory(r / "pts");
         fs::create_symlink(r / "pts/7", r / kWaited);  // dangling: the node is gone
     },
     {{"another node", [](const fs::path& r) { MakeFile(r / "pts/8"); }, false},
      {"the node", [](const fs::path& r) { MakeFile(r / "pts/7"); }, true}}},
    {"a relative link whose target's folder comes later",
     [](const fs::path& r) {
         Folders(r);
         fs::create_symlink("../../tty/USB0", r / kWaited);
     },
     {{"tty", [](const fs::path& r) { fs::create_directory(r / "tty"); }, true},
      {"the node", [](const fs::path& r) { MakeFile(r / "tty/USB0"); }, true}}},
};

TEST(DeviceWatch, wakesForThePathAndTheFoldersOnItsWayAndForNothingElse) {
    for (const WatchCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.before(dir.path());
        CDeviceWatch watch;
        ASSERT_GE(watch.Fd(), 0) << std::strerror(watch.Error());
        ASSERT_TRUE(watch.Arm((dir.path() / kWaited).string()));
        EXPECT_FALSE(Readable(watch.Fd()));
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            step.change(dir.path());
            EXPECT_EQ(watch.TakeEvents(), step.concerns);
            // Everything was taken: the descriptor does not wake its loop again for it.
            EXPECT_FALSE(Readable(watch.Fd()));
        }
    }
}

TEST(DeviceWatch, aDisarmedWatchNeverWakesItsLoop) {
    ScratchDir dir;
    Folders(dir.path());
    CDeviceWatch watch;
    ASSERT_TRUE(watch.Arm((dir.path() / kWaited).string()));
    MakeFile(dir.path() / "serial/by-id/other");  // queued, then dropped by Disarm
    watch.Disarm();
    EXPECT_FALSE(Readable(watch.Fd()));
    fs::create_symlink("/dev/null", dir.path() / kWaited);
    EXPECT_FALSE(Readable(watch.Fd()));
    EXPECT_FALSE(watch.TakeEvents());
    EXPECT_FALSE(watch.Armed());
}

TEST(DeviceWatch, aRelativePathIsWatchedWhereItLeadsFromTheWorkingFolder) {
    ScratchDir dir;
    Folders(dir.path());
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    CDeviceWatch watch;
    const bool armed = watch.Arm(kWaited.string());
    fs::current_path(before);
    ASSERT_TRUE(armed);
    EXPECT_EQ(watch.Path(), (dir.path() / kWaited).string());
    fs::create_symlink("/dev/null", dir.path() / kWaited);
    EXPECT_TRUE(watch.TakeEvents());
}

TEST(DeviceIdentity, followsLinksAndTellsOneNodeFromAnother) {
    ScratchDir dir;
    const fs::path link = dir.path() / "dyn";
    EXPECT_FALSE(IdentifyDevice(link.string()).has_value());

    auto first = std::make_unique<CPtyPair>(CPtyPair::Options{.keepSlave = false});
    CPtyPair second(CPtyPair::Options{.keepSlave = false});
    fs::create_symlink(first->SlavePath(), link);
    const auto lost = IdentifyDevice(link.string());
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(IdentifyDevice(link.string()), lost);
    EXPECT_EQ(IdentifyDevice(first->SlavePath()), lost);
    EXPECT_NE(IdentifyDevice(second.SlavePath()), lost);

    // The device hangs up and its node goes; the link dangles until udev removes it.
    first.reset();
    EXPECT_FALSE(IdentifyDevice(link.string()).has_value());
}

}  // namespace
}  // namespace veltro::test
