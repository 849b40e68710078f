// veltro-record --reconnect behind a mapped link that is removed and pointed at a new
// pseudo-terminal, as udev does for a replugged adapter: fifty replugs with records before and
// after each, and an unplugged hour that costs nothing.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "RecorderStressSupport.h"
#include "journal/Journal.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A measurement record that carries its number as its year and trial, so that each one can be
// found in the journal.
Bytes NumberedRecord(int number) {
    const std::uint8_t data[12] = {static_cast<std::uint8_t>(number % 200 + 1),
                                   static_cast<std::uint8_t>(number >> 8),
                                   static_cast<std::uint8_t>(number),
                                   5,
                                   11,
                                   9,
                                   41,
                                   0,
                                   1,
                                   1,
                                   0x01,
                                   0x45};
    return BuildFrame(0x27, data);
}

// The adapter's name, pointed at each new line as udev would.
class ReplugFixture : public ::testing::Test {
protected:
    void SetUp() override { PlugIn(); }
    void TearDown() override {
        m_line.reset();
        fs::remove_all(m_dir);
    }

    void PlugIn() {
        m_line = std::make_unique<DeviceLine>();
        fs::remove(m_link);
        fs::create_symlink(m_line->Path(), m_link);
    }
    // The line hangs up, then its name goes.
    void Unplug() {
        m_line->HangUp();
        fs::remove(m_link);
    }

    std::unique_ptr<CChildProcess> Start() {
        return StartRecorder({"--reconnect", "--device", m_link.string(), "--journal", m_journal});
    }

    bool WaitErr(CChildProcess& recorder, const std::string& what, std::size_t count) {
        return recorder.ReadUntil([&] { return Count(recorder.Err(), what) >= count; }, kDeadline);
    }

    fs::path m_dir = [] {
        char name[] = "/tmp/veltro-replug-XXXXXX";
        return fs::path(::mkdtemp(name));
    }();
    fs::path m_link = m_dir / "veltro-dynamometer";
    std::string m_journal = (m_dir / "journal.sqlite3").string();
    std::unique_ptr<DeviceLine> m_line;
};

TEST_F(ReplugFixture, fiftyReplugsReconnectPromptlyAndLoseNoRecord) {
    constexpr int kReplugs = 50;
    constexpr int kRecordsPerConnection = 3;
    auto recorder = Start();
    ASSERT_TRUE(WaitErr(*recorder, "Connected !!!!", 1)) << recorder->Err();

    const std::string waiting = "waiting for COM1 (" + m_link.string() + ") to return";
    std::map<Bytes, int> sent;          // record -> its number
    std::vector<Bytes> unacknowledged;  // as the device holds them: sent again on the next line
    std::vector<double> reconnectMs;
    int next = 0;
    for (int connection = 0; connection <= kReplugs; ++connection) {
        SCOPED_TRACE("connection " + std::to_string(connection));
        // What the device still holds goes first, then new records, each acknowledged.
        std::vector<Bytes> toSend = std::move(unacknowledged);
        unacknowledged.clear();
        for (int i = 0; i < kRecordsPerConnection; ++i) {
            toSend.push_back(NumberedRecord(next));
            sent.emplace(toSend.back(), next++);
        }
        for (const Bytes& record : toSend) {
            const std::size_t acks = m_line->Acks();
            ASSERT_TRUE(m_line->Send(record));
            ASSERT_TRUE(m_line->WaitAcks(acks + 1)) << recorder->Err();
        }
        if (connection == kReplugs) {
            break;
        }
        // One more goes out as the cable is pulled: the device keeps it unless it saw the
        // acknowledgement.
        const Bytes last = NumberedRecord(next);
        sent.emplace(last, next++);
        const std::size_t acks = m_line->Acks();
        ASSERT_TRUE(m_line->Send(last));
        Unplug();
        if (m_line->Acks() == acks) {
            unacknowledged.push_back(last);
        }
        ASSERT_TRUE(WaitErr(*recorder, waiting, static_cast<std::size_t>(connection) + 1))
            << recorder->Err();

        PlugIn();
        const auto returned = Clock::now();
        ASSERT_TRUE(WaitErr(*recorder, "Connected !!!!", static_cast<std::size_t>(connection) + 2))
            << recorder->Err();
        reconnectMs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - returned).count());
    }
    recorder->Signal(SIGTERM);
    ASSERT_EQ(recorder->Wait(kDeadline), 0) << recorder->Err();
    EXPECT_EQ(Count(recorder->Err(), "Disconnected !!!!"), static_cast<std::size_t>(kReplugs) + 1)
        << recorder->Err().substr(0, 1500);

    CJournal journal;
    ASSERT_TRUE(journal.Open(m_journal, CJournal::Mode::ReadOnly)) << journal.LastError();
    const std::vector<SessionRow> sessions = journal.ListSessions();
    ASSERT_EQ(sessions.size(), static_cast<std::size_t>(kReplugs) + 1);
    std::set<int> acknowledged;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        SCOPED_TRACE("session " + std::to_string(i));
        EXPECT_EQ(sessions[i].reconnection, i > 0);
        EXPECT_EQ(sessions[i].reconnectedAfter, i > 0 ? sessions[i - 1].id : 0);
        EXPECT_EQ(sessions[i].ended,
                  i < sessions.size() - 1 ? SessionEnd::HangUp : SessionEnd::Operator);
        for (const RecordRow& row : journal.Records(sessions[i].id)) {
            const auto it = sent.find(row.frame);
            ASSERT_NE(it, sent.end()) << "a record nobody sent";
            if (row.acknowledged) {
                acknowledged.insert(it->second);
            }
        }
    }
    std::size_t lost = 0;
    for (const auto& [record, number] : sent) {
        lost += acknowledged.count(number) == 0;
    }

    std::sort(reconnectMs.begin(), reconnectMs.end());
    const double p50 = reconnectMs[reconnectMs.size() / 2];
    std::printf(
        "%d replugs: reconnected %.1f ms (p50), %.1f ms (max) after the link's return; "
        "%zu records sent, %zu lost\n",
        kReplugs, p50, reconnectMs.back(), sent.size(), lost);
    RecordProperty("reconnect_p50_us", static_cast<int>(p50 * 1000));
    RecordProperty("reconnect_max_us", static_cast<int>(reconnectMs.back() * 1000));
    EXPECT_EQ(lost, 0u);
    // The target is well under a second; only a device left to the watchdog (21 s) or a
    // watch that polls slowly reaches this bound.
    EXPECT_LT(reconnectMs.back(), 10'000.0);
}

// What a thread of the recorder waits in, from /proc: true when it sleeps in a call that has no
// time-out, so that only an event can wake it.
bool AsleepWithoutTimeOut(const fs::path& task, std::string& seen) {
    std::ifstream file(task / "syscall");
    std::getline(file, seen);
    std::istringstream fields(seen);
    long number = -1;
    if (!(fields >> number)) {
        return false;  // "running"
    }
    std::vector<unsigned long long> args;
    std::string arg;
    while (args.size() < 6 && fields >> arg) {
        args.push_back(std::stoull(arg, nullptr, 16));
    }
    if (args.size() < 6) {
        return false;
    }
    switch (number) {
        case 0:  // read
            return true;
        case 7:  // poll: no time-out is -1
            return (args[2] & 0xffffffffULL) == 0xffffffffULL;
        case 271:  // ppoll: no time-out is a null pointer
            return args[2] == 0;
        case 202:  // futex: a wait without a time-out
            return args[3] == 0;
        default:
            return false;
    }
}

// Every thread of the process sleeps without a time-out and every timer it has is disarmed:
// nothing but an event will wake it, however long it waits.
bool SleepsUntilAnEvent(pid_t pid, std::string& why) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    for (const auto& task : fs::directory_iterator(proc / "task")) {
        std::string seen;
        if (!AsleepWithoutTimeOut(task.path(), seen)) {
            why = "thread " + task.path().filename().string() + ": " + seen;
            return false;
        }
    }
    for (const auto& fd : fs::directory_iterator(proc / "fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec).string() != "anon_inode:[timerfd]") {
            continue;
        }
        std::ifstream info(proc / "fdinfo" / fd.path().filename());
        const std::string text((std::istreambuf_iterator<char>(info)),
                               std::istreambuf_iterator<char>());
        if (text.find("it_value: (0, 0)") == std::string::npos) {
            why = "timer " + fd.path().filename().string() + " armed: " + text;
            return false;
        }
    }
    return true;
}

bool WaitAsleep(pid_t pid, std::string& why) {
    const auto deadline = Clock::now() + kDeadline;
    while (!SleepsUntilAnEvent(pid, why)) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

long MainThreadWakeUps(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stol(line.substr(24));
        }
    }
    return -1;
}

TEST_F(ReplugFixture, anUnpluggedHourCostsNoCpuAndEachEventAtMostOneWakeUp) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "reads x86-64 system call numbers from /proc";
#endif
    constexpr int kEvents = 200;
    auto recorder = Start();
    ASSERT_TRUE(WaitErr(*recorder, "Connected !!!!", 1)) << recorder->Err();
    Unplug();
    ASSERT_TRUE(WaitErr(*recorder, "to return", 1)) << recorder->Err();

    // Simulated time: with no thread in a timed wait and no timer armed, an hour unplugged is
    // the same as a moment.
    std::string why;
    ASSERT_TRUE(WaitAsleep(recorder->Pid(), why)) << why;
    const long cpuBefore = CpuMs(recorder->Pid());
    const long wakeUpsBefore = MainThreadWakeUps(recorder->Pid());

    // Other names come and go beside the one waited for, as other adapters would.
    for (int i = 0; i < kEvents; ++i) {
        std::ofstream(m_dir / ("other-" + std::to_string(i))) << "";
    }
    ASSERT_TRUE(WaitAsleep(recorder->Pid(), why)) << why;
    const long cpuWaiting = CpuMs(recorder->Pid()) - cpuBefore;

    // The device back ends the wait; every event before it has been taken by then.
    PlugIn();
    ASSERT_TRUE(WaitErr(*recorder, "Connected !!!!", 2)) << recorder->Err();
    const long wakeUps = MainThreadWakeUps(recorder->Pid()) - wakeUpsBefore;
    ASSERT_TRUE(m_line->Send(NumberedRecord(1)));
    EXPECT_TRUE(m_line->WaitAcks(1));
    recorder->Signal(SIGTERM);
    EXPECT_EQ(recorder->Wait(kDeadline), 0) << recorder->Err();

    std::printf(
        "waiting: every thread asleep without a time-out, no timer armed; %d other "
        "names in the folder and the device back: %ld wake-ups of the loop, %ld ms CPU\n",
        kEvents, wakeUps, cpuWaiting);
    RecordProperty("wakeups_for_events", static_cast<int>(wakeUps));
    // The reconnection itself may sleep a few times (the journal's lock, the tty's).
    EXPECT_LE(wakeUps, kEvents + 1 + 30);
    EXPECT_LT(cpuWaiting, 200);
}

}  // namespace
}  // namespace veltro::test
