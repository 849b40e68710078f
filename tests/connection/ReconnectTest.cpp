// A connection that waits for its lost device and connects again: on real pseudo-terminals
// behind a link that is removed and pointed at a new one, as udev does for a replugged
// adapter, with the journal on a real SQLite file.

#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connection/Connection.h"
#include "connection/DeviceReturn.h"
#include "journal/Journal.h"
#include "journal/JournalTestSupport.h"
#include "serial/SerialTestSupport.h"
#include "support/PtyPair.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using test::CPtyPair;
using test::CRecordingMessageBox;
using test::GuiThread;

const std::vector<std::uint8_t> kMeasurement = {0xF1, 0x0D, 0x27, 0x05, 0x07, 0xEA,
                                                0x05, 0x0B, 0x09, 0x29, 0x00, 0x01,
                                                0x01, 0x01, 0x45, 0xA8, 0xF4};
const std::vector<std::uint8_t> kAck(kAckFrame.begin(), kAckFrame.end());

TEST(NextReturnStep, waitsListensOrConnectsByWhatThePathLeadsTo) {
    const DeviceIdentity lost{1, 10, 0x8800, 111};
    const DeviceIdentity other{1, 10, 0x8800, 222};  // the old numbers, made later
    const struct {
        const char* what;
        std::optional<DeviceIdentity> lostNode;
        std::optional<DeviceIdentity> now;
        bool hungUp;
        bool pathChanged;
        ReturnStep step;
    } cases[] = {
        {"nothing there after a hang-up", lost, std::nullopt, true, false, ReturnStep::Wait},
        {"nothing there after the watchdog", lost, std::nullopt, false, true, ReturnStep::Wait},
        {"another node after a hang-up", lost, other, true, false, ReturnStep::Connect},
        {"another node after the watchdog", lost, other, false, false, ReturnStep::Connect},
        {"the hung-up node still there", lost, lost, true, false, ReturnStep::Wait},
        {"the hung-up node's path made again", lost, lost, true, true, ReturnStep::Connect},
        {"the silent port still there", lost, lost, false, false, ReturnStep::Listen},
        {"the silent port's path touched", lost, lost, false, true, ReturnStep::Listen},
        {"a node where none could be told before", std::nullopt, lost, true, false,
         ReturnStep::Connect},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextReturnStep(c.lostNode, c.now, c.hungUp, c.pathChanged), c.step) << c.what;
    }
}

// What the front end hears, in order.
class Observer final : public IConnectionObserver {
public:
    void OnLinkChanged(bool up) override { Add(up ? "up" : "down"); }
    void OnReportText(std::u16string_view) override { Add("text"); }
    void OnWaitingChanged() override { Add("waiting changed"); }

    bool WaitFor(const std::string& event, std::size_t count = 1) {
        return test::WaitFor(m_mutex, m_changed, [&] {
            return static_cast<std::size_t>(std::count(m_events.begin(), m_events.end(), event)) >=
                   count;
        });
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    void Add(std::string event) {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(event));
        }
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;  // guarded by m_mutex
};

class Reconnect : public testing::Test {
protected:
    void SetUp() override { Make(true); }
    void TearDown() override {
        m_gui.RunAndWait([&] { m_connection.reset(); });
    }

    template <typename F>
    auto OnGui(F f) {
        decltype(f()) result{};
        m_gui.RunAndWait([&] { result = f(); });
        return result;
    }

    void Make(bool reconnect) {
        if (m_connection) {
            TearDown();
        }
        PlugIn();
        m_portMap.SetExplicit(1, m_link.string());
        ConnectionOptions options;
        options.reconnect = reconnect;
        m_gui.RunAndWait([&] {
            m_connection = std::make_unique<CConnection>(
                m_messages, m_portMap,
                [this](std::function<void()> task) { m_gui.Post(std::move(task)); }, m_observer,
                options);
        });
        ASSERT_TRUE(OnGui([&] { return m_connection->OpenJournal(m_journalPath); }));
    }

    // A new adapter and its name, as udev makes them.
    void PlugIn() {
        m_device = std::make_unique<CPtyPair>(CPtyPair::Options{.keepSlave = false, .raw = true});
        fs::remove(m_link);
        fs::create_symlink(m_device->SlavePath(), m_link);
    }
    // The adapter goes: its line hangs up, then udev removes its name.
    void Unplug() {
        m_device->CloseMaster();
        fs::remove(m_link);
    }

    // What the front end's loop does: waits until the watch's descriptor is readable, then hands
    // it to the connection.
    bool DeliverDeviceEvents() {
        const int fd = OnGui([&] { return m_connection->DeviceWatchFd(); });
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(test::kDeadline.count())) != 1) {
            return false;
        }
        m_gui.RunAndWait([&] { m_connection->OnDeviceEvent(); });
        return true;
    }

    bool SendRecordAndReadAck() {
        m_device->Send(kMeasurement);
        return m_device->Receive(kAck.size()) == kAck;
    }

    std::vector<SessionRow> Sessions() {
        CJournal journal;
        EXPECT_TRUE(journal.Open(m_journalPath, CJournal::Mode::ReadOnly)) << journal.LastError();
        return journal.ListSessions();
    }

    test::ScratchDir m_dir;
    fs::path m_link = m_dir / "veltro-dynamometer";
    std::string m_journalPath = (m_dir / "journal.sqlite3").string();
    std::unique_ptr<CPtyPair> m_device;
    GuiThread m_gui;
    CPortMap m_portMap;
    CRecordingMessageBox m_messages;
    Observer m_observer;
    std::unique_ptr<CConnection> m_connection;
};

TEST_F(Reconnect, aReplugEndsTheSessionAtTheHangUpAndTheDeviceBackBeginsAMarkedOne) {
    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    ASSERT_TRUE(SendRecordAndReadAck());
    ASSERT_TRUE(m_observer.WaitFor("text"));  // the window acknowledges before it logs
    m_observer.Take();
    // The line goes in mid-frame: the new line's first frame must not be taken for the rest of
    // this one.
    ASSERT_TRUE(
        m_device->Send(std::vector<std::uint8_t>(kMeasurement.begin(), kMeasurement.begin() + 6)));
    const auto deadline = std::chrono::steady_clock::now() + test::kDeadline;
    while (OnGui([&] { return m_connection->ReceivePath().Assembler().FrameCount(); }) != 6) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }

    Unplug();
    // Told at once, not 21 ticks later.
    ASSERT_TRUE(m_observer.WaitFor("waiting changed"));
    m_gui.Flush();
    EXPECT_EQ(m_observer.Take(), (std::vector<std::string>{"down", "waiting changed"}));
    EXPECT_EQ(m_messages.Texts(),
              (std::vector<std::string>{"Connected !!!!", "Disconnected !!!!"}));
    EXPECT_TRUE(OnGui([&] { return m_connection->IsWaiting(); }));
    EXPECT_FALSE(OnGui([&] { return m_connection->Comm().IsConnected(); }));
    EXPECT_EQ(OnGui([&] { return m_connection->WaitingText(); }),
              "waiting for COM1 (" + m_link.string() + ") to return");

    PlugIn();
    ASSERT_TRUE(DeliverDeviceEvents());
    EXPECT_TRUE(OnGui([&] { return m_connection->IsLinkUp(); }));
    EXPECT_FALSE(OnGui([&] { return m_connection->IsWaiting(); }));
    EXPECT_EQ(m_observer.Take(), (std::vector<std::string>{"up", "waiting changed"}));
    EXPECT_EQ(m_messages.Texts().back(), "Connected !!!!");
    EXPECT_EQ(m_messages.Shown().back().details, "COM1: " + m_link.string());
    ASSERT_TRUE(SendRecordAndReadAck());

    const std::vector<SessionRow> sessions = Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].ended, SessionEnd::HangUp);
    EXPECT_FALSE(sessions[0].reconnection);
    EXPECT_TRUE(sessions[1].reconnection);
    EXPECT_EQ(sessions[1].reconnectedAfter, sessions[0].id);
    EXPECT_EQ(sessions[1].trialCount, 1);
    EXPECT_EQ(sessions[1].devicePath, fs::canonical(m_link).string());
}

TEST_F(Reconnect, aPortThatStaysWhenTheKeepAlivesStopIsListenedToUntilTheDeviceSends) {
    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    for (int tick = 1; tick < 21; ++tick) {
        ASSERT_FALSE(OnGui([&] { return m_connection->Tick(); }));
    }
    ASSERT_TRUE(OnGui([&] { return m_connection->Tick(); }));
    m_gui.Flush();  // the first look, posted behind the loss
    EXPECT_EQ(m_messages.Texts(),
              (std::vector<std::string>{"Connected !!!!", "Disconnected !!!!"}));
    // Open again, quietly: the link stays down and no session runs until the device speaks.
    EXPECT_TRUE(OnGui([&] { return m_connection->Comm().IsConnected(); }));
    EXPECT_TRUE(OnGui([&] { return m_connection->IsWaiting(); }));
    EXPECT_FALSE(OnGui([&] { return m_connection->IsLinkUp(); }));
    EXPECT_EQ(Sessions().size(), 1u);

    // The device's first record is acknowledged, then the operator hears of it.
    ASSERT_TRUE(SendRecordAndReadAck());
    ASSERT_TRUE(m_messages.WaitShown(3));
    EXPECT_EQ(m_messages.Texts().back(), "Connected !!!!");
    EXPECT_TRUE(OnGui([&] { return m_connection->IsLinkUp(); }));
    EXPECT_FALSE(OnGui([&] { return m_connection->IsWaiting(); }));
    const std::vector<SessionRow> sessions = Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].ended, SessionEnd::Watchdog);
    EXPECT_EQ(sessions[1].reconnectedAfter, sessions[0].id);
    EXPECT_EQ(sessions[1].trialCount, 1);
}

TEST_F(Reconnect, aDeviceBackBeforeTheLossIsHandledIsConnectedAtTheFirstLook) {
    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    // The loop is busy while the adapter goes and comes back.
    std::promise<void> release;
    m_gui.Post([done = release.get_future().share()] { done.wait(); });
    Unplug();
    PlugIn();
    release.set_value();
    ASSERT_TRUE(m_observer.WaitFor("up", 2));
    m_gui.Flush();
    EXPECT_EQ(m_messages.Texts(),
              (std::vector<std::string>{"Connected !!!!", "Disconnected !!!!", "Connected !!!!"}));
    ASSERT_TRUE(SendRecordAndReadAck());
}

TEST_F(Reconnect, disconnectWhileWaitingStopsTheWaitingQuietly) {
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "listening to the port" : "waiting for the path");
        Make(true);
        m_messages.Clear();
        ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
        if (listening) {
            for (int tick = 0; tick < 21; ++tick) {
                OnGui([&] { return m_connection->Tick(); });
            }
            m_gui.Flush();
            ASSERT_TRUE(OnGui([&] { return m_connection->Comm().IsConnected(); }));
        } else {
            Unplug();
            ASSERT_TRUE(m_observer.WaitFor("waiting changed"));
        }
        m_gui.RunAndWait([&] { m_connection->Disconnect(); });
        EXPECT_FALSE(OnGui([&] { return m_connection->IsWaiting(); }));
        EXPECT_FALSE(OnGui([&] { return m_connection->Comm().IsConnected(); }));
        EXPECT_EQ(m_messages.Texts(),
                  (std::vector<std::string>{"Connected !!!!", "Disconnected !!!!"}));
        // The device back finds nobody waiting.
        PlugIn();
        const int fd = OnGui([&] { return m_connection->DeviceWatchFd(); });
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0);
        m_gui.Flush();
        EXPECT_FALSE(OnGui([&] { return m_connection->IsLinkUp(); }));
    }
}

TEST_F(Reconnect, aDeviceBackThatCannotBeOpenedIsToldAndWaitedForStill) {
    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    Unplug();
    ASSERT_TRUE(m_observer.WaitFor("waiting changed"));
    // Not a serial port at all.
    std::ofstream(m_dir / "not-a-tty") << "x";
    fs::create_symlink(m_dir / "not-a-tty", m_link);
    ASSERT_TRUE(DeliverDeviceEvents());
    EXPECT_TRUE(OnGui([&] { return m_connection->IsWaiting(); }));
    const std::string failure = OnGui([&] { return m_connection->ReturnFailure(); });
    EXPECT_NE(failure.find("COM1 (" + m_link.string() + ") is back but could not be opened"),
              std::string::npos)
        << failure;

    PlugIn();
    ASSERT_TRUE(DeliverDeviceEvents());
    EXPECT_TRUE(OnGui([&] { return m_connection->IsLinkUp(); }));
    EXPECT_EQ(OnGui([&] { return m_connection->ReturnFailure(); }), "");
    ASSERT_TRUE(SendRecordAndReadAck());
}

TEST_F(Reconnect, withoutTheOptionAHangUpWaitsForTheWatchdogAndNothingIsWaitedFor) {
    Make(false);
    EXPECT_EQ(OnGui([&] { return m_connection->DeviceWatchFd(); }), -1);
    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    Unplug();
    // The receive thread notices on its own time and tells nobody.
    const auto deadline = std::chrono::steady_clock::now() + test::kDeadline;
    while (!OnGui([&] { return m_connection->Comm().HungUp(); })) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }
    m_gui.Flush();
    EXPECT_TRUE(OnGui([&] { return m_connection->IsLinkUp(); }));
    EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{"Connected !!!!"});
    for (int tick = 0; tick < 21; ++tick) {
        OnGui([&] { return m_connection->Tick(); });
    }
    m_gui.Flush();
    EXPECT_FALSE(OnGui([&] { return m_connection->IsWaiting(); }));
    EXPECT_EQ(m_messages.Texts(),
              (std::vector<std::string>{"Connected !!!!", "Disconnected !!!!"}));
    EXPECT_EQ(Sessions().back().ended, SessionEnd::HangUp);
}

}  // namespace
}  // namespace veltro
