#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <numeric>

#include "SerialTestSupport.h"
#include "serial/CComm.h"
#include "support/Unprivileged.h"

namespace veltro::test {
namespace {

constexpr std::uint8_t kPort = 1;

// One pseudo-terminal mapped as COM1, a serial object on it and a GUI thread to deliver to.
struct Link {
    explicit Link(ISerialPlatform* platform = nullptr)
        : comm(messages, map, platform ? *platform : CPosixSerialPlatform::Instance()) {}

    CPtyPair pty;
    CPortMap map{Mapped(pty.SlavePath())};
    CRecordingMessageBox messages;
    Gui gui;
    CComm comm;

    static CPortMap Mapped(const std::string& path) {
        CPortMap portMap(CPortMap::Roots{"/nonexistent", "/nonexistent", "/nonexistent"});
        portMap.SetExplicit(kPort, path);
        return portMap;
    }
    int Connect() { return comm.Connect(gui.handOver, kPort); }
};

std::vector<std::uint8_t> Pattern(std::size_t count, unsigned seed = 1) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

TEST(CCommLine, lineSettingsReadBackAs9600EightNOneRawWithoutFlowControl) {
    Link link;
    ASSERT_EQ(link.Connect(), 1);
    termios tio{};
    ASSERT_EQ(::tcgetattr(link.pty.Slave(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), B9600);
    EXPECT_EQ(::cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP | INPCK), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_TRUE(link.messages.Shown().empty());
}

TEST(CCommLine, writtenFramesArriveByteExactAtTheOtherEnd) {
    Link link;
    ASSERT_EQ(link.Connect(), 1);
    const std::vector<std::uint8_t> ack = {0xF1, 0x01, 0x06, 0x07, 0xF4};
    EXPECT_EQ(link.comm.Write(ack), 1);
    EXPECT_EQ(link.pty.Receive(ack.size()), ack);

    // Every byte value, including the ones a cooked tty would translate or swallow.
    std::vector<std::uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(link.comm.Write(all), 1);
    EXPECT_EQ(link.pty.Receive(all.size()), all);
    EXPECT_TRUE(link.messages.Shown().empty());
}

TEST(CCommLine, purgeKeepsWhatArrivedBehindTheKeepAliveAndAnAcknowledgementAlreadyWritten) {
    Link link;
    const std::vector<std::uint8_t> keepAlive = {0xF1, 0x01, 0x07, 0x06, 0xF4};
    const std::vector<std::uint8_t> record = {0xF1, 0x0D, 0x27, 0x05, 0x07, 0xEA, 0x05, 0x0B, 0x09,
                                              0x29, 0x00, 0x01, 0x01, 0x01, 0x45, 0xA8, 0xF4};
    // While the keep-alive is being handled, the record is already waiting in the driver: the
    // purge the keep-alive asks for must leave it there.
    bool purged = false;
    link.gui.onChunk = [&](std::span<const std::uint8_t>) {
        if (purged) {
            return;
        }
        purged = true;
        link.pty.Send(record);
        ASSERT_TRUE(link.pty.WaitSlaveHolds(static_cast<int>(record.size())));
        link.comm.Purge();
    };
    ASSERT_EQ(link.Connect(), 1);
    link.pty.Send(keepAlive);
    std::vector<std::uint8_t> both = keepAlive;
    both.insert(both.end(), record.begin(), record.end());
    ASSERT_TRUE(link.gui.received.WaitBytes(both.size()));
    EXPECT_EQ(link.gui.received.Bytes(), both);

    // An acknowledgement the device has not read yet stays on its way, through a purge and
    // through a Disconnect right behind it.
    const std::vector<std::uint8_t> ack = {0xF1, 0x01, 0x06, 0x07, 0xF4};
    link.comm.Write(ack);
    link.comm.Purge();
    EXPECT_EQ(link.pty.Receive(ack.size()), ack);
    link.comm.Write(ack);
    link.comm.Close();
    EXPECT_EQ(link.pty.Receive(ack.size()), ack);
}

TEST(CCommLine, writeCutShortByTheTimeOutCountsAsDone) {
    Link link;
    ASSERT_EQ(link.Connect(), 1);
    // Nobody reads the master end, so the pseudo-terminal fills up and the write stalls.
    const std::vector<std::uint8_t> flood = Pattern(1 << 20);
    EXPECT_EQ(link.comm.Write(flood), 1);
    EXPECT_TRUE(link.messages.Shown().empty());
}

TEST(CCommLine, writeToAHungUpLineShowsTheErrnoUnderTtyError) {
    Link link;
    ASSERT_EQ(link.Connect(), 1);
    link.pty.CloseMaster();
    const std::uint8_t ack[] = {0xF1, 0x01, 0x06, 0x07, 0xF4};
    EXPECT_EQ(link.comm.Write(ack), 1);
    const auto calls = link.messages.Shown();
    // A pseudo-terminal keeps no line-error counters, so the second box does not come.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "<CE-" + std::to_string(EIO) + ">");
    EXPECT_EQ(calls[0].caption, "TTY Error!");
    EXPECT_EQ(calls[0].style, kMbIconExclamation);
}

TEST(CCommLine, writeWhileClosedDoesNothing) {
    Link link;
    const std::uint8_t ack[] = {0xF1, 0x01, 0x06, 0x07, 0xF4};
    EXPECT_EQ(link.comm.Write(ack), 1);
    EXPECT_TRUE(link.messages.Shown().empty());
}

TEST(CCommReceive, bytesArriveInOrderWithNothingDroppedOrRepeated) {
    Link link;
    ASSERT_EQ(link.Connect(), 1);
    const std::vector<std::uint8_t> stream = Pattern(200'000);
    for (std::size_t at = 0; at < stream.size(); at += 997) {
        const std::size_t n = std::min<std::size_t>(997, stream.size() - at);
        link.pty.Send(std::span(stream).subspan(at, n));
    }
    ASSERT_TRUE(link.gui.received.WaitBytes(stream.size()));
    EXPECT_EQ(link.gui.received.Bytes(), stream);
    for (std::size_t size : link.gui.received.ChunkSizes()) {
        EXPECT_GE(size, 1u);
        EXPECT_LE(size, CComm::kRxBufSize);
    }
}

TEST(CCommReceive, aSingleByteGivesOneNotificationOfOne) {
    Link link;
    ASSERT_EQ(link.Connect(), 1);
    link.pty.Send({0x42});
    ASSERT_TRUE(link.gui.received.WaitChunks(1));
    link.pty.Send({0x43});
    ASSERT_TRUE(link.gui.received.WaitChunks(2));
    EXPECT_EQ(link.gui.received.ChunkSizes(), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(link.gui.received.Bytes(), (std::vector<std::uint8_t>{0x42, 0x43}));
}

TEST(CCommReceive, bytesSentWhileAChunkIsHandledComeInTheNextPassWithoutANewWait) {
    CountingPlatform platform;
    Link link(&platform);
    std::mutex mutex;
    std::condition_variable cv;
    bool inHandler = false;
    bool mayReturn = false;
    std::vector<std::uint64_t> waitsAtChunk;  // guarded by mutex
    link.gui.onChunk = [&](std::span<const std::uint8_t>) {
        std::unique_lock lock(mutex);
        waitsAtChunk.push_back(platform.Waits());
        cv.notify_all();
        if (inHandler) {
            return;  // only the first chunk is held
        }
        inHandler = true;
        cv.notify_all();
        cv.wait(lock, [&] { return mayReturn; });
    };
    ASSERT_EQ(link.Connect(), 1);
    link.pty.Send({0x01});
    ASSERT_TRUE(WaitFor(mutex, cv, [&] { return inHandler; }));
    link.pty.Send({0x02, 0x03, 0x04});
    ASSERT_TRUE(link.pty.WaitSlaveHolds(3));
    {
        std::lock_guard lock(mutex);
        mayReturn = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitFor(mutex, cv, [&] { return waitsAtChunk.size() >= 2; }));
    EXPECT_EQ(link.gui.received.ChunkSizes(), (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(link.gui.received.Bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    std::lock_guard lock(mutex);
    ASSERT_EQ(waitsAtChunk.size(), 2u);
    EXPECT_EQ(waitsAtChunk[1], waitsAtChunk[0]);
}

// Reports more waiting bytes than a pseudo-terminal can hold; everything else is real.
class BigQueuePlatform final : public CountingPlatform {
public:
    int Poll(pollfd* fds, nfds_t) override {
        if (!m_reported) {
            m_reported = true;
            fds[0].revents = 0;
            fds[1].revents = POLLIN;
            return 1;
        }
        fds[1].revents = 0;
        return CountingPlatform::Poll(fds, 1);  // only the wake descriptor from here on
    }
    int InQueue(int) override { return m_waiting; }
    ssize_t Read(int, void* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, static_cast<std::size_t>(m_waiting));
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = static_cast<std::uint8_t>(m_next++ % 251);
        }
        m_waiting -= static_cast<int>(n);
        return static_cast<ssize_t>(n);
    }

private:
    // Receive thread only.
    bool m_reported = false;
    int m_waiting = 40000;
    std::size_t m_next = 0;
};

TEST(CCommReceive, fortyThousandWaitingBytesComeAsAFullChunkAndTheRest) {
    BigQueuePlatform platform;
    Link link(&platform);
    ASSERT_EQ(link.Connect(), 1);
    ASSERT_TRUE(link.gui.received.WaitChunks(2));
    ASSERT_TRUE(platform.WaitWaits(1));  // back to waiting after a pass that found nothing
    EXPECT_EQ(link.gui.received.ChunkSizes(), (std::vector<std::size_t>{32768, 7232}));
    const std::vector<std::uint8_t> bytes = link.gui.received.Bytes();
    ASSERT_EQ(bytes.size(), 40000u);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(bytes[i], i % 251) << "at " << i;
    }
    EXPECT_EQ(link.comm.Close(), 1);
}

TEST(CCommReceive, aHungUpLineDoesNotMakeTheReceiveThreadSpin) {
    CountingPlatform platform;
    Link link(&platform);
    ASSERT_EQ(link.Connect(), 1);
    link.pty.Send({0x10, 0x20});
    ASSERT_TRUE(link.gui.received.WaitBytes(2));
    link.pty.CloseMaster();
    ASSERT_TRUE(platform.WaitStoppedWatchingTty());
    const std::uint64_t wakeUps = platform.WakeUps();
    const std::int64_t cpuBefore = platform.ThreadCpuNs();
    // An observation window, not a synchronisation: a spinning thread wakes thousands of
    // times in it, a sleeping one not once.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(platform.WakeUps(), wakeUps);
    EXPECT_LT(platform.ThreadCpuNs() - cpuBefore, 50'000'000);
    EXPECT_TRUE(link.comm.IsConnected());  // ending the connection is the watchdog's call
    EXPECT_EQ(link.comm.Close(), 1);
    EXPECT_FALSE(link.comm.IsConnected());
}

// Fails the receive thread's waits with an error, as many times as asked, then waits for real.
class FailingWaitPlatform final : public CountingPlatform {
public:
    FailingWaitPlatform(int error, int failures) : m_error(error), m_failuresLeft(failures) {}

    int Poll(pollfd* fds, nfds_t count) override {
        {
            std::lock_guard lock(m_failMutex);
            ++m_polls;
            if (m_failuresLeft > 0) {
                --m_failuresLeft;
                ++m_failed;
                m_failChanged.notify_all();
                errno = m_error;
                return -1;
            }
        }
        return CountingPlatform::Poll(fds, count);
    }
    bool WaitFailed(int count) {
        return WaitFor(m_failMutex, m_failChanged, [&] { return m_failed >= count; });
    }
    int Polls() {
        std::lock_guard lock(m_failMutex);
        return m_polls;
    }

private:
    const int m_error;
    std::mutex m_failMutex;
    std::condition_variable m_failChanged;
    // Guarded by m_failMutex.
    int m_failuresLeft;
    int m_failed = 0;
    int m_polls = 0;
};

// An interrupted wait is made again; a wait that fails for good loses the line, which is told
// as a hang-up, and the thread ends instead of failing the same wait again and again.
TEST(CCommReceive, aFailedWaitIsRetriedWhenInterruptedAndLosesTheLineOtherwise) {
    struct Case {
        const char* name;
        int error;
        int failures;
        bool lineLost;
    };
    const Case cases[] = {
        {"interrupted", EINTR, 1, false},
        {"out of memory", ENOMEM, 1'000'000, true},
        {"invalid", EINVAL, 1'000'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingWaitPlatform platform(c.error, c.failures);
        Link link(&platform);
        ASSERT_EQ(link.Connect(), 1);
        ASSERT_TRUE(platform.WaitFailed(1));
        if (!c.lineLost) {
            link.pty.Send({0x42});
            ASSERT_TRUE(link.gui.received.WaitBytes(1));
        }
        // Close joins the receive thread: whatever it concluded is settled now.
        EXPECT_EQ(link.comm.Close(), 1);
        EXPECT_EQ(link.comm.HungUp(), c.lineLost);
        if (c.lineLost) {
            EXPECT_EQ(platform.Polls(), 1);
            EXPECT_TRUE(link.gui.received.Bytes().empty());
        }
        EXPECT_TRUE(link.messages.Shown().empty());
    }
}

TEST(CCommOpen, aSecondObjectOnTheSamePortFailsAsBusy) {
    Link link;
    ASSERT_EQ(link.Connect(), 1);
    CRecordingMessageBox messages;
    Gui gui;
    CComm second(messages, link.map);
    EXPECT_EQ(second.Connect(gui.handOver, kPort), 0);
    EXPECT_FALSE(second.IsConnected());
    EXPECT_EQ(second.LastOpenFailure().path, link.pty.SlavePath());
    EXPECT_EQ(second.LastOpenFailure().error, EBUSY);
    // The holder is this very process, which /proc names.
    EXPECT_EQ(second.LastOpenFailure().kind, PortErrorKind::Busy);
    EXPECT_NE(second.LastOpenFailureText().find("(pid " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << second.LastOpenFailureText();
    EXPECT_TRUE(messages.Shown().empty());

    // The first connection is untouched by the failed attempt.
    link.pty.Send({0x7E});
    ASSERT_TRUE(link.gui.received.WaitBytes(1));

    link.comm.Close();
    EXPECT_EQ(second.Connect(gui.handOver, kPort), 1);
    EXPECT_EQ(second.LastOpenFailureText(), "");
}

TEST(CCommOpen, portsThatCannotBeOpenedFailWithTheirReason) {
    struct Case {
        const char* name;
        std::uint8_t port;
        std::string path;  // mapped to the port, empty for none
        std::string deviceName;
        int error;
        std::string text;
    };
    const Case cases[] = {
        {"COM0", 0, "", "COM0", 0, "COM0: no device is mapped to this port"},
        {"unmapped", 2, "", "COM2", 0, "COM2: no device is mapped to this port"},
        {"TELNET", 40, "", "\\\\.\\TELNET", 0, "\\\\.\\TELNET: no device is mapped to this port"},
        {"missing", 3, "/dev/veltro-no-such-tty", "COM3", ENOENT,
         "/dev/veltro-no-such-tty: No such file or directory"},
        {"not a tty", 4, "/dev/null", "COM4", ENOTTY, "/dev/null: Inappropriate ioctl for device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPortMap map(CPortMap::Roots{"/nonexistent", "/nonexistent", "/nonexistent"});
        if (!c.path.empty()) {
            map.SetExplicit(c.port, c.path);
        }
        CRecordingMessageBox messages;
        Gui gui;
        CComm comm(messages, map);
        EXPECT_EQ(comm.Connect(gui.handOver, c.port), 0);
        EXPECT_FALSE(comm.IsConnected());
        EXPECT_EQ(comm.LastOpenFailure().deviceName, c.deviceName);
        EXPECT_EQ(comm.LastOpenFailure().path, c.path);
        EXPECT_EQ(comm.LastOpenFailure().error, c.error);
        EXPECT_EQ(comm.LastOpenFailureText(), c.text);
        EXPECT_TRUE(messages.Shown().empty());
        EXPECT_EQ(comm.Close(), 1);
    }
}

struct NoTarget final : INotifyTarget {
    void SendReceiveNotification(std::span<const std::uint8_t>) override {}
    void Release() override {}
    void Rearm() override {}
};

TEST(CCommOpen, aDeviceWithoutPermissionFails) {
    CPtyPair pty;
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0600), 0);
    const CPortMap map = Link::Mapped(pty.SlavePath());
    EXPECT_TRUE(HoldsAsUnprivilegedUser([&] {
        CRecordingMessageBox messages;
        NoTarget target;
        CComm comm(messages, map);
        return comm.Connect(target, kPort) == 0 && comm.LastOpenFailure().error == EACCES &&
               messages.Shown().empty();
    }));
}

TEST(CCommOpen, refusedLineSettingsShowConnectFailAndLetThePortGo) {
    // The kernel refuses line settings to a process in a background process group of the
    // terminal's session, with EIO once nothing could bring that group back (orphaned).
    // A child of this test leads a session with the pseudo-terminal as its terminal, hands the
    // foreground to a process group of its own, and connects as an unprivileged user, whom the
    // exclusive-use flag of a port still binds.
    CPtyPair pty;
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0666), 0);
    const CPortMap map = Link::Mapped(pty.SlavePath());
    const std::string failures = FailuresInChildProcess([&]() -> std::string {
        if (::setsid() < 0 || ::ioctl(pty.Slave(), TIOCSCTTY, 0) != 0) {
            return "could not take the pseudo-terminal as controlling terminal";
        }
        // The foreground process lasts as long as this one: it waits for the end of a pipe.
        int alive[2];
        if (::pipe(alive) != 0) {
            return "pipe failed";
        }
        const pid_t foreground = ::fork();
        if (foreground == 0) {
            ::setpgid(0, 0);
            ::close(alive[1]);
            char byte;
            [[maybe_unused]] const auto n = ::read(alive[0], &byte, 1);
            ::_exit(0);
        }
        ::close(alive[0]);
        if (foreground < 0 || ::setpgid(foreground, foreground) != 0 ||
            ::tcsetpgrp(pty.Slave(), foreground) != 0) {
            return "could not hand the foreground over";
        }
        if (!BecomeNobody()) {
            return "could not become nobody";
        }
        std::string why;
        CRecordingMessageBox messages;
        NoTarget target;
        CComm comm(messages, map);
        if (comm.Connect(target, kPort) != 0) {
            why += "\nthe first Connect succeeded";
        }
        if (comm.IsConnected() || comm.LastOpenFailure().error != EIO) {
            why += "\nfailure: " + comm.LastOpenFailureText();
        }
        const auto shown = messages.Shown();
        if (shown.size() != 1 || shown[0].text != "Connect Fail" || shown[0].caption != "Veltro" ||
            shown[0].style != kMbOk) {
            why += "\nnot one \"Connect Fail\" box";
        }
        // Line settings are taken from now on; the port must be free to open.
        ::signal(SIGTTOU, SIG_IGN);
        if (comm.Connect(target, kPort) != 1) {
            why += "\nthe next Connect failed: " + comm.LastOpenFailureText();
        }
        comm.Close();
        return why;
    });
    EXPECT_EQ(failures, "");
}

TEST(CCommOpen, connectAfterAFailedConnectSucceeds) {
    Link link;
    link.map.SetExplicit(kPort, "/dev/veltro-no-such-tty");
    EXPECT_EQ(link.Connect(), 0);
    link.map.SetExplicit(kPort, link.pty.SlavePath());
    ASSERT_EQ(link.Connect(), 1);
    link.pty.Send({0x5A});
    ASSERT_TRUE(link.gui.received.WaitBytes(1));
}

TEST(CCommOpen, aReceiveThreadThatCannotStartFailsTheConnect) {
    CountingPlatform platform;
    platform.failThread = true;
    Link link(&platform);
    EXPECT_EQ(link.Connect(), 0);
    EXPECT_FALSE(link.comm.IsConnected());
    EXPECT_EQ(link.comm.LastOpenFailure().error, EAGAIN);
    platform.failThread = false;
    ASSERT_EQ(link.Connect(), 1);  // the port was let go
}

TEST(CCommOpen, noWakeDescriptorShowsTheEventMessageAndFailsTheConnect) {
    CountingPlatform platform;
    platform.failWake = true;
    Link link(&platform);
    EXPECT_EQ(link.Connect(), 0);
    EXPECT_FALSE(link.comm.IsConnected());
    const auto calls = link.messages.Shown();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Failed to create event for thread!");
    EXPECT_EQ(calls[0].caption, "comm Error!");
    EXPECT_EQ(calls[0].style, kMbIconExclamation);
    platform.failWake = false;
    ASSERT_EQ(link.Connect(), 1);
}

TEST(CCommClose, closeBeforeAnyConnectAndTwiceIsHarmless) {
    Link link;
    EXPECT_EQ(link.comm.Close(), 1);
    EXPECT_EQ(link.comm.Close(), 1);
    ASSERT_EQ(link.Connect(), 1);
    EXPECT_EQ(link.comm.Close(), 1);
    EXPECT_EQ(link.comm.Close(), 1);
    EXPECT_FALSE(link.comm.IsConnected());
    EXPECT_TRUE(link.messages.Shown().empty());
}

TEST(CCommClose, purgeAfterCloseTouchesNoDescriptor) {
    Link link;
    ASSERT_EQ(link.Connect(), 1);
    link.comm.Purge();  // connected: allowed
    link.comm.Close();
    // The descriptor numbers the port had are free again; whatever takes them next must not
    // be flushed by a stale Purge.
    CPtyPair other;
    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(::write(other.Slave(), bytes, sizeof bytes), 3);
    link.comm.Purge();
    EXPECT_EQ(other.Receive(sizeof bytes), std::vector<std::uint8_t>(bytes, bytes + 3));
}

TEST(CCommClose, closeWhileTheThreadWaitsEndsItAndThePortReopensAtOnce) {
    Link link;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(link.Connect(), 1) << "round " << i << ": " << link.comm.LastOpenFailureText();
        EXPECT_EQ(link.comm.Close(), 1);
    }
    EXPECT_TRUE(link.gui.received.Bytes().empty());
    EXPECT_TRUE(link.messages.Shown().empty());
}

TEST(CCommClose, closeOnTheGuiThreadWhileAHandOverWaitsForItDeliversTheChunkAfterwards) {
    Link link;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        link.gui.received.Clear();
        ASSERT_EQ(link.Connect(), 1);
        const std::vector<std::uint8_t> bytes = Pattern(1 + round % 300, round);
        bool deliveredBeforeClose = true;
        link.gui.thread.RunAndWait([&] {
            // The GUI thread is busy here, so the hand-over of these bytes has to wait.
            link.pty.Send(bytes);
            ASSERT_TRUE(link.gui.thread.WaitQueued(1));
            link.comm.Close();
            deliveredBeforeClose = !link.gui.received.Bytes().empty();
        });
        EXPECT_FALSE(deliveredBeforeClose);
        link.gui.thread.Flush();
        // The chunk that was read before Close still arrives; anything the driver held after
        // that was purged.
        const std::vector<std::uint8_t> got = link.gui.received.Bytes();
        ASSERT_FALSE(got.empty());
        ASSERT_LE(got.size(), bytes.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
    }
}

TEST(CCommClose, destroyingAConnectedObjectClosesIt) {
    CPtyPair pty;
    CPortMap map = Link::Mapped(pty.SlavePath());
    CRecordingMessageBox messages;
    Gui gui;
    {
        CComm comm(messages, map);
        ASSERT_EQ(comm.Connect(gui.handOver, kPort), 1);
        pty.Send({1, 2});
        ASSERT_TRUE(gui.received.WaitBytes(2));
    }
    CComm again(messages, map);
    EXPECT_EQ(again.Connect(gui.handOver, kPort), 1);
}

}  // namespace
}  // namespace veltro::test
