// The window with Connection/Reconnect on: a replugged adapter (a link removed and pointed at a
// new pseudo-terminal, as udev does) is connected again, the status bar says what it waits for,
// and Disconnect stops the waiting. With the setting off, a hang-up is left to the watchdog.

#include <poll.h>

#include <QByteArray>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "MonitorWindow.h"
#include "app/IndicatorStatusBar.h"
#include "journal/Journal.h"
#include "settings/VeltroSettings.h"
#include "shell/VeltroApp.h"
#include "support/PtyPair.h"

using namespace veltro;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kMeasurement{0xF1, 0x0D, 0x27, 0x05, 0x07, 0xEA, 0x05, 0x0B, 0x09,
                         0x29, 0x00, 0x01, 0x01, 0x01, 0x45, 0xA8, 0xF4};
const Bytes kAck{0xF1, 0x01, 0x06, 0x07, 0xF4};
constexpr int kWaitMs = 10000;

}  // namespace

class ReconnectWindowTest : public QObject, private test::CMonitorWindow {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    fs::path m_link;
    std::string m_journal;
    std::unique_ptr<test::CPtyPair> m_device;

    void PlugIn() {
        m_received.clear();
        m_device = std::make_unique<test::CPtyPair>(
            test::CPtyPair::Options{.keepSlave = false, .raw = true});
        fs::remove(m_link);
        fs::create_symlink(m_device->SlavePath(), m_link);
    }
    void Unplug() {
        m_device->CloseMaster();
        fs::remove(m_link);
    }
    void Open(bool reconnect) {
        m_options.reconnect = reconnect;
        QVERIFY(OpenWindow());
        QVERIFY(m_frame->Connection().OpenJournal(m_journal));
        qobject_cast<QComboBox*>(m_view->GetDlgItem(1000))->setCurrentIndex(1);  // COM1
        ConnectButton()->click();
        QVERIFY(m_frame->Connection().IsLinkUp());
    }
    QString StatusText() const { return m_frame->StatusBar().Pane(0)->text(); }
    QString WaitingText() const {
        return QStringLiteral("waiting for COM1 (%1) to return")
            .arg(QString::fromStdString(m_link.string()));
    }
    // Reads what the monitor sent until `count` acknowledgements have come since the device was
    // plugged in.
    bool WaitAcks(std::size_t count) {
        return QTest::qWaitFor(
            [&] {
                const Bytes more = m_device->TakeReceived();
                m_received.insert(m_received.end(), more.begin(), more.end());
                return m_received.size() >= count * kAck.size();
            },
            kWaitMs);
    }
    bool Acknowledged() {
        const std::size_t before = m_received.size() / kAck.size();
        m_device->Send(kMeasurement);
        return WaitAcks(before + 1) &&
               Bytes(m_received.end() - static_cast<long>(kAck.size()), m_received.end()) == kAck;
    }
    Bytes m_received;  // from the monitor, on the line plugged in last

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        m_link = fs::path(m_dir.path().toStdString()) / "veltro-dynamometer";
        m_journal = (fs::path(m_dir.path().toStdString()) / "journal.sqlite3").string();
        PlugIn();
        m_portMap = CPortMap();
        m_portMap.SetExplicit(1, m_link.string());
    }
    void cleanup() {
        CloseWindow();
        m_device.reset();
    }

    void aReplugShowsDisconnectedWaitsInTheStatusBarAndConnectsAgain() {
        Open(true);
        Unplug();
        QTRY_COMPARE_WITH_TIMEOUT(StatusText(), WaitingText(), kWaitMs);
        QCOMPARE(m_boxes->Texts(),
                 (std::vector<std::string>{"Connected !!!!", "Disconnected !!!!"}));
        // Disconnect still means what it says: it would stop the waiting.
        QCOMPARE(ConnectButton()->text(), QStringLiteral("Disconnect"));
        QVERIFY(!m_view->IsWatchdogRunning());

        PlugIn();
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->Connection().IsLinkUp(), kWaitMs);
        QCOMPARE(m_boxes->Texts().back(), std::string("Connected !!!!"));
        QCOMPARE(ConnectButton()->text(), QStringLiteral("Disconnect"));
        QVERIFY(m_view->IsWatchdogRunning());
        QVERIFY(StatusText().startsWith(
            QStringLiteral("COM1: %1").arg(QString::fromStdString(m_link.string()))));
        QVERIFY(Acknowledged());
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->LogText().empty(), kWaitMs);

        CJournal journal;
        QVERIFY(journal.Open(m_journal, CJournal::Mode::ReadOnly));
        const std::vector<SessionRow> sessions = journal.ListSessions();
        QCOMPARE(sessions.size(), std::size_t{2});
        QCOMPARE(sessions[0].ended, std::optional<SessionEnd>(SessionEnd::HangUp));
        QVERIFY(sessions[1].reconnection);
        QCOMPARE(sessions[1].reconnectedAfter, sessions[0].id);
    }

    void aPortThatStayedConnectsWhenTheDeviceSendsAndItsBoxHoldsNoRecordUp() {
        Open(true);
        for (int tick = 0; tick < 21; ++tick) {
            m_view->OnTimer(10);  // the keep-alives stopped; the adapter is still there
        }
        QCOMPARE(m_boxes->Texts(),
                 (std::vector<std::string>{"Connected !!!!", "Disconnected !!!!"}));
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->Connection().Comm().IsConnected(), kWaitMs);
        QCOMPARE(StatusText(), WaitingText());
        QCOMPARE(ConnectButton()->text(), QStringLiteral("Disconnect"));

        // Nobody closes the box that says the device is back; the records behind the first one
        // must still be acknowledged meanwhile.
        bool nextAcknowledged = false;
        m_boxes->WhileOpen([&](const test::ShownBox& box) {
            if (box.text == "Connected !!!!" && !nextAcknowledged) {
                m_device->Send(kMeasurement);
                nextAcknowledged = WaitAcks(2);
            }
        });
        m_device->Send(kMeasurement);
        QTRY_VERIFY_WITH_TIMEOUT(nextAcknowledged, kWaitMs);
        m_boxes->WhileOpen({});
        Bytes twoAcks(kAck);
        twoAcks.insert(twoAcks.end(), kAck.begin(), kAck.end());
        QCOMPARE(m_received, twoAcks);
        QVERIFY(m_frame->Connection().IsLinkUp());
        QVERIFY(m_view->IsWatchdogRunning());
        QCOMPARE(m_boxes->Texts().back(), std::string("Connected !!!!"));
    }

    void disconnectWhileWaitingStopsTheWaiting() {
        Open(true);
        Unplug();
        QTRY_COMPARE_WITH_TIMEOUT(StatusText(), WaitingText(), kWaitMs);
        ConnectButton()->click();
        QCOMPARE(ConnectButton()->text(), QStringLiteral("Connect"));
        QCOMPARE(StatusText(), QStringLiteral("Ready"));
        QVERIFY(!m_frame->Connection().IsWaiting());

        // The device back finds nobody waiting; Connect connects it as ever.
        PlugIn();
        pollfd watch{m_frame->Connection().DeviceWatchFd(), POLLIN, 0};
        QCOMPARE(::poll(&watch, 1, 0), 0);
        QTest::qWait(0);
        QVERIFY(!m_frame->Connection().IsLinkUp());
        QCOMPARE(m_boxes->Texts(),
                 (std::vector<std::string>{"Connected !!!!", "Disconnected !!!!"}));
        ConnectButton()->click();
        QVERIFY(m_frame->Connection().IsLinkUp());
        QVERIFY(Acknowledged());
    }

    void withTheSettingOffAHangUpLeavesTheWindowAsItWas() {
        Open(false);
        Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->Connection().Comm().HungUp(), kWaitMs);
        QTest::qWait(0);
        QVERIFY(m_frame->Connection().IsLinkUp());
        QCOMPARE(ConnectButton()->text(), QStringLiteral("Disconnect"));
        QCOMPARE(m_boxes->Texts(), std::vector<std::string>{"Connected !!!!"});
        PlugIn();
        QTest::qWait(0);
        for (int tick = 0; tick < 21; ++tick) {
            m_view->OnTimer(10);
        }
        QCOMPARE(m_boxes->Texts(),
                 (std::vector<std::string>{"Connected !!!!", "Disconnected !!!!"}));
        QCOMPARE(ConnectButton()->text(), QStringLiteral("Connect"));
        QCOMPARE(StatusText(), QStringLiteral("Ready"));
        QTest::qWait(0);
        QVERIFY(!m_frame->Connection().IsLinkUp());
    }

    void theSettingIsReadFromConnectionReconnect_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("on");
        QTest::newRow("absent") << QString() << false;
        QTest::newRow("true") << QStringLiteral("[Connection]\nReconnect=true\n") << true;
        QTest::newRow("false") << QStringLiteral("[Connection]\nReconnect=false\n") << false;
        QTest::newRow("1") << QStringLiteral("[Connection]\nReconnect=1\n") << true;
        QTest::newRow("yes") << QStringLiteral("[Connection]\nReconnect=Yes\n") << true;
        QTest::newRow("junk") << QStringLiteral("[Connection]\nReconnect=maybe\n") << false;
        QTest::newRow("another group") << QStringLiteral("[Journal]\nReconnect=true\n") << false;
    }
    void theSettingIsReadFromConnectionReconnect() {
        QFETCH(QString, text);
        QFETCH(bool, on);
        const QString path = m_dir.filePath(QStringLiteral("veltro.conf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        const VeltroSettings settings = ReadVeltroSettings(path.toStdString());
        QCOMPARE(settings.reconnect, on);
        // A word that is neither on nor off is told, not taken.
        QCOMPARE(settings.problems.size(),
                 std::size_t{QTest::currentDataTag() == QByteArray("junk")});
    }
};

QTEST_MAIN(ReconnectWindowTest)
#include "ReconnectWindowTest.moc"
