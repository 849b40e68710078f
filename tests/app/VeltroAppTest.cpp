// Start-up: what the command line makes of the process, and the demo device behind COM1.

#include <QComboBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "shell/DocTemplate.h"
#include "app/MainFrame.h"
#include "support/ScopedRecordingBoxes.h"
#include "shell/VeltroApp.h"
#include "ui/VeltroView.h"

using namespace veltro;

class VeltroAppTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Keep the operator's own settings file out of the way.
        QStandardPaths::setTestModeEnabled(true);
    }

    void startUpEndsEarlyForHelpVersionAndBadArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("help") << QStringList{"veltro", "--help"} << 0;
        QTest::newRow("version") << QStringList{"veltro", "--version"} << 0;
        QTest::newRow("bad map") << QStringList{"veltro", "--port-map", "COM3"} << 2;
    }
    void startUpEndsEarlyForHelpVersionAndBadArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        CVeltroApp app;
        QVERIFY(!app.InitInstance(arguments));
        QCOMPARE(app.ExitCode(), exitCode);
        QVERIFY(app.GetMainWnd() == nullptr);
    }

    void commandLineMapWinsOverSettingsAndTheWindowComesUp() {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, CVeltroApp::RegistryKey(),
                           QStringLiteral("Veltro"));
        settings.setValue(QStringLiteral("PortMap/COM5"), QStringLiteral("/dev/fromSettings"));
        settings.setValue(QStringLiteral("PortMap/COM6"), QStringLiteral("/dev/ttyS9"));
        settings.sync();
        const auto forget = qScopeGuard([&] { settings.clear(); });

        test::CScopedRecordingBoxes boxes;
        CVeltroApp app;
        QVERIFY(app.InitInstance({"veltro", "--port-map", "COM5=/dev/ttyUSB5"}));
        QCOMPARE(app.PortMap().ResolvePort(5), std::optional<std::string>("/dev/ttyUSB5"));
        QCOMPARE(app.PortMap().ResolvePort(6), std::optional<std::string>("/dev/ttyS9"));
        QVERIFY(app.GetMainWnd() != nullptr);
        QVERIFY(app.GetMainWnd()->isVisible());
        QVERIFY(ActiveVeltroView(*app.GetMainWnd()) != nullptr);
    }

    void demoDeviceSendsRecordsThroughComOne() {
        test::CScopedRecordingBoxes boxes;
        CVeltroApp app;
        QVERIFY(app.InitInstance({"veltro", "--demo"}));
        CVeltroView* view = ActiveVeltroView(*app.GetMainWnd());
        qobject_cast<QComboBox*>(view->GetDlgItem(1000))->setCurrentIndex(1);
        qobject_cast<QPushButton*>(view->GetDlgItem(1006))->click();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Connected !!!!"});
        // The device sends a record every few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(view->LogText().find(u"\r\n") != std::u16string::npos, 30000);
    }
};

QTEST_MAIN(VeltroAppTest)
#include "VeltroAppTest.moc"
