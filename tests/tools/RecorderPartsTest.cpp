// The recorder's own pieces: its view's output, the text conversion, its main loop.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "record/MainLoop.h"
#include "record/OutputPump.h"
#include "record/PartialLogFile.h"
#include "record/RecorderArgs.h"
#include "record/ServiceNotifier.h"
#include "record/StderrMessageBox.h"
#include "record/StreamReportView.h"
#include "support/ScopedEnvironment.h"

namespace veltro {
namespace {

std::string Contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
        text.append(buf, n);
    }
    return text;
}

TEST(StreamReportView, writesEachRecordOnceWhenTheDecoderShowsIt) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    CStreamReportView view(out);
    view.UpdateData(true);
    view.UpdateData(false);
    view.AppendLogText(u"5\t05-11-2026");
    view.AppendLogText(u"\t09:41\r\n");
    view.UpdateData(true);  // controls into members: shows nothing
    EXPECT_EQ(Contents(out), "");
    view.UpdateData(false);
    view.UpdateData(false);
    EXPECT_EQ(Contents(out), "5\t05-11-2026\t09:41\r\n");
    view.AppendLogText(u"AV\t25.6\t[kg]\r\n");
    view.UpdateData(false);
    EXPECT_EQ(Contents(out), "5\t05-11-2026\t09:41\r\nAV\t25.6\t[kg]\r\n");
    EXPECT_EQ(view.LogText(), u"5\t05-11-2026\t09:41\r\nAV\t25.6\t[kg]\r\n");
    std::fclose(out);
}

TEST(ToUtf8, encodesEveryRangeAndReplacesLoneSurrogates) {
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"AV\t1.2\r\n", "AV\t1.2\r\n"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xef\xbf\xbdx"},
        {std::u16string(1, char16_t(0xDC00)), "\xef\xbf\xbd"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.in), c.out);
    }
}

TEST(MainLoop, runsTasksPostedFromAnotherThreadInOrder) {
    CMainLoop loop;
    std::vector<int> ran;  // loop thread only
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            loop.Post([&ran, i] { ran.push_back(i); });
        }
        loop.Post([&loop] { loop.Quit(); });
    });
    EXPECT_TRUE(loop.Run());
    poster.join();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    }
}

TEST(RecorderArgs, mapsTheDeviceToComOneAndKeepsPortMapEntries) {
    RecorderArgs a;
    COptionTable table = RecorderOptionTable(a);
    ASSERT_EQ(table.Parse({"--device", "/dev/ttyUSB0", "--port-map", "COM3=/dev/ttyS9", "--out",
                           "run.txt"}),
              COptionTable::Outcome::Run)
        << table.Error();
    EXPECT_EQ(a.port, kDevicePortNumber);
    EXPECT_EQ(a.devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(a.portMap, std::vector<std::string>{"COM3=/dev/ttyS9"});
    EXPECT_EQ(a.outPath, "run.txt");
    RecorderArgs b;
    COptionTable other = RecorderOptionTable(b);
    ASSERT_EQ(other.Parse({"--port", "COM12"}), COptionTable::Outcome::Run) << other.Error();
    EXPECT_EQ(b.port, 12);
    EXPECT_TRUE(b.devicePath.empty());
}

TEST(RecorderArgs, journalOptionsAndTheirConflicts) {
    RecorderArgs args;
    COptionTable table = RecorderOptionTable(args);
    ASSERT_EQ(
        table.Parse({"--device", "/dev/ttyUSB0", "--journal", "/j.sqlite3", "--require-journal"}),
        COptionTable::Outcome::Run)
        << table.Error();
    EXPECT_EQ(args.journalPath, "/j.sqlite3");
    EXPECT_TRUE(args.requireJournal);
    EXPECT_FALSE(args.noJournal);
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--device", "/dev/ttyUSB0", "--no-journal", "--require-journal"}, "not both"},
        {{"--device", "/dev/ttyUSB0", "--no-journal", "--journal", "/j"}, "not both"},
        {{"--device", "/dev/ttyUSB0", "--journal"}, "--journal needs a value"},
    };
    for (const auto& [argv, reason] : bad) {
        RecorderArgs rejected;
        COptionTable refusing = RecorderOptionTable(rejected);
        EXPECT_EQ(refusing.Parse(argv), COptionTable::Outcome::Error);
        EXPECT_NE(refusing.Error().find(reason), std::string::npos) << refusing.Error();
    }
}

TEST(ServiceNotifier, takesTheManagersSocketAndWatchdogFromTheEnvironment) {
    const std::string self = std::to_string(::getpid());
    const std::string other = std::to_string(::getpid() + 1);
    const struct {
        const char* what;
        const char* socket;
        const char* usec;
        const char* pid;
        bool active;
        long pingMs;
    } cases[] = {
        {"no manager", nullptr, "30000000", nullptr, false, 0},
        {"a manager without a watchdog", "/run/notify", nullptr, nullptr, true, 0},
        {"a watchdog of 30 s", "/run/notify", "30000000", nullptr, true, 15000},
        {"a watchdog for this process", "/run/notify", "30000000", self.c_str(), true, 15000},
        {"a watchdog for another process", "/run/notify", "30000000", other.c_str(), true, 0},
        {"an abstract socket", "@veltro-notify", "2000", nullptr, true, 1},
        {"a watchdog that is no number", "/run/notify", "30s", nullptr, true, 0},
        {"a relative socket path", "run/notify", "30000000", nullptr, false, 0},
        {"an empty socket", "", "30000000", nullptr, false, 0},
    };
    for (const auto& c : cases) {
        test::CScopedEnvironment env{
            {"NOTIFY_SOCKET", c.socket}, {"WATCHDOG_USEC", c.usec}, {"WATCHDOG_PID", c.pid}};
        const CServiceNotifier notifier = CServiceNotifier::FromEnvironment();
        EXPECT_EQ(notifier.Active(), c.active) << c.what;
        EXPECT_EQ(notifier.PingInterval().count(), c.pingMs) << c.what;
    }
}

TEST(ServiceNotifier, sendsEachMessageAsOneDatagramToAPathOrAnAbstractSocket) {
    for (const bool abstract : {false, true}) {
        SCOPED_TRACE(abstract ? "abstract" : "path");
        char folder[] = "/tmp/veltro-notify-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        const std::string name = abstract ? "@veltro-test-" + std::to_string(::getpid())
                                          : std::string(folder) + "/notify";
        CUniqueFd listener(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        socklen_t length = offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1);
        if (abstract) {
            address.sun_path[0] = '\0';
        }
        ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), length), 0)
            << std::strerror(errno);

        CServiceNotifier notifier(name, std::chrono::seconds(10));
        EXPECT_TRUE(notifier.Ready("COM1: /dev/veltro-dynamometer"));
        EXPECT_TRUE(notifier.Ping());
        EXPECT_TRUE(notifier.Status("waiting for COM1 (/dev/veltro-dynamometer) to return"));
        EXPECT_TRUE(notifier.Stopping());
        std::vector<std::string> got;
        char buffer[512];
        for (ssize_t n; (n = ::recv(listener.Get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
            got.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(
            got, (std::vector<std::string>{
                     "READY=1\nSTATUS=COM1: /dev/veltro-dynamometer", "WATCHDOG=1",
                     "STATUS=waiting for COM1 (/dev/veltro-dynamometer) to return", "STOPPING=1"}));
        listener.Reset();
        std::filesystem::remove_all(folder);
        // Nobody listens any more: told as a failure, nothing else happens.
        EXPECT_FALSE(notifier.Ping());
    }
}

TEST(StderrMessageBox, givesEachLineItsPriorityOnlyWhenStderrIsTheJournal) {
    const struct {
        bool journal;
        std::string text;
        std::string details;
        std::string expected;
    } cases[] = {
        {false, "Connected !!!!", "COM1: /dev/x\nalso open in: cat (pid 7)",
         "Connected !!!!\nCOM1: /dev/x\nalso open in: cat (pid 7)\n"},
        {true, "Connected !!!!", "COM1: /dev/x\nalso open in: cat (pid 7)",
         "<5>Connected !!!!\n<5>COM1: /dev/x\n<5>also open in: cat (pid 7)\n"},
        {true, "Disconnected !!!!", "", "<5>Disconnected !!!!\n"},
        {true, "/dev/x: Permission denied", "join the group dialout",
         "<3>/dev/x: Permission denied\n<3>join the group dialout\n"},
        {false, "/dev/x: Permission denied", "", "/dev/x: Permission denied\n"},
    };
    for (const auto& c : cases) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        CStderrMessageBox box(out, c.journal);
        box.Show(c.text, "Veltro", kMbIconExclamation, c.details);
        EXPECT_EQ(Contents(out), c.expected) << c.text;
        std::fclose(out);
    }
    std::FILE* out = std::tmpfile();
    CStderrMessageBox box(out, true);
    box.Note("waiting for COM1 (/dev/x) to return");
    EXPECT_EQ(Contents(out), "<5>waiting for COM1 (/dev/x) to return\n");
    std::fclose(out);
}

TEST(StderrMessageBox, knowsTheJournalsStreamByItsDeviceAndInode) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    CUniqueFd readEnd(fds[0]);
    CUniqueFd writeEnd(fds[1]);
    struct stat st {};
    ASSERT_EQ(::fstat(writeEnd.Get(), &st), 0);
    const std::string same = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::string otherInode = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
    const std::string trailing = same + "x";
    const std::pair<const char*, bool> cases[] = {
        {nullptr, false},          {same.c_str(), true}, {otherInode.c_str(), false},
        {trailing.c_str(), false}, {"", false},
    };
    for (const auto& [value, expected] : cases) {
        test::CScopedEnvironment env{{"JOURNAL_STREAM", value}};
        EXPECT_EQ(IsJournalStream(writeEnd.Get()), expected) << (value ? value : "unset");
    }
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(OutputPump, writesEverythingInOrderWhenTheReaderKeepsUp) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::string sent;
    {
        COutputPump pump(pipeFds[1]);
        std::thread reader([&] { sent = ReadAll(pipeFds[0]); });
        std::string expected;
        for (int i = 0; i < 5000; ++i) {
            const std::string line = std::to_string(i) + "\t32.5\r\n";
            pump.Write(line);
            expected += line;
        }
        const COutputPump::Result result = pump.Finish(std::chrono::seconds(30));
        EXPECT_EQ(result.unwritten, 0u);
        EXPECT_EQ(result.error, 0);
        ::close(pipeFds[1]);
        reader.join();
        EXPECT_EQ(sent, expected);
    }
    ::close(pipeFds[0]);
}

TEST(OutputPump, aReaderWhoStopsCostsTheWriterNothingAndTheRestIsCounted) {
    ::signal(SIGPIPE, SIG_IGN);  // as the recorder has it: the pipe's end is closed below
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    COutputPump pump(pipeFds[1]);
    const std::string block(1 << 20, 'x');  // sixteen times what the pipe holds
    const auto start = std::chrono::steady_clock::now();
    pump.Write(block);
    pump.Write(block);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const COutputPump::Result result = pump.Finish(std::chrono::milliseconds(50));
    EXPECT_EQ(result.error, 0);
    // Only what the pipe took is gone; it holds at most a megabyte.
    EXPECT_GT(result.unwritten, block.size());
    EXPECT_LE(result.unwritten, 2 * block.size());
    ::close(pipeFds[0]);
}

TEST(OutputPump, aClosedReaderIsAnErrorAndNothingIsLostSilently) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::signal(SIGPIPE, SIG_IGN);
    ::close(pipeFds[0]);
    COutputPump pump(pipeFds[1]);
    const std::string line = "AV\t25.6\t[kg]\r\n";
    pump.Write(line);
    const COutputPump::Result result = pump.Finish(std::chrono::seconds(30));
    EXPECT_EQ(result.error, EPIPE);
    EXPECT_EQ(result.unwritten, line.size());
    ::close(pipeFds[1]);
}

TEST(PartialLogFile, recordsGoToThePartialFileAtOnceAndTheEarlierFileStaysUntilTheEnd) {
    namespace fs = std::filesystem;
    char name[] = "/tmp/veltro-partial-XXXXXX";
    const fs::path dir = ::mkdtemp(name);
    const fs::path target = dir / "run.txt";
    std::ofstream(target, std::ios::binary) << "earlier\r\n";
    auto contents = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        CPartialLogFile file;
        ASSERT_TRUE(file.Open(target));
        EXPECT_EQ(file.WrittenPath(), fs::path(dir / "run.txt.partial"));
        EXPECT_TRUE(file.Append(u"1\t05-11-2026\r\n"));
        EXPECT_EQ(contents(dir / "run.txt.partial"), "1\t05-11-2026\r\n");
        EXPECT_TRUE(file.Append(u"AV\t25.6\t[kg]\r\n"));
        EXPECT_EQ(contents(target), "earlier\r\n");
        ASSERT_TRUE(file.Finish());
        EXPECT_EQ(file.WrittenPath(), target);
    }
    EXPECT_EQ(contents(target), "1\t05-11-2026\r\nAV\t25.6\t[kg]\r\n");
    EXPECT_FALSE(fs::exists(dir / "run.txt.partial"));

    // Nothing recorded: the partial file goes, the file stays.
    {
        CPartialLogFile file;
        ASSERT_TRUE(file.Open(target));
        file.Discard();
    }
    EXPECT_FALSE(fs::exists(dir / "run.txt.partial"));
    EXPECT_EQ(contents(target), "1\t05-11-2026\r\nAV\t25.6\t[kg]\r\n");

    CPartialLogFile unusable;
    EXPECT_FALSE(unusable.Open(dir / "missing" / "run.txt"));
    EXPECT_EQ(unusable.Error(), ENOENT);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace veltro
