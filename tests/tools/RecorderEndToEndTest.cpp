// veltro-devsim and veltro-record as real processes on a real pseudo-terminal.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "devsim/GripGenerator.h"
#include "journal/Journal.h"
#include "journal/Utf8.h"
#include "protocol/FrameFormat.h"
#include "protocol/PacketDecoder.h"
#include "support/ChildProcess.h"
#include "support/KeepAliveTrials.h"
#include "support/PtyPair.h"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using test::CChildProcess;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kDeadline = 60s;

struct RecordLine {
    int number;
    std::string kind;
    int acks;
};

// "record 3 measurement (bad checksum) writes 1 acks 0: F1 ..." lines of the simulator's report.
std::vector<RecordLine> ReportRecords(const std::string& report) {
    std::vector<RecordLine> records;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        RecordLine r{};
        char kind[32] = {};
        int writes = 0;
        const std::size_t counts = line.find(" writes ");
        if (std::sscanf(line.c_str(), "record %d %31s", &r.number, kind) == 2 &&
            counts != std::string::npos &&
            std::sscanf(line.c_str() + counts, " writes %d acks %d:", &writes, &r.acks) == 2) {
            r.kind = kind;
            records.push_back(r);
        }
    }
    return records;
}

class RecorderEndToEnd : public ::testing::Test {
protected:
    // The recorder's journal goes to this test's folder, never to the user's.
    void SetUp() override { setenv("XDG_DATA_HOME", m_dir.c_str(), 1); }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    std::string WriteScript(const std::string& text) {
        const std::string path = Path("scenario.txt");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Starts the simulator and returns the pseudo-terminal path it prints first.
    std::string StartDevice(std::vector<std::string> args) {
        args.insert(args.begin(), VELTRO_DEVSIM_PATH);
        m_device = std::make_unique<CChildProcess>(args);
        EXPECT_TRUE(m_device->Started());
        EXPECT_TRUE(m_device->ReadUntil(
            [&] { return m_device->Out().find('\n') != std::string::npos; }, kDeadline))
            << m_device->Err();
        return m_device->Out().substr(0, m_device->Out().find('\n'));
    }

    // Ends the simulator and returns its report.
    std::string StopDevice() {
        m_device->Signal(SIGTERM);
        EXPECT_EQ(m_device->Wait(kDeadline), 0) << m_device->Err();
        return m_device->Out();
    }

    // The simulator has played its script to the end, acknowledgements awaited included.
    bool ScriptDone() {
        return m_device->ReadUntil(
            [&] { return m_device->Err().find("script done\n") != std::string::npos; }, kDeadline);
    }

    static std::unique_ptr<CChildProcess> StartRecorder(std::vector<std::string> args) {
        args.insert(args.begin(), VELTRO_RECORD_PATH);
        auto recorder = std::make_unique<CChildProcess>(args);
        EXPECT_TRUE(recorder->Started());
        return recorder;
    }

    static bool WaitConnected(CChildProcess& recorder) {
        return recorder.ReadUntil(
            [&] { return recorder.Err().find("Connected !!!!\n") != std::string::npos; },
            kDeadline);
    }

    std::filesystem::path m_dir = [] {
        char name[] = "/tmp/veltro-e2e-XXXXXX";
        return std::filesystem::path(mkdtemp(name));
    }();
    std::unique_ptr<CChildProcess> m_device;
};

TEST_F(RecorderEndToEnd, scriptedScenarioIsLoggedByteForByteWithOneAckPerAcceptedRecord) {
    // Each write waits for the acknowledgements of the one before, so that the keep-alive's
    // purge cannot throw one away unread.
    const std::string script = WriteScript(
        "# two records, each in a write of its own\n"
        "F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 45 A8 F4\n"
        "wait-acks\n"
        "F1 07 28 01 00 00 0C 00 2F 0D F4\n"
        "wait-acks\n"
        "# a wrong checksum: dropped without an acknowledgement\n"
        "F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 45 A9 F4\n"
        "# a record cut into three writes\n"
        "F1 0D 27 0E 07 | EA 0B 04 17 05 00 00 00 | 04 D2 02 F4\n"
        "wait-acks\n"
        "F1 07 28 04 D2 00 64 00 09 94 F4\n"
        "wait-acks\n"
        "# 50.0 kg (01 F4) and a statistics record full of F4 and F1, back to back\n"
        "F1 0D 27 03 07 EA 0C 0C 0D 05 00 01 01 01 F4 39 F4 F1 07 28 01 F4 00 F4 01 F1 DE F4\n"
        "wait-acks\n"
        "# a keep-alive with a record behind it in the same write\n"
        "F1 01 07 06 F4 F1 0D 27 C8 00 00 07 01 00 00 00 00 01 00 05 E0 F4\n"
        "wait-acks\n");
    const std::string tty =
        StartDevice({"--script", script, "--no-keepalive", "--wait-for-monitor"});
    auto recorder = StartRecorder({"--device", tty});

    const std::string expected =
        "5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n"
        "AV\t25.6\t[kg]\r\nSD\t  1.2\t[kg]\r\nCV\t  4.7\t[%]\r\n\r\n"
        "14\t11-04-2026\t23:05\t LEFT \t [lb] \t123.4\r\n"
        "AV\t123.4\t[lb]\r\nSD\t10.0\t[lb]\r\nCV\t  0.9\t[%]\r\n\r\n"
        "3\t12-12-2026\t13:05\t RIGHT \t [kg] \t50.0\r\n"
        "AV\t50.0\t[kg]\r\nSD\t24.4\t[kg]\r\nCV\t49.7\t[%]\r\n\r\n"
        "200\t07-01-0\t00:00\t LEFT \t [kg] \t0.5\r\n";
    EXPECT_TRUE(
        recorder->ReadUntil([&] { return recorder->Out().size() >= expected.size(); }, kDeadline))
        << recorder->Err();
    EXPECT_EQ(recorder->Out(), expected);
    // The recorder's own purge on closing would throw away an acknowledgement not yet read.
    EXPECT_TRUE(ScriptDone());
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);
    EXPECT_EQ(recorder->Err(), "Connected !!!!\nCOM1: " + tty + "\nDisconnected !!!!\n");

    const std::string report = StopDevice();
    const auto records = ReportRecords(report);
    ASSERT_EQ(records.size(), 8u) << report;
    for (const auto& r : records) {
        EXPECT_EQ(r.acks, r.number == 3 ? 0 : 1) << "record " << r.number << "\n" << report;
    }
    EXPECT_NE(report.find("7 acknowledgements received, 0 other bytes received"), std::string::npos)
        << report;
}

TEST_F(RecorderEndToEnd, backToBackFramesAndEndBytesInsideRecordsLoseNothing) {
    // Every record carries an F4 inside it; they go out four to a write, behind a keep-alive, and
    // split right behind an inner F4. Each write waits for the acknowledgements of the one
    // before, so that a keep-alive's purge cannot throw one away unread.
    std::string script;
    std::string expected;
    int unitFlag = 0;
    // splitAt > 0 starts a new write at that byte.
    const auto add = [&](const Bytes& frame, const char* after, std::size_t splitAt = 0) {
        FrameBuffer buf{};
        std::copy(frame.begin(), frame.end() - 1, buf.begin());
        const std::u16string text = frame[2] == 0x27 ? FormatMeasurementLine(buf, unitFlag)
                                                     : FormatStatisticsBlock(buf, unitFlag);
        expected += std::string(text.begin(), text.end());
        for (std::size_t i = 0; i < frame.size(); ++i) {
            char h[4];
            std::snprintf(h, sizeof h, "%02X ", frame[i]);
            script += i == splitAt && i > 0 ? "| " : "";
            script += h;
        }
        script += after;
    };
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mday = 12;
    when.tm_mon = 11;
    for (int round = 0; round < 3; ++round) {
        // 24.4 and 50.0 kg put F4 in the force; 0xF4 as a trial number sits at offset 3.
        add(MeasurementFrame(0xF4, when, 0, 1, 244), "");
        add(MeasurementFrame(2, when, 0, 1, 500), "");
        add(MeasurementFrame(3, when, 1, 0, 0x01F4), "");
        add(StatisticsFrame(0xF4, 0xF4F4, 0x00F4), "\nwait-acks\nF1 01 07 06 F4 ");
        add(MeasurementFrame(4, when, 1, 1, 500), "\nwait-acks\n");
    }
    // The last record split right behind the F4 of its force.
    add(MeasurementFrame(5, when, 0, 1, 500), "\nwait-acks\n", 15);

    const std::string tty =
        StartDevice({"--script", WriteScript(script), "--no-keepalive", "--wait-for-monitor"});
    auto recorder = StartRecorder({"--device", tty});
    EXPECT_TRUE(
        recorder->ReadUntil([&] { return recorder->Out().size() >= expected.size(); }, kDeadline))
        << recorder->Err() << "\n"
        << script;
    EXPECT_EQ(recorder->Out(), expected) << script;
    EXPECT_TRUE(ScriptDone());
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);

    const std::string report = StopDevice();
    const auto records = ReportRecords(report);
    ASSERT_EQ(records.size(), 16u) << report;
    for (const auto& r : records) {
        EXPECT_EQ(r.acks, 1) << "record " << r.number << "\n" << report;
    }
}

TEST_F(RecorderEndToEnd, stoppedKeepAlivesEndTheRecordingWithStatusTwoAfter21Ticks) {
    // One keep-alive right after the port opens, then silence: 21 ticks later the watchdog ends it.
    const std::string tty =
        StartDevice({"--wait-for-monitor", "--stop-keepalive-after", "0.5", "--quiet"});
    auto recorder = StartRecorder({"--device", tty, "--out", Path("log.txt")});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(recorder->Wait(kDeadline + 60s), 2) << recorder->Err();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    EXPECT_GE(seconds, 20) << "the watchdog fired early";
    EXPECT_EQ(recorder->Err(), "Connected !!!!\nCOM1: " + tty + "\nDisconnected !!!!\n");
    EXPECT_TRUE(std::filesystem::exists(Path("log.txt")));
    const std::string report = StopDevice();
    // The port was flushed on opening and on closing; the keep-alive flushed nothing.
    EXPECT_NE(report.find(" 1 keep-alives"), std::string::npos) << report;
    EXPECT_NE(report.find(" 2 purges seen"), std::string::npos) << report;
}

TEST_F(RecorderEndToEnd, aSecondRecorderOnTheSameDeviceFailsWithStatusOne) {
    const std::string tty = StartDevice({"--quiet"});
    auto first = StartRecorder({"--device", tty});
    ASSERT_TRUE(WaitConnected(*first)) << first->Err();
    auto second = StartRecorder({"--device", tty, "--out", Path("second.txt")});
    EXPECT_EQ(second->Wait(kDeadline), 1);
    // The reason first, naming the recorder that holds the port, but not the one that failed.
    const std::string reason = second->Err().substr(0, second->Err().find('\n') + 1);
    EXPECT_EQ(reason.rfind(tty + ": Device or resource busy (open in ", 0), 0u) << reason;
    EXPECT_NE(reason.find("veltro-record (pid " + std::to_string(first->Pid()) + ")"),
              std::string::npos)
        << reason;
    EXPECT_EQ(reason.find("(pid " + std::to_string(second->Pid()) + ")"), std::string::npos)
        << reason;
    EXPECT_EQ(second->Out(), "");
    // Nothing was recorded, so nothing is written over.
    EXPECT_FALSE(std::filesystem::exists(Path("second.txt")));
    first->Signal(SIGINT);
    EXPECT_EQ(first->Wait(kDeadline), 0);
}

TEST_F(RecorderEndToEnd, sigtermDisconnectsAndSavesTheLogTextAsShown) {
    const std::string tty = StartDevice({"--period", "0.3", "--seed", "5", "--quiet"});
    auto recorder =
        StartRecorder({"--port", "COM7", "--port-map", "COM7=" + tty, "--out", Path("run1.txt")});
    // A full series and its statistics block.
    ASSERT_TRUE(recorder->ReadUntil(
        [&] { return recorder->Out().find("CV\t") != std::string::npos; }, kDeadline))
        << recorder->Err();
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);
    EXPECT_EQ(recorder->Err(), "Connected !!!!\nCOM7: " + tty + "\nDisconnected !!!!\n");
    std::ifstream saved(Path("run1.txt"), std::ios::binary);
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_EQ(text.str(), recorder->Out());
    const std::string report = StopDevice();
    const auto records = ReportRecords(report);
    int acked = 0;
    for (const auto& r : records) {
        acked += r.acks;
    }
    // Every record logged was acknowledged, but for one read just before the disconnect.
    const auto lines = std::count(recorder->Out().begin(), recorder->Out().end(), '\n');
    const auto statsLines = std::count(recorder->Out().begin(), recorder->Out().end(), '%');
    const auto logged = lines - statsLines * 3;
    EXPECT_LE(acked, logged) << report << recorder->Out();
    EXPECT_GE(acked, logged - 1) << report << recorder->Out();
}

TEST_F(RecorderEndToEnd, anOutFileThatCannotBeWrittenFailsAtStartWithStatusOneBeforeConnecting) {
    const std::string tty = StartDevice({"--period", "0.3", "--quiet"});
    auto recorder = StartRecorder({"--device", tty, "--out", Path("missing-folder/run.txt")});
    EXPECT_EQ(recorder->Wait(kDeadline), 1);
    EXPECT_EQ(recorder->Err(), "Couldn't open file!\n" + Path("missing-folder/run.txt.partial") +
                                   ": No such file or directory\n");
    EXPECT_EQ(recorder->Out(), "");
}

TEST_F(RecorderEndToEnd, anotherReaderOfTheDeviceIsNamedOnStderrAndTheRecorderStillConnects) {
    const std::string tty = StartDevice({"--period", "0.3", "--quiet"});
    // cat takes no lock, so only /proc tells that it reads the device too.
    CChildProcess cat({"/bin/cat", tty});
    ASSERT_TRUE(cat.Started());
    const std::string fdFolder = "/proc/" + std::to_string(cat.Pid()) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    auto catHolds = [&] {
        for (const auto& fd : std::filesystem::directory_iterator(fdFolder)) {
            std::error_code ec;
            if (std::filesystem::read_symlink(fd.path(), ec) == tty) {
                return true;
            }
        }
        return false;
    };
    while (!catHolds()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "cat never opened " << tty;
        std::this_thread::yield();
    }
    auto recorder = StartRecorder({"--device", tty});
    ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);
    EXPECT_EQ(recorder->Err(), "Connected !!!!\nCOM1: " + tty + "\nalso open in: cat (pid " +
                                   std::to_string(cat.Pid()) + ")\nDisconnected !!!!\n");
}

TEST_F(RecorderEndToEnd, aPortNumberIsResolvedThroughTheWindowsSettingsAsInTheWindow) {
    const std::string tty = StartDevice({"--period", "0.3", "--quiet"});
    std::filesystem::create_directories(m_dir / "config" / "veltro");
    std::ofstream(m_dir / "config" / "veltro" / "veltro.conf") << "[PortMap]\nCOM4=" << tty << "\n";
    ::setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    auto recorder = StartRecorder({"--port", "COM4"});
    auto listing = StartRecorder({"--list-ports"});
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
    EXPECT_EQ(listing->Wait(kDeadline), 0);
    EXPECT_NE(listing->Out().find("COM4  " + tty), std::string::npos) << listing->Out();
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);
    EXPECT_EQ(recorder->Err(), "Connected !!!!\nCOM4: " + tty + "\nDisconnected !!!!\n");
}

TEST_F(RecorderEndToEnd, aDeviceThatHangsUpLeavesTheRecorderStoppableBySignal) {
    const std::string tty = StartDevice({"--wait-for-monitor", "--hangup-after", "0.3", "--quiet"});
    auto recorder = StartRecorder({"--device", tty});
    ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
    EXPECT_EQ(m_device->Wait(kDeadline), 0);
    EXPECT_NE(m_device->Out().find("line hung up"), std::string::npos) << m_device->Out();
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);
    EXPECT_EQ(recorder->Err(), "Connected !!!!\nCOM1: " + tty + "\nDisconnected !!!!\n");
}

TEST_F(RecorderEndToEnd, badArgumentsGiveTheReasonAndStatus2BeforeOpeningAnything) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--device"},
        {"--port", "COM0"},
        {"--port", "LPT1"},
        {"--device", "/dev/null", "--port", "COM2"},
        {"--port", "COM2", "--port-map", "COM2"},
        {"--device", "/dev/null", "--verbose"},
    };
    for (const auto& args : cases) {
        auto recorder = StartRecorder(args);
        EXPECT_EQ(recorder->Wait(kDeadline), 2);
        EXPECT_EQ(recorder->Err().rfind("veltro-record: ", 0), 0u) << recorder->Err();
        EXPECT_NE(recorder->Err().find(". Try --help.\n"), std::string::npos) << recorder->Err();
        EXPECT_EQ(recorder->Err().find("Connected"), std::string::npos) << recorder->Err();
    }
}

TEST_F(RecorderEndToEnd, aPortThatCannotOpenGivesStatusOneAndTheReason) {
    auto recorder = StartRecorder({"--device", "/nonexistent/ttyUSB9"});
    EXPECT_EQ(recorder->Wait(kDeadline), 1);
    EXPECT_EQ(recorder->Err(),
              "/nonexistent/ttyUSB9: No such file or directory\n"
              "Check that the device is plugged in, or map the port to another device.\n");
}

TEST_F(RecorderEndToEnd, recordsGoToTheJournalAndTheSessionEndsAsTheOperatorStoppedIt) {
    const std::string tty = StartDevice({"--period", "0.2", "--quiet"});
    auto recorder = StartRecorder({"--device", tty});  // the default journal, in XDG_DATA_HOME
    ASSERT_TRUE(recorder->ReadUntil(
        [&] { return recorder->Out().find("CV\t") != std::string::npos; }, kDeadline))
        << recorder->Err();
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);
    CJournal journal;
    ASSERT_TRUE(journal.Open(Path("veltro/journal.sqlite3"), CJournal::Mode::ReadOnly))
        << journal.LastError();
    const auto sessions = journal.ListSessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].ended, SessionEnd::Operator);
    EXPECT_EQ(sessions[0].comName, "COM1");
    EXPECT_GE(sessions[0].statisticsCount, 1);
    std::u16string journalled;
    for (const auto& record : journal.Records(sessions[0].id)) {
        journalled += record.reportText;
    }
    // What the recorder showed, record for record (the last may come after the stop).
    EXPECT_EQ(ToUtf8(journalled).substr(0, recorder->Out().size()), recorder->Out());
}

// A simulator's records go to the demo journal beside the usual one, marked as simulated.
TEST_F(RecorderEndToEnd, simulatedDevicesSessionsGoToTheDemoJournalMarked) {
    const std::string tty = StartDevice({"--period", "0.2", "--quiet"});
    auto recorder = StartRecorder({"--device", tty, "--simulated"});
    ASSERT_TRUE(recorder->ReadUntil([&] { return recorder->Out().find('\n') != std::string::npos; },
                                    kDeadline))
        << recorder->Err();
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("veltro/journal.sqlite3")));
    CJournal journal;
    ASSERT_TRUE(journal.Open(Path("veltro/demo-journal.sqlite3"), CJournal::Mode::ReadOnly))
        << journal.LastError();
    const auto sessions = journal.ListSessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions[0].simulated);
    EXPECT_GE(sessions[0].trialCount, 1);
}

TEST_F(RecorderEndToEnd, journalThatCannotBeOpenedIsReportedAndRequiredEndsWithStatusOne) {
    std::ofstream(Path("plain-file")) << "x";
    const std::string journal = Path("plain-file/journal.sqlite3");
    const std::string reason =
        "The session journal is off: " + Path("plain-file") +
        " is not a folder.\nJournal: " + journal +
        "\nRecords are still shown and acknowledged, but they are not kept in the journal.\n";
    auto required =
        StartRecorder({"--device", "/dev/null", "--journal", journal, "--require-journal"});
    EXPECT_EQ(required->Wait(kDeadline), 1);
    EXPECT_EQ(required->Err(), reason);

    const std::string tty = StartDevice({"--period", "0.2", "--quiet"});
    auto recorder = StartRecorder({"--device", tty, "--journal", journal});
    ASSERT_TRUE(recorder->ReadUntil(
        [&] { return recorder->Out().find("\r\n") != std::string::npos; }, kDeadline))
        << recorder->Err();
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);
    EXPECT_EQ(recorder->Err().rfind(reason + "Connected !!!!\n", 0), 0u) << recorder->Err();
}

TEST_F(RecorderEndToEnd, noJournalLeavesNoJournalBehind) {
    const std::string tty = StartDevice({"--period", "0.2", "--quiet"});
    auto recorder = StartRecorder({"--device", tty, "--no-journal"});
    ASSERT_TRUE(recorder->ReadUntil(
        [&] { return recorder->Out().find("\r\n") != std::string::npos; }, kDeadline))
        << recorder->Err();
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("veltro")));
}

TEST_F(RecorderEndToEnd, recordsRightBehindAKeepAliveAreAllLoggedAndAcknowledged) {
    // The device's end is ours: a pseudo-terminal whose other end the recorder opens.
    test::CPtyPair pty({.keepSlave = false, .raw = true});
    ASSERT_TRUE(pty.IsOpen());

    auto recorder = StartRecorder({"--device", pty.SlavePath()});
    ASSERT_TRUE(WaitConnected(*recorder)) << recorder->Err();
    test::CKeepAliveTrials trials(pty.Master().Fd(), 100);
    trials.Run();
    const std::string lastLine = trials.LastLineExpected();
    recorder->ReadUntil([&] { return recorder->Out().find(lastLine) != std::string::npos; },
                        kDeadline);
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);
    pty.CloseMaster();

    int lost = 0;
    const std::string figures = trials.Figures(recorder->Out(), &lost);
    std::printf("recorder, keep-alive then record:\n%s", figures.c_str());
    EXPECT_EQ(lost, 0) << figures;
}

// A scripted session through the recorder into the journal, out through veltro-export, and the
// CSV read back: each row is the record the device sent.
TEST_F(RecorderEndToEnd, scriptedSessionExportedAsCsvReadsBackAsTheRecordsSent) {
    const std::string script = WriteScript(
        "F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 45 A8 F4\n"
        "wait-acks\n"
        "F1 07 28 01 00 00 0C 00 2F 0D F4\n"
        "wait-acks\n"
        "F1 0D 27 0E 07 EA 0B 04 17 05 00 00 00 04 D2 02 F4\n"
        "wait-acks\n");
    const std::string tty =
        StartDevice({"--script", script, "--no-keepalive", "--wait-for-monitor"});
    auto recorder = StartRecorder({"--device", tty});
    ASSERT_TRUE(ScriptDone()) << m_device->Err();
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0);

    test::CChildProcess exporter(
        {VELTRO_EXPORT_PATH, "--journal", Path("veltro/journal.sqlite3"), "--last"});
    ASSERT_EQ(exporter.Wait(kDeadline), 0) << exporter.Err();
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(exporter.Out());
    for (std::string line; std::getline(lines, line);) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');  // RFC 4180 line ends
        line.pop_back();
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');) {
            cells.push_back(cell);
        }
        if (line.back() == ',') {
            cells.emplace_back();
        }
        rows.push_back(cells);
    }
    const std::vector<std::vector<std::string>> expected = {
        {"session", "subject", "sequence", "received_at", "kind", "trial", "device_date",
         "device_time", "hand", "unit", "force", "av", "sd", "cv"},
        {"1", "", "1", "*", "trial", "5", "2026-11-05", "09:41", "right", "kg", "32.5", "", "", ""},
        {"1", "", "2", "*", "statistics", "", "", "", "", "", "", "25.6", "1.2", "4.7"},
        {"1", "", "3", "*", "trial", "14", "2026-04-11", "23:05", "left", "lb", "123.4", "", "",
         ""},
    };
    ASSERT_EQ(rows.size(), expected.size()) << exporter.Out();
    // "2026-12-12T18:32:34.123Z"
    auto isUtc = [](const std::string& t) {
        const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
        if (t.size() != shape.size()) {
            return false;
        }
        for (std::size_t k = 0; k < t.size(); ++k) {
            if (shape[k] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[k]))
                                : t[k] != shape[k]) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), expected[i].size()) << i;
        EXPECT_TRUE(isUtc(rows[i][3])) << rows[i][3];
        rows[i][3] = "*";
    }
    EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace veltro
