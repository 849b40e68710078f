// The window on a real X server: keyboard indicators in the status bar, and a screenshot.

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "MonitorWindow.h"
#include "app/IndicatorStatusBar.h"

using namespace veltro;

namespace {

constexpr int kWaitMs = 10000;

bool PressKey(const QString& keysym) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keysym}) == 0;
}

}  // namespace

class X11WindowTest : public QObject, private test::CMonitorWindow {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(OpenWindow());
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    }

    void cleanup() { CloseWindow(); }

    void lockPanesFollowTheKeyboard_data() {
        QTest::addColumn<int>("pane");
        QTest::addColumn<QString>("keysym");
        QTest::addColumn<QString>("onText");
        QTest::newRow("Caps Lock") << 1 << QStringLiteral("Caps_Lock") << QStringLiteral("CAP");
        QTest::newRow("Num Lock") << 2 << QStringLiteral("Num_Lock") << QStringLiteral("NUM");
    }
    void lockPanesFollowTheKeyboard() {
        QFETCH(int, pane);
        QFETCH(QString, keysym);
        QFETCH(QString, onText);
        QLabel* label = m_frame->StatusBar().Pane(pane);
        const bool wasOn = !label->text().isEmpty();
        QVERIFY(PressKey(keysym));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), wasOn ? QString() : onText, kWaitMs);
        QVERIFY(PressKey(keysym));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), wasOn ? onText : QString(), kWaitMs);
    }

    void screenshotOfTheMainWindow() {
        CVeltroView* view = m_view;
        qobject_cast<QComboBox*>(view->GetDlgItem(1000))->setCurrentIndex(3);
        view->AppendLogText(
            u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n"
            u"AV\t25.6\t[kg]\r\nSD\t  1.2\t[kg]\r\nCV\t  4.7\t[%]\r\n\r\n"
            u"14\t11-04-2026\t23:05\t LEFT \t [lb] \t123.4\r\n");
        view->UpdateData(false);
        // The log paints new text with the next display frame.
        QTRY_VERIFY_WITH_TIMEOUT(!LogEdit()->RepaintPending(), kWaitMs);
        // Paint now, then a round trip: the server has the pixels before they are grabbed.
        m_frame->repaint();
        QGuiApplication::sync();

        QImage shot = m_frame->screen()->grabWindow(m_frame->winId()).toImage();
        if (shot.isNull()) {
            shot = m_frame->grab().toImage();
        }
        QCOMPARE(shot.size(), m_frame->size() * m_frame->devicePixelRatio());

        // ctest names the folder; run by hand, it is made where the test runs.
        const QString dir = qEnvironmentVariable(
            "VELTRO_ARTIFACT_DIR", QDir::current().filePath(QStringLiteral("test-artifacts")));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(shot.save(dir + QStringLiteral("/veltro-window.png")));
    }
};

QTEST_MAIN(X11WindowTest)
#include "X11WindowTest.moc"
