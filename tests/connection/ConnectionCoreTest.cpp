// The connection core on a real pseudo-terminal, with a task queue standing in for the GUI
// thread: what the operator is told, what the front end hears, and in which order.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "connection/Connection.h"
#include "protocol/FrameFormat.h"
#include "support/PtyPair.h"

namespace veltro::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const Bytes kKeepAlive{0xF1, 0x01, 0x07, 0x06, 0xF4};

Bytes Measurement(std::uint8_t number) {
    const std::uint8_t data[12] = {number, 0x07, 0xEA, 5, 11, 9, 41, 0, 1, 1, 0x01, 0x45};
    return BuildFrame(0x27, data);
}

std::string LineOf(std::uint8_t number) {
    return std::to_string(number) + "\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";
}

// Tasks posted by the receive thread, run when the test says so.
class TaskQueue {
public:
    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_posted.notify_all();
    }
    // Runs tasks as they come until done() holds; false when the time ran out.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds wait = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                if (!m_posted.wait_until(lock, deadline, [&] { return !m_tasks.empty(); })) {
                    return done();
                }
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;  // guarded by m_mutex
};

// Boxes and what the front end hears, in one list, in order.
struct Events : IMessageBox, IConnectionObserver {
    void Show(const std::string& text, const std::string& caption, unsigned style,
              const std::string& details) override {
        list.push_back("box:" + text);
        lastCaption = caption;
        lastStyle = style;
        lastDetails = details;
        if (whileOpen) {
            whileOpen(text);
        }
    }
    void OnLinkChanged(bool up) override { list.push_back(up ? "up" : "down"); }
    void OnReportText(std::u16string_view text) override {
        log.append(text.begin(), text.end());
        list.push_back("text");
        if (onText) {
            onText();
        }
    }

    std::vector<std::string> list;
    std::string log;
    std::string lastCaption;
    unsigned lastStyle = 0;
    std::string lastDetails;
    std::function<void(const std::string&)> whileOpen;
    std::function<void()> onText;
};

struct Rig {
    explicit Rig(ConnectionOptions options = {}) : connection(MakeConnection(options)) {}

    CPtyPair pty{{.keepSlave = false, .raw = true}};
    CPortMap map = [this] {
        CPortMap m(CPortMap::Roots{"/nonexistent", "/nonexistent", "/nonexistent"});
        m.SetExplicit(1, pty.SlavePath());
        m.SetExplicit(3, "/nonexistent/ttyUSB3");
        return m;
    }();
    Events events;
    TaskQueue gui;
    CConnection connection;

private:
    CConnection MakeConnection(ConnectionOptions options);
};

CConnection Rig::MakeConnection(ConnectionOptions options) {
    return CConnection(
        events, map, [this](std::function<void()> task) { gui.Post(std::move(task)); }, events,
        options);
}

TEST(ConnectionCore, connectTellsTheFrontEndBeforeTheOperatorAndNamesTheDevice) {
    Rig rig;
    ASSERT_TRUE(rig.connection.Connect(1));
    EXPECT_EQ(rig.events.list, (std::vector<std::string>{"up", "box:Connected !!!!"}));
    EXPECT_EQ(rig.events.lastDetails, std::string("COM1: ").append(rig.pty.SlavePath()));
    EXPECT_EQ(rig.events.lastCaption, "Veltro");
    EXPECT_TRUE(rig.connection.IsLinkUp());
    EXPECT_EQ(rig.connection.DevicePath(), rig.pty.SlavePath());

    rig.connection.Disconnect();
    EXPECT_EQ(rig.events.list.back(), "box:Disconnected !!!!");
    EXPECT_EQ(rig.events.list[2], "down");
    EXPECT_FALSE(rig.connection.IsLinkUp());
    EXPECT_FALSE(rig.connection.Comm().IsConnected());
}

TEST(ConnectionCore, failedConnectIsToldAsTheWindowOrTheTerminalTellsIt) {
    struct Case {
        ConnectionOptions::FailureText style;
        std::string text;
        std::string details;
    } cases[] = {
        {ConnectionOptions::FailureText::PortInUse, "Com Port #3 is already used !!!!",
         "/nonexistent/ttyUSB3: No such file or directory\n\nCheck that the device is plugged "
         "in, or map the port to another device."},
        {ConnectionOptions::FailureText::ReasonFirst,
         "/nonexistent/ttyUSB3: No such file or directory",
         "Check that the device is plugged in, or map the port to another device."},
    };
    for (const Case& c : cases) {
        Rig rig({c.style});
        EXPECT_FALSE(rig.connection.Connect(3));
        EXPECT_EQ(rig.events.list, (std::vector<std::string>{"down", "box:" + c.text}));
        EXPECT_EQ(rig.events.lastDetails, c.details);
        EXPECT_FALSE(rig.connection.IsLinkUp());
    }
}

TEST(ConnectionCore, twentyFirstTickClosesAndTellsOnceAlsoWithoutAConnection) {
    for (const bool connect : {true, false}) {
        SCOPED_TRACE(connect ? "connected" : "after start-up");
        Rig rig;
        if (connect) {
            ASSERT_TRUE(rig.connection.Connect(1));
        }
        rig.events.list.clear();
        for (int i = 0; i < 20; ++i) {
            EXPECT_FALSE(rig.connection.Tick());
        }
        EXPECT_TRUE(rig.events.list.empty());
        EXPECT_TRUE(rig.connection.Tick());
        EXPECT_EQ(rig.events.list, (std::vector<std::string>{"down", "box:Disconnected !!!!"}));
        EXPECT_FALSE(rig.connection.Comm().IsConnected());
        EXPECT_EQ(rig.connection.WatchdogCounter(), 21u);
    }
}

TEST(ConnectionCore, keepAliveRestartsTheCountAndRecordsAreCounted) {
    Rig rig;
    ASSERT_TRUE(rig.connection.Connect(1));
    for (int i = 0; i < 15; ++i) {
        rig.connection.Tick();
    }
    ASSERT_TRUE(rig.pty.Send(kKeepAlive));
    ASSERT_TRUE(rig.pty.Send(Measurement(1)));
    ASSERT_TRUE(rig.gui.RunUntil([&] { return rig.connection.RecordCount() == 1; }));
    EXPECT_EQ(rig.connection.WatchdogCounter(), 0u);
    EXPECT_EQ(rig.events.log, LineOf(1));
    EXPECT_EQ(rig.connection.UnitFlag(), 1);
}

// A message box runs a nested event loop, in which the next chunk's task runs while the first
// is still being handled: it waits its turn, and nothing of either is lost or reordered.
TEST(ConnectionCore, aChunkArrivingWhileOneIsHandledWaitsItsTurn) {
    Rig rig;
    Bytes first = Measurement(1);
    const Bytes second = Measurement(2);
    first.insert(first.end(), second.begin(), second.end());
    const Bytes third = Measurement(3);
    bool nested = false;
    rig.events.onText = [&] {
        if (!nested) {
            nested = true;
            rig.connection.OnReceiveData(third);
        }
    };
    rig.connection.OnReceiveData(first);
    EXPECT_EQ(rig.events.log, LineOf(1) + LineOf(2) + LineOf(3));
}

}  // namespace
}  // namespace veltro::test
