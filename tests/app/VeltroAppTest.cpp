// Start-up: what the command line makes of the process, and the demo device behind COM1.

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "RecordingMessageBoxes.h"
#include "app/MainFrame.h"
#include "shell/DocTemplate.h"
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

    // The program itself, where no display is: help, version and mistakes are answered on the
    // terminal, and the window is never tried.
    void theCommandLineIsAnsweredWithoutADisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("help-all") << QStringList{"--help-all"} << 0 << "-platform"
                                  << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "Veltro 1.0"
                                 << "";
        QTest::newRow("bad option") << QStringList{"--bogus"} << 2 << ""
                                    << "Unknown option 'bogus'.";
        QTest::newRow("demo over an explicit COM1")
            << QStringList{"--demo", "--port-map", "COM1=/dev/ttyUSB0"} << 2 << ""
            << "--demo puts the simulated device on COM1";
    }
    void theCommandLineIsAnsweredWithoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        QProcess veltro;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        veltro.setProcessEnvironment(env);
        veltro.start(QStringLiteral(VELTRO_PATH), arguments);
        QVERIFY(veltro.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(veltro.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(veltro.readAllStandardError());
        QCOMPARE(veltro.exitStatus(), QProcess::NormalExit);
        QCOMPARE(veltro.exitCode(), exitCode);
        QVERIFY2(out.contains(stdoutHas), qPrintable(out));
        QVERIFY2(err.contains(stderrHas), qPrintable(err));
        if (stderrHas.isEmpty()) {
            QVERIFY2(err.isEmpty(), qPrintable(err));
        }
    }

    void commandLineMapWinsOverSettingsAndTheWindowComesUp() {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, CVeltroApp::RegistryKey(),
                           QStringLiteral("veltro"));
        settings.setValue(QStringLiteral("PortMap/COM5"), QStringLiteral("/dev/fromSettings"));
        settings.setValue(QStringLiteral("PortMap/COM6"), QStringLiteral("/dev/ttyS9"));
        settings.sync();
        const auto forget = qScopeGuard([&] { settings.clear(); });

        test::CRecordingMessageBoxes boxes;
        CVeltroApp app;
        QVERIFY(app.InitInstance({"veltro", "--port-map", "COM5=/dev/ttyUSB5"}));
        QCOMPARE(app.PortMap().ResolvePort(5), std::optional<std::string>("/dev/ttyUSB5"));
        QCOMPARE(app.PortMap().ResolvePort(6), std::optional<std::string>("/dev/ttyS9"));
        QVERIFY(app.GetMainWnd() != nullptr);
        QVERIFY(app.GetMainWnd()->isVisible());
        QVERIFY(ActiveVeltroView(*app.GetMainWnd()) != nullptr);
    }

    void demoDeviceSendsRecordsThroughComOne() {
        test::CRecordingMessageBoxes boxes;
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
