// The connection and its journal on a real pseudo-terminal and a real SQLite file.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connection/Connection.h"
#include "journal/Journal.h"
#include "journal/JournalTestSupport.h"
#include "protocol/FrameFormat.h"
#include "serial/SerialTestSupport.h"
#include "support/PtyPair.h"

namespace veltro {
namespace {

using test::CPtyPair;
using test::CRecordingMessageBox;
using test::GuiThread;

const std::vector<std::uint8_t> kMeasurement = {0xF1, 0x0D, 0x27, 0x05, 0x07, 0xEA,
                                                0x05, 0x0B, 0x09, 0x29, 0x00, 0x01,
                                                0x01, 0x01, 0x45, 0xA8, 0xF4};
const std::vector<std::uint8_t> kStatistics = {0xF1, 0x07, 0x28, 0x01, 0x00, 0x00,
                                               0x0C, 0x00, 0x2F, 0x0D, 0xF4};
const std::vector<std::uint8_t> kKeepAlive = {0xF1, 0x01, 0x07, 0x06, 0xF4};
const std::vector<std::uint8_t> kBadKeepAlive = {0xF1, 0x01, 0x07, 0x07, 0xF4};
const std::u16string kMeasurementLine = u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";

// What the front end hears; the test waits on it.
class Observer final : public IConnectionObserver {
public:
    void OnLinkChanged(bool) override {}
    void OnReportText(std::u16string_view text) override {
        {
            std::lock_guard lock(m_mutex);
            m_texts.emplace_back(text);
        }
        m_changed.notify_all();
    }
    void OnRecordJournalled(std::int64_t sessionId, const RecordRow& row) override {
        std::lock_guard lock(m_mutex);
        m_journalled.push_back(row);
        m_journalledSession = sessionId;
    }
    bool WaitTexts(std::size_t count) {
        return test::WaitFor(m_mutex, m_changed, [&] { return m_texts.size() >= count; });
    }
    std::vector<RecordRow> Journalled() {
        std::lock_guard lock(m_mutex);
        return m_journalled;
    }
    std::vector<std::u16string> Texts() {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_texts.clear();
        m_journalled.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    std::vector<std::u16string> m_texts;
    std::vector<RecordRow> m_journalled;
    std::int64_t m_journalledSession = 0;
};

class ConnectionJournal : public testing::Test {
protected:
    void SetUp() override {
        m_portMap.SetExplicit(1, m_pty.SlavePath());
        m_gui.RunAndWait([&] {
            m_connection = std::make_unique<CConnection>(
                m_messages, m_portMap,
                [this](std::function<void()> task) { m_gui.Post(std::move(task)); }, m_observer,
                m_options);
        });
    }
    void TearDown() override {
        m_gui.RunAndWait([&] { m_connection.reset(); });
    }

    // Makes the connection again with other options.
    void Remake(ConnectionOptions options) {
        TearDown();
        m_options = options;
        SetUp();
    }

    template <typename F>
    auto OnGui(F f) {
        decltype(f()) result{};
        m_gui.RunAndWait([&] { result = f(); });
        return result;
    }

    std::int64_t RunningSession() {
        return OnGui([&] { return m_connection->Journal().SessionId(); });
    }

    // A record sent, its acknowledgement read at the device's end.
    void SendRecordAndReadAck(const std::vector<std::uint8_t>& record, std::size_t textsSoFar) {
        m_pty.Send(record);
        EXPECT_EQ(m_pty.Receive(kAckFrame.size()),
                  std::vector<std::uint8_t>(kAckFrame.begin(), kAckFrame.end()));
        ASSERT_TRUE(m_observer.WaitTexts(textsSoFar + 1));
    }

    // Holds the journal's write lock from another connection until released.
    struct WriteLock {
        explicit WriteLock(const std::string& path) {
            sqlite3_open(path.c_str(), &db);
            // The journal's syncer may hold the lock for a moment after a commit.
            sqlite3_busy_timeout(db, static_cast<int>(test::kDeadline.count()));
            held = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        ~WriteLock() {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        sqlite3* db = nullptr;
        bool held = false;
    };

    test::ScratchDir m_dir;
    std::string m_path = (m_dir / "journal.sqlite3").string();
    CPtyPair m_pty;
    GuiThread m_gui;
    CPortMap m_portMap;
    CRecordingMessageBox m_messages;
    Observer m_observer;
    ConnectionOptions m_options;
    std::unique_ptr<CConnection> m_connection;
};

TEST_F(ConnectionJournal, recordIsCommittedBeforeItsAcknowledgementReachesTheDevice) {
    ASSERT_TRUE(OnGui([&] { return m_connection->OpenJournal(m_path); }));
    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    const std::int64_t session = RunningSession();
    ASSERT_NE(session, 0);

    m_pty.Send(kMeasurement);
    ASSERT_EQ(m_pty.Receive(kAckFrame.size()).size(), kAckFrame.size());
    // The device has its acknowledgement: the record must be on file already.
    CJournal reader;
    ASSERT_TRUE(reader.Open(m_path, CJournal::Mode::ReadOnly)) << reader.LastError();
    const auto records = reader.Records(session);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].frame, kMeasurement);
    EXPECT_EQ(records[0].sequence, 1);
    EXPECT_EQ(records[0].kind, RecordKind::Trial);
    EXPECT_EQ(records[0].trial, 5);
    EXPECT_EQ(records[0].deviceDate, "2026-11-05");
    EXPECT_EQ(records[0].deviceTime, "09:41");
    EXPECT_EQ(records[0].hand, "right");
    EXPECT_EQ(records[0].unit, "kg");
    EXPECT_EQ(records[0].forceTenths, 325);
    EXPECT_EQ(records[0].reportText, kMeasurementLine);
    EXPECT_TRUE(records[0].acknowledged);

    ASSERT_TRUE(m_observer.WaitTexts(1));
    SendRecordAndReadAck(kStatistics, 1);
    const auto stats = reader.Records(session);
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[1].kind, RecordKind::Statistics);
    EXPECT_EQ(stats[1].averageTenths, 256);
    EXPECT_EQ(stats[1].reportText, u"AV\t25.6\t[kg]\r\nSD\t  1.2\t[kg]\r\nCV\t  4.7\t[%]\r\n\r\n");
    m_gui.Flush();
    const auto journalled = m_observer.Journalled();
    ASSERT_EQ(journalled.size(), 2u);
    EXPECT_EQ(journalled[1].id, stats[1].id);
    EXPECT_EQ(OnGui([&] { return m_connection->Journal().RecordsJournalled(); }), 2u);

    const auto row = reader.Session(session);
    EXPECT_EQ(row->comName, "COM1");
    EXPECT_EQ(row->devicePath, std::filesystem::canonical(m_pty.SlavePath()).string());
    EXPECT_EQ(row->ended, std::nullopt);
}

// The simulator is named by a path of its own (the demo's link, say); only its sessions are
// marked, whatever name the port map resolves it by.
TEST_F(ConnectionJournal, onlySessionsOnTheSimulatedDeviceAreMarkedSimulated) {
    CPtyPair realDevice;
    m_portMap.SetExplicit(2, realDevice.SlavePath());
    const std::filesystem::path link = m_dir / "simulator";
    std::filesystem::create_symlink(m_pty.SlavePath(), link);
    ASSERT_TRUE(OnGui([&] { return m_connection->OpenJournal(m_path); }));
    m_gui.RunAndWait([&] { m_connection->SetSimulatedDevice(link.string()); });

    std::vector<std::int64_t> sessions;
    for (const int port : {1, 2}) {
        ASSERT_TRUE(OnGui([&] { return m_connection->Connect(port); }));
        sessions.push_back(RunningSession());
        m_gui.RunAndWait([&] { m_connection->Disconnect(); });
    }
    CJournal reader;
    ASSERT_TRUE(reader.Open(m_path, CJournal::Mode::ReadOnly)) << reader.LastError();
    EXPECT_TRUE(reader.Session(sessions[0])->simulated);
    EXPECT_FALSE(reader.Session(sessions[1])->simulated);
}

TEST_F(ConnectionJournal, countersReachTheJournalOnTheTickAndTheEnd) {
    ASSERT_TRUE(OnGui([&] { return m_connection->OpenJournal(m_path); }));
    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    const std::int64_t session = RunningSession();
    // Each in its own write, handled before the next is sent, so that each ends a chunk.
    const std::pair<const std::vector<std::uint8_t>*, FrameCounts> frames[] = {
        {&kKeepAlive, {1, 0, 0, 0}}, {&kBadKeepAlive, {1, 1, 0, 0}}, {&kKeepAlive, {2, 1, 0, 0}}};
    for (const auto& [frame, after] : frames) {
        m_pty.Send(*frame);
        const auto deadline = std::chrono::steady_clock::now() + test::kDeadline;
        while (OnGui([&] { return m_connection->ReceivePath().Counts(); }) != after &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    SendRecordAndReadAck(kMeasurement, 0);
    m_gui.RunAndWait([&] { m_connection->Tick(); });
    CJournal reader;
    ASSERT_TRUE(reader.Open(m_path, CJournal::Mode::ReadOnly));
    const auto counters = reader.Session(session)->counters;
    EXPECT_EQ(counters, (SessionCounters{2, 1, 0, 0}));

    m_gui.RunAndWait([&] { m_connection->Disconnect(); });
    const auto ended = reader.Session(session);
    EXPECT_EQ(ended->ended, SessionEnd::Operator);
    EXPECT_EQ(ended->counters, (SessionCounters{2, 1, 0, 0}));
    EXPECT_EQ(RunningSession(), 0);
}

TEST_F(ConnectionJournal, sessionEndSaysHowTheConnectionEnded) {
    enum class Way { Watchdog, HangUp, WindowClosed };
    struct Case {
        Way way;
        SessionEnd expected;
    };
    const Case cases[] = {{Way::Watchdog, SessionEnd::Watchdog},
                          {Way::WindowClosed, SessionEnd::ProgramExit},
                          {Way::HangUp, SessionEnd::HangUp}};  // last: the pty stays hung up
    ASSERT_TRUE(OnGui([&] { return m_connection->OpenJournal(m_path); }));
    for (const auto& [way, expected] : cases) {
        ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
        const std::int64_t session = RunningSession();
        if (way == Way::WindowClosed) {
            m_gui.RunAndWait([&] { m_connection->Close(); });
        } else {
            if (way == Way::HangUp) {
                m_pty.CloseMaster();
                const auto deadline = std::chrono::steady_clock::now() + test::kDeadline;
                while (!OnGui([&] { return m_connection->Comm().HungUp(); }) &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
            }
            m_gui.RunAndWait([&] {
                for (int tick = 0; tick < 21; ++tick) {
                    m_connection->Tick();
                }
            });
        }
        CJournal reader;
        ASSERT_TRUE(reader.Open(m_path, CJournal::Mode::ReadOnly));
        EXPECT_EQ(reader.Session(session)->ended, expected) << SessionEndText(expected);
    }
}

TEST_F(ConnectionJournal, journalThatCannotBeOpenedIsToldWithReasonAndPathAndRecordsFlowOn) {
    std::ofstream(m_dir / "plain-file") << "x";
    const std::string path = (m_dir / "plain-file/journal.sqlite3").string();
    EXPECT_FALSE(OnGui([&] { return m_connection->OpenJournal(path); }));
    auto calls = m_messages.Shown();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "The session journal is off: " + (m_dir / "plain-file").string() +
                                 " is not a folder.");
    EXPECT_NE(calls[0].details.find(path), std::string::npos) << calls[0].details;

    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    SendRecordAndReadAck(kMeasurement, 0);
    SendRecordAndReadAck(kStatistics, 1);
    calls = m_messages.Shown();
    ASSERT_EQ(calls.size(), 2u) << calls.back().text;  // and "Connected !!!!"
    EXPECT_EQ(calls[1].text, "Connected !!!!");
    EXPECT_EQ(OnGui([&] { return m_connection->Journal().GetState(); }),
              CSessionJournal::State::Failed);
}

// Another program holds the journal past the busy timeout: the record is still acknowledged
// and logged, the operator is told once, and the next session journals again.
TEST_F(ConnectionJournal, journalThatFailsMidSessionIsToldOnceAndTheMonitorGoesOn) {
    ASSERT_TRUE(OnGui([&] { return m_connection->OpenJournal(m_path); }));
    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    {
        WriteLock lock(m_path);
        SendRecordAndReadAck(kMeasurement, 0);
        SendRecordAndReadAck(kStatistics, 1);
    }
    m_gui.Flush();
    const auto calls = m_messages.Shown();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text,
              "The session journal is off: cannot record in the journal: another program holds "
              "the journal locked for too long.");
    EXPECT_NE(calls[1].details.find(m_path), std::string::npos);

    m_gui.RunAndWait([&] { m_connection->Disconnect(); });
    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    EXPECT_TRUE(OnGui([&] { return m_connection->Journal().IsOn(); }));
    SendRecordAndReadAck(kMeasurement, 2);
    CJournal reader;
    ASSERT_TRUE(reader.Open(m_path, CJournal::Mode::ReadOnly));
    EXPECT_EQ(reader.Records(RunningSession()).size(), 1u);
}

// The front end shows each record once in the log, and hears of it as journalled only when
// it is on file: the journal fails in the middle of the session, was never opened, or has just
// ended its session when a chunk read before the Disconnect is handled.
TEST_F(ConnectionJournal, everyRecordIsLoggedOnceAndAnnouncedAsJournalledOnlyWhenOnFile) {
    enum class Way { FailsMidSession, NoJournal, SessionEndedBeforeTheChunk };
    struct Case {
        const char* name;
        Way way;
        std::size_t onFile;  // of the three records, how many come first and are kept
    };
    const Case cases[] = {
        {"journal fails mid-session", Way::FailsMidSession, 1},
        {"no journal", Way::NoJournal, 0},
        {"session ended before the chunk", Way::SessionEndedBeforeTheChunk, 2},
    };
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::u16string> lines;
    for (std::uint8_t trial = 1; trial <= 3; ++trial) {
        const std::uint8_t data[12] = {trial, 0x07, 0xEA, 5, 11, 9, 41, 0, 1, 1, 0x01, 0x45};
        records.push_back(BuildFrame(static_cast<std::uint8_t>(FrameCode::Measurement), data));
        lines.push_back(std::u16string(1, static_cast<char16_t>(u'0' + trial)) +
                        u"\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Remake({});
        m_observer.Clear();
        if (c.way != Way::NoJournal) {
            ASSERT_TRUE(OnGui([&] { return m_connection->OpenJournal(m_path); }));
        }
        ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
        switch (c.way) {
            case Way::FailsMidSession: {
                SendRecordAndReadAck(records[0], 0);
                WriteLock lock(m_path);
                ASSERT_TRUE(lock.held);
                SendRecordAndReadAck(records[1], 1);
                SendRecordAndReadAck(records[2], 2);
                break;
            }
            case Way::NoJournal:
                for (std::size_t i = 0; i < records.size(); ++i) {
                    SendRecordAndReadAck(records[i], i);
                }
                break;
            case Way::SessionEndedBeforeTheChunk:
                SendRecordAndReadAck(records[0], 0);
                SendRecordAndReadAck(records[1], 1);
                // The last record is read while the GUI thread is busy disconnecting.
                m_gui.RunAndWait([&] {
                    m_pty.Send(records[2]);
                    ASSERT_TRUE(m_gui.WaitQueued(1));
                    m_connection->Disconnect();
                });
                ASSERT_TRUE(m_observer.WaitTexts(3));
                break;
        }
        m_gui.Flush();
        EXPECT_EQ(m_observer.Texts(), lines);
        std::vector<std::vector<std::uint8_t>> announced;
        for (const RecordRow& row : m_observer.Journalled()) {
            EXPECT_NE(row.id, 0);
            announced.push_back(row.frame);
        }
        EXPECT_EQ(announced, std::vector(records.begin(), records.begin() + c.onFile));
    }
}

// The device went away between sending a record and its acknowledgement: the journal must not
// keep claiming that the device has it.
TEST_F(ConnectionJournal, acknowledgementThatCannotBeWrittenIsTakenBackInTheJournal) {
    ASSERT_TRUE(OnGui([&] { return m_connection->OpenJournal(m_path); }));
    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    const std::int64_t session = RunningSession();
    m_messages.Clear();

    // The device's end closes while the record waits for the GUI thread.
    std::promise<bool> queued;
    std::promise<void> closed;
    m_gui.Post([&] {
        queued.set_value(m_gui.WaitQueued(1));
        closed.get_future().wait();
    });
    m_pty.Send(kMeasurement);
    const bool waiting = queued.get_future().get();
    m_pty.CloseMaster();
    closed.set_value();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(m_observer.WaitTexts(1));
    m_gui.Flush();

    ASSERT_FALSE(m_messages.Shown().empty());
    EXPECT_EQ(m_messages.Shown().front().caption, "TTY Error!");
    CJournal reader;
    ASSERT_TRUE(reader.Open(m_path, CJournal::Mode::ReadOnly)) << reader.LastError();
    const auto records = reader.Records(session);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].acknowledged);
    const auto journalled = m_observer.Journalled();
    ASSERT_EQ(journalled.size(), 1u);
    EXPECT_FALSE(journalled[0].acknowledged);
}

TEST_F(ConnectionJournal, requiredJournalThatFailsLeavesTheRecordUnacknowledgedAndCloses) {
    ConnectionOptions options;
    options.journalRequired = true;
    Remake(options);
    ASSERT_TRUE(OnGui([&] { return m_connection->OpenJournal(m_path); }));
    ASSERT_TRUE(OnGui([&] { return m_connection->Connect(1); }));
    {
        WriteLock lock(m_path);
        m_pty.Send(kMeasurement);
        ASSERT_TRUE(m_observer.WaitTexts(1));
    }
    // The text follows the acknowledgement's write, so nothing more can be on its way.
    std::uint8_t byte = 0;
    EXPECT_EQ(::read(m_pty.Master().Fd(), &byte, 1), -1);
    EXPECT_FALSE(OnGui([&] { return m_connection->IsLinkUp(); }));
    EXPECT_FALSE(OnGui([&] { return m_connection->Comm().IsConnected(); }));
}

// A read-only journal folder, and a disk that fills in the middle of a session: the operator
// is told why, once, and every record is still acknowledged.
TEST(ConnectionJournalUnwritable, reasonIsToldOnceAndEveryRecordIsStillAcknowledged) {
    struct Case {
        test::FolderView view;
        bool someJournalled;
        std::string message;  // with %s for the folder
    };
    const Case cases[] = {
        {test::FolderView::ReadOnly, false,
         "The session journal is off: the folder %s is on a read-only file system.\n"},
        {test::FolderView::TinyFileSystem, true,
         "The session journal is off: cannot record in the journal: the disk is full.\n"},
    };
    for (const auto& [view, someJournalled, message] : cases) {
        test::ScratchDir dir;
        const std::string folder = dir.path().string();
        // clang 14 captures no structured binding: the lambda gets a copy.
        const auto child = test::RunInChild(folder, view, [&, folderView = view](int out) {
            CPtyPair pty;
            GuiThread gui;
            CPortMap portMap;
            portMap.SetExplicit(1, pty.SlavePath());
            CRecordingMessageBox messages;
            Observer observer;
            std::unique_ptr<CConnection> connection;
            int acked = 0;
            gui.RunAndWait([&] {
                connection = std::make_unique<CConnection>(
                    messages, portMap,
                    [&](std::function<void()> task) { gui.Post(std::move(task)); }, observer);
                connection->OpenJournal(folder + "/journal.sqlite3");
                connection->Connect(1);
            });
            if (folderView == test::FolderView::TinyFileSystem) {
                // Leave the journal a few pages at most.
                std::ofstream filler(folder + "/filler", std::ios::binary);
                const std::string block(1024, 'f');
                while (filler.write(block.data(), block.size())) {
                }
                // Room for a few records, so that the disk fills in the middle of the session.
                filler.close();
                std::filesystem::resize_file(
                    folder + "/filler", std::filesystem::file_size(folder + "/filler") - 12 * 1024);
            }
            std::size_t records = 0;
            std::size_t offAt = 0;
            for (; records < 400 && (offAt == 0 || records < offAt + 5); ++records) {
                pty.Send(kMeasurement);
                acked += pty.Receive(kAckFrame.size()).size() == kAckFrame.size() ? 1 : 0;
                observer.WaitTexts(records + 1);
                bool on = true;
                gui.RunAndWait([&] { on = connection->Journal().IsOn(); });
                if (!on && offAt == 0) {
                    offAt = records + 1;
                }
            }
            std::uint64_t journalled = 0;
            gui.RunAndWait([&] {
                journalled = connection->Journal().RecordsJournalled();
                connection.reset();
            });
            std::string messageTexts;
            for (const auto& call : messages.Shown()) {
                messageTexts += call.text + "\n";
            }
            test::WriteText(out, std::to_string(records) + " " + std::to_string(acked) + " " +
                                     std::to_string(journalled) + "\n" + messageTexts);
            return 0;
        });
        if (child.exitCode == 77) {
            GTEST_SKIP() << "no mount namespace here";
        }
        ASSERT_EQ(child.exitCode, 0) << child.output;
        int records = 0;
        int acked = -1;
        int journalled = -1;
        ASSERT_EQ(std::sscanf(child.output.c_str(), "%d %d %d", &records, &acked, &journalled), 3);
        EXPECT_EQ(acked, records);
        EXPECT_EQ(journalled > 0, someJournalled) << child.output;
        EXPECT_LT(journalled, records);
        std::string expected = message;
        if (const auto at = expected.find("%s"); at != std::string::npos) {
            expected.replace(at, 2, folder);
        }
        EXPECT_NE(child.output.find(expected), std::string::npos) << child.output;
        const auto first = child.output.find("The session journal is off");
        EXPECT_EQ(child.output.find("The session journal is off", first + 1), std::string::npos)
            << "told more than once:\n"
            << child.output;
    }
}

}  // namespace
}  // namespace veltro
