// The recorder's own pieces: its view's output, the text conversion, its main loop.

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "record/MainLoop.h"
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
    std::string error;
    ASSERT_TRUE(ParseRecorderArgs(
        {"--device", "/dev/ttyUSB0", "--port-map", "COM3=/dev/ttyS9", "--out", "run.txt"}, a,
        error))
        << error;
    EXPECT_EQ(a.port, kDevicePortNumber);
    EXPECT_EQ(a.devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(a.portMap, std::vector<std::string>{"COM3=/dev/ttyS9"});
    EXPECT_EQ(a.outPath, "run.txt");
    RecorderArgs b;
    ASSERT_TRUE(ParseRecorderArgs({"--port", "COM12"}, b, error)) << error;
    EXPECT_EQ(b.port, 12);
    EXPECT_TRUE(b.devicePath.empty());
}

TEST(RecorderArgs, journalOptionsAndTheirConflicts) {
    RecorderArgs args;
    std::string error;
    ASSERT_TRUE(ParseRecorderArgs(
        {"--device", "/dev/ttyUSB0", "--journal", "/j.sqlite3", "--require-journal"}, args, error))
        << error;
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
        EXPECT_FALSE(ParseRecorderArgs(argv, rejected, error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace veltro
