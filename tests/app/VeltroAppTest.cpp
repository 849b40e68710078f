// Start-up: what the command line makes of the process, and the demo device behind COM1.

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/IndicatorStatusBar.h"
#include "app/MainFrame.h"
#include "journal/Journal.h"
#include "shell/DocTemplate.h"
#include "shell/VeltroApp.h"
#include "support/ScopedRecordingBoxes.h"
#include "ui/VeltroView.h"

using namespace veltro;

class VeltroAppTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase() {
        // Settings and journals of this test only, before the first QSettings object: the
        // window and its Qt-free settings reader find the same file through these.
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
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
        QTest::newRow("version") << QStringList{"--version"} << 0 << "veltro 1.0"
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

        test::CScopedRecordingBoxes boxes;
        CVeltroApp app;
        QVERIFY(app.InitInstance({"veltro", "--port-map", "COM5=/dev/ttyUSB5"}));
        QCOMPARE(app.PortMap().ResolvePort(5), std::optional<std::string>("/dev/ttyUSB5"));
        QCOMPARE(app.PortMap().ResolvePort(6), std::optional<std::string>("/dev/ttyS9"));
        QVERIFY(app.GetMainWnd() != nullptr);
        QVERIFY(app.GetMainWnd()->isVisible());
        QVERIFY(ActiveVeltroView(*app.GetMainWnd()) != nullptr);
        // The icon the desktop entry names is the window's too.
        QCOMPARE(app.GetMainWnd()->windowIcon().pixmap(48, 48).size(), QSize(48, 48));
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

    void journalThatCannotBeOpenedIsToldOnceAndTheStatusBarSaysSo() {
        QTemporaryDir dir;
        QFile plain(dir.filePath(QStringLiteral("plain-file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QString journal = dir.filePath(QStringLiteral("plain-file/journal.sqlite3"));
        test::CScopedRecordingBoxes boxes;
        CVeltroApp app;
        QVERIFY(app.InitInstance({"veltro", "--journal", journal}));
        QCOMPARE(boxes.Texts(),
                 std::vector<std::string>{"The session journal is off: " +
                                          plain.fileName().toStdString() + " is not a folder."});
        QCOMPARE(app.GetMainWnd()->StatusBar().Pane(0)->text(),
                 QStringLiteral("Ready, journal off"));
    }

    // The demo's invented records go beside the journal the settings name, marked as simulated,
    // and never into that journal itself.
    void demoJournalsBesideTheJournalSettingMarkedSimulated() {
        QTemporaryDir dir;
        const QString setting = dir.filePath(QStringLiteral("from-settings.sqlite3"));
        const QString journal = dir.filePath(QStringLiteral("demo-journal.sqlite3"));
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, CVeltroApp::RegistryKey(),
                           QStringLiteral("veltro"));
        settings.setValue(QStringLiteral("Journal/Path"), setting);
        settings.sync();
        const auto forget = qScopeGuard([&] { settings.clear(); });

        test::CScopedRecordingBoxes boxes;
        CVeltroApp app;
        QVERIFY(app.InitInstance({"veltro", "--demo"}));
        QCOMPARE(app.GetMainWnd()->Connection().Journal().Path(), journal.toStdString());
        QVERIFY(QFile::exists(journal));
        QVERIFY(!QFile::exists(setting));
        CVeltroView* view = ActiveVeltroView(*app.GetMainWnd());
        qobject_cast<QComboBox*>(view->GetDlgItem(1000))->setCurrentIndex(1);
        qobject_cast<QPushButton*>(view->GetDlgItem(1006))->click();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Connected !!!!"});
        QLabel* pane = app.GetMainWnd()->StatusBar().Pane(0);
        QTRY_VERIFY_WITH_TIMEOUT(pane->text().endsWith(QStringLiteral("session 1: 1 journalled")),
                                 30000);
        const std::int64_t session = app.GetMainWnd()->Connection().Journal().SessionId();
        CJournal reader;
        QVERIFY(reader.Open(journal.toStdString(), CJournal::Mode::ReadOnly));
        const auto records = reader.Records(session);
        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(records[0].reportText, view->LogText());
        QVERIFY(reader.Session(session)->simulated);
    }

    // A journal named on the command line takes the demo's records too.
    void demoWithAJournalOnTheCommandLineKeepsItThere() {
        QTemporaryDir dir;
        const QString journal = dir.filePath(QStringLiteral("chosen.sqlite3"));
        test::CScopedRecordingBoxes boxes;
        CVeltroApp app;
        QVERIFY(app.InitInstance({"veltro", "--demo", "--journal", journal}));
        QCOMPARE(app.GetMainWnd()->Connection().Journal().Path(), journal.toStdString());
    }
};

QTEST_MAIN(VeltroAppTest)
#include "VeltroAppTest.moc"
