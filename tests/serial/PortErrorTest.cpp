// Why a port did not open, told with its reason and its fix; who holds a device, from /proc.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "SerialTestSupport.h"
#include "serial/PortError.h"
#include "serial/PortHolders.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

// Another program with the device open: sleep, its standard input on the tty.
class CHolderProcess {
public:
    explicit CHolderProcess(const std::string& device) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0 || ::dup2(fd, 0) < 0) {
                ::_exit(127);
            }
            // The pipe closes on exec: by then the tty is held.
            ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char c;
        while (::read(ready[0], &c, 1) > 0) {
        }
        ::close(ready[0]);
    }
    ~CHolderProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    CHolderProcess(const CHolderProcess&) = delete;
    CHolderProcess& operator=(const CHolderProcess&) = delete;

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

std::string OwnCommand() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(PortHolders, everyProcessWithTheDeviceOpenIsNamedWhateverPathItUsed) {
    PtyPair pty;  // holds the slave itself
    const CHolderProcess sleeper(pty.SlavePath());
    ASSERT_GT(sleeper.Pid(), 0);

    const std::vector<PortHolder> expected = {{::getpid(), OwnCommand()}, {sleeper.Pid(), "sleep"}};
    EXPECT_EQ(FindPortHolders(pty.SlavePath()), expected);

    // A link to the device (as under /dev/serial/by-id) finds the same holders.
    const fs::path link = fs::temp_directory_path() / ("veltro-link-" + std::to_string(getpid()));
    fs::remove(link);
    fs::create_symlink(pty.SlavePath(), link);
    EXPECT_EQ(FindPortHolders(link.string()), expected);
    fs::remove(link);

    EXPECT_EQ(DescribePortHolders({{42, "minicom"}, {7, "cat"}}), "minicom (pid 42), cat (pid 7)");
}

TEST(PortHolders, noDeviceNoHolders) {
    for (const char* path : {"/nonexistent/ttyUSB9", "/etc/passwd", "/tmp", ""}) {
        EXPECT_TRUE(FindPortHolders(path).empty()) << path;
    }
}

// A /proc of our own, for the one holder that cannot be started here: a process whose
// descriptor is a link to the device, as in the real /proc.
struct FakeProc {
    fs::path root;

    explicit FakeProc(const std::string& name)
        : root(fs::temp_directory_path() /
               ("veltro-proc-" + name + "-" + std::to_string(getpid()))) {
        fs::remove_all(root);
    }
    ~FakeProc() { fs::remove_all(root); }
    void Add(int pid, const std::string& command, const std::string& heldDevice) {
        const fs::path dir = root / std::to_string(pid);
        fs::create_directories(dir / "fd");
        std::ofstream(dir / "comm") << command << "\n";
        if (!heldDevice.empty()) {
            fs::create_symlink(heldDevice, dir / "fd" / "5");
        }
    }
};

TEST(PortError, eachErrnoGetsItsKindReasonAndFix) {
    PtyPair pty;
    struct stat info {};
    ASSERT_EQ(::stat(pty.SlavePath().c_str(), &info), 0);
    const group* owner = ::getgrgid(info.st_gid);
    const std::string group = owner != nullptr && info.st_gid != 0 ? owner->gr_name : "dialout";

    FakeProc proc("mm");
    proc.Add(100, "bash", "");
    proc.Add(812, "ModemManager", pty.SlavePath());
    FakeProc quiet("quiet");
    quiet.Add(100, "bash", "");
    FakeProc hidden("hidden");  // ModemManager runs, but as root its descriptors do not show
    hidden.Add(812, "ModemManager", "");

    struct Case {
        const char* name;
        std::string path;
        int error;
        std::string procRoot;
        PortErrorKind kind;
        std::string reasonHas;
        std::string fixHas;
    } cases[] = {
        {"not mapped", "", 0, "/proc", PortErrorKind::NotMapped,
         "COM3: no device is mapped to this port", "--port-map COM3=/dev/ttyUSB0"},
        {"missing", "/dev/ttyUSB9", ENOENT, "/proc", PortErrorKind::Missing,
         "/dev/ttyUSB9: No such file or directory", "plugged in"},
        {"gone away", "/dev/ttyUSB9", ENXIO, "/proc", PortErrorKind::Missing,
         "/dev/ttyUSB9: ", "plugged in"},
        {"no permission", pty.SlavePath(), EACCES, "/proc", PortErrorKind::NoPermission,
         "Permission denied", "sudo adduser $USER " + group},
        {"not a tty", "/dev/null", ENOTTY, "/proc", PortErrorKind::NotATerminal,
         "/dev/null: Inappropriate ioctl for device", "not a serial device"},
        {"busy, nobody to name", pty.SlavePath(), EBUSY, quiet.root, PortErrorKind::Busy,
         "Device or resource busy", "close it and retry"},
        {"ModemManager holds it", pty.SlavePath(), EBUSY, proc.root,
         PortErrorKind::HeldByModemManager, "(open in ModemManager (pid 812))",
         "ID_MM_DEVICE_IGNORE=1"},
        {"ModemManager runs, hidden", pty.SlavePath(), EBUSY, hidden.root,
         PortErrorKind::HeldByModemManager, "ModemManager is running", "systemctl stop"},
        {"anything else", "/dev/ttyS0", EIO, "/proc", PortErrorKind::Other,
         "/dev/ttyS0: Input/output error", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PortError e = ClassifyPortError("COM3", c.path, c.error, c.procRoot);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_NE(e.Reason().find(c.reasonHas), std::string::npos) << e.Reason();
        if (c.fixHas.empty()) {
            EXPECT_EQ(e.Fix(), "");
        } else {
            EXPECT_NE(e.Fix().find(c.fixHas), std::string::npos) << e.Fix();
        }
    }
    EXPECT_EQ(PortError{}.Reason(), "");
}

TEST(PortError, busyNamesTheProgramThatHoldsTheDevice) {
    PtyPair pty;
    const CHolderProcess sleeper(pty.SlavePath());
    const PortError e = ClassifyPortError("COM1", pty.SlavePath(), EBUSY);
    EXPECT_EQ(e.kind, PortErrorKind::Busy);
    EXPECT_NE(e.Reason().find("sleep (pid " + std::to_string(sleeper.Pid()) + ")"),
              std::string::npos)
        << e.Reason();
    EXPECT_EQ(e.Fix(), "Close that program and retry.");
}

}  // namespace
}  // namespace veltro::test
