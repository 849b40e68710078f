// The window's connection: connect, receive, acknowledge, disconnect and time out, with a
// pseudo-terminal as COM1.

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <thread>

#include "MonitorWindow.h"
#include "app/IndicatorStatusBar.h"
#include "support/KeepAliveTrials.h"
#include "support/PtyPair.h"

using namespace veltro;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kMeasurement{0xF1, 0x0D, 0x27, 0x05, 0x07, 0xEA, 0x05, 0x0B, 0x09,
                         0x29, 0x00, 0x01, 0x01, 0x01, 0x45, 0xA8, 0xF4};
const char16_t kMeasurementLine[] = u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";
const Bytes kSecondMeasurement{0xF1, 0x0D, 0x27, 0x0E, 0x07, 0xEA, 0x0B, 0x04, 0x17,
                               0x05, 0x00, 0x00, 0x00, 0x04, 0xD2, 0x02, 0xF4};
const char16_t kSecondMeasurementLine[] = u"14\t11-04-2026\t23:05\t LEFT \t [lb] \t123.4\r\n";
const Bytes kKeepAlive{0xF1, 0x01, 0x07, 0x06, 0xF4};
const Bytes kAck{0xF1, 0x01, 0x06, 0x07, 0xF4};
constexpr int kWaitMs = 10000;

}  // namespace

class WindowConnectionTest : public QObject, private test::CMonitorWindow {
    Q_OBJECT

private:
    std::unique_ptr<test::CPtyPair> m_device;

    void ClickConnectOn(int itemIndex) {
        qobject_cast<QComboBox*>(m_view->GetDlgItem(1000))->setCurrentIndex(itemIndex);
        ConnectButton()->click();
    }
    void Tick(int times) {
        for (int i = 0; i < times; ++i) {
            m_view->OnTimer(10);
        }
    }
    bool Connected() const {
        return m_frame->Connection().IsLinkUp() && m_frame->Connection().Comm().IsConnected() &&
               ConnectButton()->text() == QStringLiteral("Disconnect");
    }
    bool Disconnected() const {
        return !m_frame->Connection().IsLinkUp() && !m_frame->Connection().Comm().IsConnected() &&
               ConnectButton()->text() == QStringLiteral("Connect") && !m_view->IsWatchdogRunning();
    }

private Q_SLOTS:
    void init() {
        m_device = std::make_unique<test::CPtyPair>(
            test::CPtyPair::Options{.keepSlave = false, .raw = true});
        QVERIFY(m_device->IsOpen());
        m_portMap = CPortMap();
        m_portMap.SetExplicit(1, m_device->SlavePath());
        m_portMap.SetExplicit(3, "/nonexistent/veltro-tty3");
        QVERIFY(OpenWindow());
    }

    void cleanup() {
        CloseWindow();
        m_device.reset();
    }

    void connectShowsConnectedAndRelabelsTheButton() {
        ClickConnectOn(1);
        QCOMPARE(m_boxes->Texts(), std::vector<std::string>{"Connected !!!!"});
        // The details name the device that was opened.
        QCOMPARE(m_boxes->Shown()[0].details, "COM1: " + m_device->SlavePath());
        QCOMPARE(m_boxes->Shown()[0].caption, std::string("Veltro"));
        QCOMPARE(m_boxes->Shown()[0].style, kMbIconExclamation);
        QVERIFY(Connected());
        QVERIFY(m_view->IsWatchdogRunning());
        QCOMPARE(m_view->WatchdogCounter(), 0u);
    }

    void anotherReaderOfThePortIsNamedInTheDetailsAndTheWindowStillConnects() {
        // cat takes no lock, so only /proc tells that it reads the device too.
        QProcess cat;
        cat.start(QStringLiteral("cat"), {QString::fromStdString(m_device->SlavePath())});
        QVERIFY(cat.waitForStarted());
        const QString fds = QStringLiteral("/proc/%1/fd").arg(cat.processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System)) {
                    if (fd.symLinkTarget() == QString::fromStdString(m_device->SlavePath())) {
                        return true;
                    }
                }
                return false;
            }(),
            kWaitMs);
        ClickConnectOn(1);
        QCOMPARE(m_boxes->Texts(), std::vector<std::string>{"Connected !!!!"});
        const std::string details = m_boxes->Shown()[0].details;
        const std::string named = "also open in: cat (pid " + std::to_string(cat.processId()) + ")";
        QVERIFY2(details.find(named) != std::string::npos, details.c_str());
        QVERIFY(Connected());
        cat.kill();
        cat.waitForFinished();
    }

    void recordIsAcknowledgedOnTheLineBeforeItsLineIsShown() {
        ClickConnectOn(1);
        QVERIFY(Connected());
        m_device->TakeReceived();

        // What the line holds at the moment the log edit changes.
        Bytes onLineWhenShown;
        bool seen = false;
        connect(LogEdit(), &CLogEdit::TextChanged, this, [&] {
            if (!seen) {
                seen = true;
                onLineWhenShown = m_device->TakeReceived();
            }
        });
        QVERIFY(m_device->Send(kMeasurement));
        QTRY_VERIFY_WITH_TIMEOUT(seen, kWaitMs);
        QCOMPARE(onLineWhenShown, kAck);
        QCOMPARE(m_view->LogText(), std::u16string(kMeasurementLine));
        QCOMPARE(LogEdit()->toPlainText(),
                 QStringLiteral("5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\n"));
        QCOMPARE(m_view->UnitFlag(), 1);
    }

    void recordsAndKeepAlivesArriveWhileConnectedIsStillOpen() {
        bool recordShown = false;
        bool acknowledged = false;
        bool keepAliveSeen = false;
        m_boxes->WhileOpen([&](const test::ShownBox& box) {
            if (box.text != "Connected !!!!") {
                return;
            }
            // As the real box's nested loop would, go on handling events until dismissed.
            m_device->Send(kMeasurement);
            recordShown = QTest::qWaitFor(
                [&] { return m_view->LogText() == std::u16string(kMeasurementLine); }, kWaitMs);
            Bytes line;
            acknowledged = QTest::qWaitFor(
                [&] {
                    const Bytes more = m_device->TakeReceived();
                    line.insert(line.end(), more.begin(), more.end());
                    return line == kAck;
                },
                kWaitMs);
            Tick(5);
            m_device->Send(kKeepAlive);
            keepAliveSeen = QTest::qWaitFor([&] { return m_view->WatchdogCounter() < 5; }, kWaitMs);
        });
        ClickConnectOn(1);
        QVERIFY(recordShown);
        QVERIFY(acknowledged);
        QVERIFY(keepAliveSeen);
        QVERIFY(Connected());
    }

    void statusBarShowsPortDeviceAndRecordsWhileConnected() {
        QLabel* pane = m_frame->StatusBar().Pane(0);
        QCOMPARE(pane->text(), QStringLiteral("Ready"));
        ClickConnectOn(1);
        const QString device = QString::fromStdString(m_device->SlavePath());
        QCOMPARE(pane->text(), QStringLiteral("COM1: %1, 0 records received").arg(device));
        QVERIFY(m_device->Send(kMeasurement));
        QTRY_COMPARE_WITH_TIMEOUT(
            pane->text(), QStringLiteral("COM1: %1, 1 record received").arg(device), kWaitMs);
        QVERIFY(m_device->Send(kMeasurement));
        QTRY_COMPARE_WITH_TIMEOUT(
            pane->text(), QStringLiteral("COM1: %1, 2 records received").arg(device), kWaitMs);
        ConnectButton()->click();
        QCOMPARE(pane->text(), QStringLiteral("Ready"));
    }

    void recordsRightBehindAKeepAliveAreAllLoggedAndAcknowledged() {
        ClickConnectOn(1);
        QVERIFY(Connected());
        m_device->TakeReceived();
        // The device plays on its own thread while this one runs the window's event loop.
        test::CKeepAliveTrials trials(m_device->Master().Fd(), 100);
        std::atomic<bool> done{false};
        std::thread device([&] {
            trials.Run();
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 300000);
        device.join();
        QVERIFY(finished);
        const std::string lastLine = trials.LastLineExpected();
        const auto log = [&] {
            return std::string(m_view->LogText().begin(), m_view->LogText().end());
        };
        QTRY_VERIFY_WITH_TIMEOUT(log().find(lastLine) != std::string::npos, kWaitMs);

        int lost = 0;
        const std::string figures = trials.Figures(log(), &lost);
        std::printf("window, keep-alive then record:\n%s", figures.c_str());
        QVERIFY2(lost == 0, figures.c_str());
        QVERIFY(Connected());
    }

    void disconnectShowsDisconnectedAndStopsTheWatchdog() {
        ClickConnectOn(1);
        QVERIFY(Connected());
        ConnectButton()->click();
        QCOMPARE(m_boxes->Texts(),
                 (std::vector<std::string>{"Connected !!!!", "Disconnected !!!!"}));
        QVERIFY(Disconnected());
    }

    void aRecordAfterDisconnectIsLoggedButNotAcknowledged() {
        ClickConnectOn(1);
        ConnectButton()->click();
        QVERIFY(Disconnected());
        m_device->TakeReceived();
        // Handed to the frame directly: a closed port delivers nothing more.
        m_frame->OnReceiveData(kMeasurement);
        QCOMPARE(m_view->LogText(), std::u16string(kMeasurementLine));
        QVERIFY(m_device->TakeReceived().empty());
    }

    void failedConnectNamesThePortAndSaysWhy_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detailsContain");
        QTest::newRow("COM3 missing") << 3 << QStringLiteral("Com Port #3 is already used !!!!")
                                      << QStringLiteral("/nonexistent/veltro-tty3");
        QTest::newRow("Nothing") << 0 << QStringLiteral("Com Port #0 is already used !!!!")
                                 << QStringLiteral("COM0");
    }
    void failedConnectNamesThePortAndSaysWhy() {
        QFETCH(int, item);
        QFETCH(QString, message);
        QFETCH(QString, detailsContain);
        ClickConnectOn(item);
        QCOMPARE(m_boxes->Texts().back(), message.toStdString());
        QVERIFY2(QString::fromStdString(m_boxes->Shown().back().details).contains(detailsContain),
                 m_boxes->Shown().back().details.c_str());
        QVERIFY(Disconnected());
    }

    void noSelectionConnectsAsPortZero() {
        ConnectButton()->click();
        QCOMPARE(m_boxes->Texts().back(), std::string("Com Port #0 is already used !!!!"));
    }

    void watchdogTimesOutOnTheTwentyFirstTick() {
        ClickConnectOn(1);
        m_boxes->Clear();
        Tick(20);
        QVERIFY(m_boxes->Shown().empty());
        QVERIFY(Connected());
        Tick(1);
        QCOMPARE(m_boxes->Texts(), std::vector<std::string>{"Disconnected !!!!"});
        QVERIFY(Disconnected());
        QCOMPARE(m_view->WatchdogCounter(), 21u);
    }

    void timeoutWhileATtyErrorBoxIsOpenInARecordsHandlingDisconnectsOnce() {
        ClickConnectOn(1);
        QVERIFY(Connected());
        m_boxes->Clear();
        // Two records in one write, so one chunk. The device hangs up once the first is
        // shown, so the second's acknowledgement fails; while its box is open, the watchdog
        // runs out. Meanwhile the receive thread waits for this chunk to be handled.
        bool hungUp = false;
        connect(LogEdit(), &CLogEdit::TextChanged, this, [&] {
            if (!hungUp) {
                hungUp = true;
                m_device->CloseMaster();
            }
        });
        int ticksWhileOpen = 0;
        m_boxes->WhileOpen([&](const test::ShownBox& box) {
            if (box.caption != "TTY Error!") {
                return;
            }
            while (m_view->WatchdogCounter() < 21 && ticksWhileOpen < 21) {
                Tick(1);
                ++ticksWhileOpen;
            }
        });
        Bytes both = kMeasurement;
        both.insert(both.end(), kSecondMeasurement.begin(), kSecondMeasurement.end());
        QVERIFY(m_device->Send(both));
        const std::u16string expected =
            std::u16string(kMeasurementLine) + std::u16string(kSecondMeasurementLine);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->LogText().size() >= expected.size(), kWaitMs);

        QCOMPARE(m_boxes->Texts(), (std::vector<std::string>{"<CE-" + std::to_string(EIO) + ">",
                                                             "Disconnected !!!!"}));
        QCOMPARE(m_boxes->Shown()[0].caption, std::string("TTY Error!"));
        QVERIFY(ticksWhileOpen > 0);
        QCOMPARE(m_view->LogText(), expected);
        QVERIFY(Disconnected());
    }

    void keepAliveRestartsTheCount() {
        ClickConnectOn(1);
        m_boxes->Clear();
        Tick(15);
        QVERIFY(m_device->Send(kKeepAlive));
        QTRY_VERIFY_WITH_TIMEOUT(m_view->WatchdogCounter() < 15, kWaitMs);
        // Real ticks may have come in while we waited; count from where it stands.
        Tick(20 - static_cast<int>(m_view->WatchdogCounter()));
        QVERIFY(m_boxes->Shown().empty());
        QVERIFY(Connected());
        Tick(1);
        QCOMPARE(m_boxes->Texts(), std::vector<std::string>{"Disconnected !!!!"});
    }

    void afterStartUpTheTimeoutComesOnceAndTheTimerStops() {
        Tick(20);
        QVERIFY(m_boxes->Shown().empty());
        Tick(1);
        QCOMPARE(m_boxes->Texts(), std::vector<std::string>{"Disconnected !!!!"});
        QVERIFY(Disconnected());
    }

    void failedConnectStopsTheWatchdogUntilASuccessfulConnect() {
        ClickConnectOn(3);
        // No timer, so no timeout message until a Connect succeeds.
        QVERIFY(!m_view->IsWatchdogRunning());
        m_boxes->Clear();
        ClickConnectOn(1);
        QVERIFY(Connected());
        QVERIFY(m_view->IsWatchdogRunning());
        QCOMPARE(m_view->WatchdogCounter(), 0u);
    }

    void closingTheWindowWhileConnectedClosesThePortWithoutAMessage() {
        ClickConnectOn(1);
        QVERIFY(Connected());
        m_boxes->Clear();
        m_frame->show();
        m_frame->close();
        QVERIFY(!m_frame->Connection().Comm().IsConnected());
        QVERIFY(!m_frame->Connection().IsLinkUp());
        QVERIFY(m_boxes->Shown().empty());
    }
};

QTEST_MAIN(WindowConnectionTest)
#include "WindowConnectionTest.moc"
