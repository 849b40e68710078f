// The recorder's own pieces: its view's output, the text conversion, its main loop.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "record/MainLoop.h"
#include "record/OutputPump.h"
#include "record/PartialLogFile.h"
#include "record/RecorderArgs.h"
#include "record/StreamReportView.h"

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
