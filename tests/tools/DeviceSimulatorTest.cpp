// The simulated device on a real pseudo-terminal, read from its slave side as the monitor would.

#include "devsim/DeviceSimulator.h"

#include <gtest/gtest.h>

#include <pty.h>

#include <algorithm>

#include "protocol/FrameFormat.h"
#include "devsim/FrameScanner.h"
#include "LineReader.h"
#include "devsim/ScriptStep.h"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::CLineReader;

const Bytes kKeepAlive{0xF1, 0x01, 0x07, 0x06, 0xF4};
const Bytes kAck(kAckFrame.begin(), kAckFrame.end());

std::size_t CountCode(const Bytes& bytes, std::uint8_t code) {
    const auto frames = ScanFrames(bytes);
    return static_cast<std::size_t>(std::count_if(
        frames.begin(), frames.end(), [code](const ScannedFrame& f) { return f.Code() == code; }));
}

SimulatorOptions Quick() {
    SimulatorOptions o;
    o.keepAlivePeriod = 100ms;
    o.measurementPeriod = 150ms;
    o.keepAliveGuard = 0ms;
    o.seed = 42;
    return o;
}

TEST(DeviceSimulator, printsAPathWhereKeepAlivesAndRecordsArrive) {
    CDeviceSimulator sim(Quick());
    std::string error;
    ASSERT_TRUE(sim.StartOnNewPty(error)) << error;
    ASSERT_FALSE(sim.SlavePath().empty());
    CLineReader line(sim.SlavePath());
    ASSERT_TRUE(line.Valid());
    ASSERT_TRUE(line.ReadUntil([&] {
        return CountCode(line.Received(), 0x07) >= 2 && CountCode(line.Received(), 0x28) >= 1;
    }));
    EXPECT_GE(CountCode(line.Received(), 0x27), 3u);
    sim.Stop();
    const auto report = sim.Report();
    EXPECT_GE(report.keepAlivesSent, 2u);
    EXPECT_EQ(report.acksReceived, 0u);
    EXPECT_TRUE(sim.Finished());
}

TEST(DeviceSimulator, scriptGoesOutByteForByteAndStartsNoRecordsOfItsOwn) {
    const std::string script =
        "F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 45 A8 F4\n"
        "wait 20\n"
        "F1 07 28 01 | 00 00 0C 00 2F 0D F4\n"
        "00 F1 01 07 07 F4\n";
    SimulatorOptions o = Quick();
    o.stopKeepAlivesAfter = 0ms;
    o.generateRecords = false;
    o.script = ParseScript(script).steps;
    CDeviceSimulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.StartOnNewPty(error)) << error;
    CLineReader line(sim.SlavePath());
    const Bytes expected{0xF1, 0x0D, 0x27, 0x05, 0x07, 0xEA, 0x05, 0x0B, 0x09, 0x29, 0x00, 0x01,
                         0x01, 0x01, 0x45, 0xA8, 0xF4, 0xF1, 0x07, 0x28, 0x01, 0x00, 0x00, 0x0C,
                         0x00, 0x2F, 0x0D, 0xF4, 0x00, 0xF1, 0x01, 0x07, 0x07, 0xF4};
    ASSERT_TRUE(line.ReadUntil([&] { return line.Received().size() >= expected.size(); }));
    EXPECT_EQ(line.Received(), expected);
    sim.Stop();
    const auto report = sim.Report();
    ASSERT_EQ(report.records.size(), 2u);
    EXPECT_EQ(report.records[0].kind, SentRecordKind::Measurement);
    EXPECT_EQ(report.records[1].kind, SentRecordKind::Statistics);
    EXPECT_EQ(report.keepAlivesSent, 0u);
}

TEST(DeviceSimulator, countsEachAcknowledgementAgainstTheRecordItAnswers) {
    SimulatorOptions o = Quick();
    o.stopKeepAlivesAfter = 0ms;
    o.generateRecords = false;
    // Two records, each answered before the next goes out, and one the monitor never answers.
    o.script = ParseScript(
                   "F1 0D 27 05 07 EA 05 0B 09 29 00 01 01 01 45 A8 F4\n"
                   "wait 1000\n"
                   "F1 07 28 01 00 00 0C 00 2F 0D F4\n"
                   "wait 1000\n"
                   "F1 0D 27 0E 07 EA 0B 04 17 05 00 00 00 04 D2 02 F4\n")
                   .steps;
    CDeviceSimulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.StartOnNewPty(error)) << error;
    CLineReader line(sim.SlavePath());
    ASSERT_TRUE(line.ReadUntil([&] { return CountCode(line.Received(), 0x27) == 1; }));
    line.Write(kAck);
    ASSERT_TRUE(line.ReadUntil([&] { return CountCode(line.Received(), 0x28) == 1; }));
    line.Write(kAck);
    ASSERT_TRUE(line.ReadUntil([&] { return CountCode(line.Received(), 0x27) == 2; }));
    line.Write(Bytes{0x01, 0x02});  // not an acknowledgement
    sim.Stop();                     // reads what is already on the line first
    const auto report = sim.Report();
    ASSERT_EQ(report.records.size(), 3u);
    EXPECT_EQ(report.records[0].acks, 1);
    EXPECT_EQ(report.records[1].acks, 1);
    EXPECT_EQ(report.records[2].acks, 0);
    EXPECT_EQ(report.acksReceived, 2u);
    EXPECT_EQ(report.unexpectedBytesReceived, 2u);
    EXPECT_NE(report.Text().find("summary: sent 3 records (2 measurement, 1 statistics, 0 with a "
                                 "bad checksum)"),
              std::string::npos)
        << report.Text();
}

TEST(DeviceSimulator, corruptsTheChecksumOfEveryNthRecord) {
    SimulatorOptions o = Quick();
    o.corruptEvery = 2;
    CDeviceSimulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.StartOnNewPty(error)) << error;
    CLineReader line(sim.SlavePath());
    ASSERT_TRUE(line.ReadUntil([&] { return CountCode(line.Received(), 0x27) >= 4; }));
    sim.Stop();
    const auto frames = ScanFrames(line.Received());
    std::vector<bool> valid;
    for (const auto& f : frames) {
        if (f.Code() == 0x27 || f.Code() == 0x28) {
            valid.push_back(f.checksumValid);
        }
    }
    ASSERT_GE(valid.size(), 4u);
    for (std::size_t i = 0; i < valid.size(); ++i) {
        EXPECT_EQ(valid[i], i % 2 == 0) << "record " << i + 1;
    }
    EXPECT_FALSE(sim.Report().records[1].checksumValid);
}

TEST(DeviceSimulator, backToBackPutsARecordAndTheNextFrameInOneWrite) {
    SimulatorOptions o = Quick();
    o.backToBack = true;
    o.keepAlivePeriod = 1000ms;
    o.measurementPeriod = 100ms;
    CDeviceSimulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.StartOnNewPty(error)) << error;
    CLineReader line(sim.SlavePath());
    // Each record is held until the frame after it, so the line never ends on a record alone
    // while more follow; all that arrives still parses as whole frames.
    ASSERT_TRUE(line.ReadUntil([&] { return CountCode(line.Received(), 0x27) >= 3; }));
    sim.Stop();
    const auto frames = ScanFrames(line.Received());
    std::size_t total = 0;
    for (const auto& f : frames) {
        total += f.bytes.size();
        EXPECT_TRUE(f.checksumValid);
    }
    EXPECT_EQ(total, line.Received().size());
}

TEST(DeviceSimulator, resendsAnUnansweredRecordOnlyWhenAsked) {
    for (const bool resend : {false, true}) {
        SimulatorOptions o = Quick();
        o.stopKeepAlivesAfter = 0ms;
        o.generateRecords = false;
        o.script = ParseScript("F1 07 28 01 00 00 0C 00 2F 0D F4\n").steps;
        if (resend) {
            o.resendAfter = 50ms;
            o.maxResends = 2;
        }
        CDeviceSimulator sim(o);
        std::string error;
        ASSERT_TRUE(sim.StartOnNewPty(error)) << error;
        CLineReader line(sim.SlavePath());
        if (resend) {
            ASSERT_TRUE(line.ReadUntil([&] { return CountCode(line.Received(), 0x28) == 3; }));
            line.Write(kAck);
            sim.Stop();  // reads the acknowledgement already on the line
            EXPECT_EQ(sim.Report().records[0].writes, 3);
            EXPECT_EQ(sim.Report().records[0].acks, 1);
        } else {
            ASSERT_TRUE(line.ReadUntil([&] { return CountCode(line.Received(), 0x28) == 1; }));
            // Nothing more comes: a later record would have to be scripted.
            EXPECT_FALSE(line.ReadUntil([&] { return line.Received().size() > 11; }, 300ms));
            EXPECT_EQ(sim.Report().records[0].writes, 1);
        }
    }
}

TEST(DeviceSimulator, hangUpClosesTheLineUnderTheMonitor) {
    SimulatorOptions o = Quick();
    o.hangUpAfter = 200ms;
    CDeviceSimulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.StartOnNewPty(error)) << error;
    CLineReader line(sim.SlavePath());
    ASSERT_TRUE(sim.WaitFinished(test::kGenerous));
    EXPECT_TRUE(line.ReadUntil([&] { return line.HungUp(); }));
    EXPECT_TRUE(sim.Report().hungUp);
}

TEST(DeviceSimulator, endsByItselfAfterItsDurationAndStopsTwiceSafely) {
    SimulatorOptions o = Quick();
    o.duration = 100ms;
    CDeviceSimulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.StartOnNewPty(error)) << error;
    EXPECT_TRUE(sim.WaitFinished(test::kGenerous));
    EXPECT_FALSE(sim.StartOnNewPty(error));
    EXPECT_FALSE(error.empty());
    sim.Stop();
    sim.Stop();
}

TEST(DeviceSimulator, waitsForTheMonitorToOpenThePortWhenAsked) {
    SimulatorOptions o = Quick();
    o.startOnOpen = true;
    CDeviceSimulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.StartOnNewPty(error)) << error;
    CLineReader line(sim.SlavePath());
    EXPECT_EQ(sim.Report().keepAlivesSent, 0u);
    line.Purge();  // as the monitor's open does
    ASSERT_TRUE(line.ReadUntil([&] { return CountCode(line.Received(), 0x07) >= 1; }));
    sim.Stop();
    EXPECT_GE(sim.Report().monitorPurges, 1u);
    EXPECT_FALSE(sim.StartOnTty(sim.SlavePath(), error));
}

TEST(DeviceSimulator, refusesAPathThatIsNoTerminal) {
    CDeviceSimulator sim;
    std::string error;
    EXPECT_FALSE(sim.StartOnTty("/dev/null", error));
    EXPECT_NE(error.find("/dev/null"), std::string::npos) << error;
    EXPECT_FALSE(sim.StartOnTty("/nonexistent/tty", error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(DeviceSimulator, playsOnATtyGivenByPath) {
    // A pseudo-terminal of the test's own stands in for a real serial port.
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    CUniqueFd slaveHold(slave);
    char name[256] = {};
    ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
    CLineReader line{CUniqueFd(master)};
    CDeviceSimulator sim(Quick());
    std::string error;
    ASSERT_TRUE(sim.StartOnTty(name, error)) << error;
    EXPECT_EQ(sim.SlavePath(), name);
    ASSERT_TRUE(line.ReadUntil([&] { return CountCode(line.Received(), 0x07) >= 1; }));
    sim.Stop();
    EXPECT_GE(sim.Report().keepAlivesSent, 1u);
}

}  // namespace
}  // namespace veltro
