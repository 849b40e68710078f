// One settings file, written by QSettings as the window writes it, read by every program: the
// recorder and the window take their ports from it, and the recorder, the export command and the
// window all keep or read the journal it names, so one station's records stay in one file.

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

#include "app/MainFrame.h"
#include "devsim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "settings/VeltroSettings.h"
#include "shell/DocTemplate.h"
#include "shell/VeltroApp.h"
#include "support/ScopedRecordingBoxes.h"
#include "ui/VeltroView.h"

using namespace veltro;
using namespace std::chrono_literals;

class OneSettingsFileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString m_journal;  // named by the settings, in a folder whose name needs quoting
    std::unique_ptr<CDeviceSimulator> m_device;
    int m_badLine = 0;  // a line of the file no program can read

    static QString Run(const QString& program, const QStringList& arguments, int& exitCode,
                       QString& err) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000)) {
            exitCode = -1;
            return {};
        }
        exitCode = process.exitCode();
        err = QString::fromLocal8Bit(process.readAllStandardError());
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());

        SimulatorOptions options;
        options.measurementPeriod = 300ms;
        options.startOnOpen = true;
        m_device = std::make_unique<CDeviceSimulator>(options);
        std::string error;
        QVERIFY2(m_device->StartOnNewPty(error), error.c_str());

        m_journal = m_home.filePath(QStringLiteral("grip, site; 1/journal.sqlite3"));
        CVeltroApp::NameApplication();
        {
            QSettings settings;
            settings.setValue(QStringLiteral("Journal/Path"), m_journal);
            settings.setValue(QStringLiteral("PortMap/COM4"),
                              QString::fromStdString(m_device->SlavePath()));
            settings.sync();
            QCOMPARE(settings.fileName().toStdString(), UserSettingsPath().string());
        }
        QFile file(QString::fromStdString(UserSettingsPath().string()));
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Text));
        m_badLine = static_cast<int>(file.readAll().count('\n')) + 2;
        file.write("[Extra]\njust words\n");
    }

    void cleanupTestCase() { m_device.reset(); }

    void recorderTakesItsPortAndJournalFromTheSettings() {
        QProcess recorder;
        recorder.start(QStringLiteral(VELTRO_RECORD_PATH),
                       {QStringLiteral("--port"), QStringLiteral("COM4")});
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += recorder.readAllStandardOutput()).contains('\n'), 30000);
        recorder.terminate();
        QVERIFY(recorder.waitForFinished(30000));
        QCOMPARE(recorder.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(recorder.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("Connected !!!!")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral(":%1: neither").arg(m_badLine)), qPrintable(err));

        CJournal journal;
        QVERIFY2(journal.Open(m_journal.toStdString(), CJournal::Mode::ReadOnly),
                 journal.LastError().c_str());
        const std::vector<SessionRow> sessions = journal.ListSessions();
        QCOMPARE(sessions.size(), std::size_t{1});
        QCOMPARE(sessions[0].comName, std::string("COM4"));
        QVERIFY(sessions[0].trialCount >= 1);
        QVERIFY(!QFile::exists(m_home.filePath(QStringLiteral("data/veltro/journal.sqlite3"))));
    }

    void windowKeepsItsSessionsInTheSameJournal() {
        test::CScopedRecordingBoxes boxes;
        CVeltroApp app;
        QVERIFY(app.InitInstance({QStringLiteral("veltro")}));
        QCOMPARE(app.GetMainWnd()->Connection().Journal().Path(), m_journal.toStdString());
        QCOMPARE(app.PortMap().ResolvePort(4), std::optional<std::string>(m_device->SlavePath()));
        CVeltroView* view = ActiveVeltroView(*app.GetMainWnd());
        qobject_cast<QComboBox*>(view->GetDlgItem(1000))->setCurrentIndex(4);
        auto* connect = qobject_cast<QPushButton*>(view->GetDlgItem(1006));
        connect->click();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Connected !!!!"});
        QTRY_VERIFY_WITH_TIMEOUT(app.GetMainWnd()->Connection().Journal().RecordsJournalled() >= 1,
                                 30000);
        QCOMPARE(app.GetMainWnd()->Connection().Journal().SessionId(), std::int64_t{2});
        connect->click();
    }

    void exportReadsTheSameJournal() {
        int exitCode = 0;
        QString err;
        const QString table =
            Run(QStringLiteral(VELTRO_EXPORT_PATH), {QStringLiteral("--list")}, exitCode, err);
        QCOMPARE(exitCode, 0);
        QCOMPARE(table.count(QStringLiteral("COM4")), 2);
        QVERIFY2(err.contains(QStringLiteral(":%1: neither").arg(m_badLine)), qPrintable(err));
    }
};

QTEST_MAIN(OneSettingsFileTest)
#include "OneSettingsFileTest.moc"
