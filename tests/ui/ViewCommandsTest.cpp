// The commands the form gains without changing: keys, the log's context menu, the About box
// and the sessions window, on a real frame built as start-up builds it.

#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QScatterSeries>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include <sqlite3.h>

#include "MonitorWindow.h"
#include "ScratchSettings.h"
#include "ScriptedJournal.h"
#include "app/AboutDlg.h"
#include "protocol/FrameFormat.h"
#include "support/PtyPair.h"
#include "ui/ViewCommands.h"

using namespace veltro;

namespace {

// Runs act on the first widget of type W that find returns, polling from the event loop
// (a modal dialog or a popup runs its own loop).
template <typename W>
void When(std::function<QWidget*()> find, std::function<void(W&)> act, int tries = 2000) {
    QTimer::singleShot(1, qApp, [find, act, tries] {
        if (auto* widget = qobject_cast<W*>(find())) {
            act(*widget);
        } else if (tries > 0) {
            When<W>(find, act, tries - 1);
        }
    });
}

QWidget* ActiveModal() {
    return QApplication::activeModalWidget();
}

QWidget* ActivePopup() {
    return QApplication::activePopupWidget();
}

// Measurement record number n and the log line it makes.
std::vector<std::uint8_t> Record(std::uint8_t n) {
    const std::uint8_t data[12] = {n, 0x07, 0xEA, 5, 11, 9, 41, 0, 1, 1, 0x01, 0x45};
    return BuildFrame(static_cast<std::uint8_t>(FrameCode::Measurement), data);
}
std::u16string LineOf(std::uint8_t n) {
    return QStringLiteral("%1\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n")
        .arg(n)
        .toStdU16String();
}

// Another program holds the journal's write lock while it lives.
struct JournalWriteLock {
    explicit JournalWriteLock(const std::string& path) {
        sqlite3_open(path.c_str(), &db);
        sqlite3_busy_timeout(db, 30000);  // the journal's syncer may hold it for a moment
        held = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~JournalWriteLock() {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    JournalWriteLock(const JournalWriteLock&) = delete;
    JournalWriteLock& operator=(const JournalWriteLock&) = delete;
    sqlite3* db = nullptr;
    bool held = false;
};

}  // namespace

class ViewCommandsTest : public QObject, private test::CMonitorWindow {
    Q_OBJECT

    test::CScratchSettings m_settings;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_settings.IsValid()); }

    void init() {
        QVERIFY(OpenWindow());
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
        m_view->AppendLogText(u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n");
        m_view->UpdateData(false);
    }
    void cleanup() { CloseWindow(); }

    void logMenuHasItsStandardEntriesThenSessionsAndAbout() {
        QStringList entries;
        When<QMenu>(ActivePopup, [&](QMenu& menu) {
            for (QAction* a : menu.actions()) {
                entries << (a->isSeparator() ? QStringLiteral("-")
                                             : a->text().remove(QLatin1Char('&')));
            }
            menu.close();
        });
        QWidget* viewport = LogEdit()->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                viewport->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(viewport, &event);
        QCOMPARE(entries.mid(entries.size() - 3),
                 (QStringList{QStringLiteral("-"), QStringLiteral("Sessions…"),
                              QStringLiteral("About Veltro")}));
        QVERIFY(entries.first().startsWith(QStringLiteral("Copy")));
        QVERIFY2(entries.filter(QStringLiteral("Select All")).size() == 1,
                 qPrintable(entries.join(u'|')));
    }

    void copyKeysCopyTheLogsSelectionWhereverTheFocusIs_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Ctrl+C") << int(Qt::Key_C);
        QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert);
    }
    void copyKeysCopyTheLogsSelectionWhereverTheFocusIs() {
        QFETCH(int, key);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        LogEdit()->selectAll();
        // A text field of its own (the port selector) keeps its own copy key; a button does not.
        QWidget* button = ConnectButton();
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        QTest::keyClick(button, static_cast<Qt::Key>(key), Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\n"));
    }

    void ctrlSRunsFileSave() {
        bool asked = false;
        When<QFileDialog>(ActiveModal, [&](QFileDialog& dialog) {
            asked = true;
            dialog.reject();
        });
        QTest::keyClick(m_frame.get(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(asked);
        QVERIFY(m_boxes->Texts().empty());  // cancelled: nothing said, nothing written
    }

    void keysForADocumentWithoutDataStayUnwired() {
        const QList<QKeySequence> unwired = {
            QKeySequence(Qt::CTRL | Qt::Key_N),      QKeySequence(Qt::CTRL | Qt::Key_O),
            QKeySequence(Qt::CTRL | Qt::Key_Z),      QKeySequence(Qt::CTRL | Qt::Key_X),
            QKeySequence(Qt::CTRL | Qt::Key_V),      QKeySequence(Qt::SHIFT | Qt::Key_Insert),
            QKeySequence(Qt::SHIFT | Qt::Key_Delete)};
        for (const QAction* action : m_frame->findChildren<QAction*>()) {
            for (const QKeySequence& key : action->shortcuts()) {
                QVERIFY2(!unwired.contains(key), qPrintable(key.toString()));
            }
        }
    }

    void aboutEntryShowsTheAboutBox() {
        QString title;
        When<CAboutDlg>(ActiveModal, [&](CAboutDlg& about) {
            title = about.windowTitle();
            about.accept();
        });
        CViewCommands::Of(*m_view)->AboutAction()->trigger();
        QCOMPARE(title, QStringLiteral("Veltro 정보"));
    }

    void ctrlHOpensTheSessionsWindowOnTheJournal() {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("journal.sqlite3")).toStdString();
        {
            CJournal journal;
            QVERIFY(journal.Open(path));
            test::CScriptedJournal script(journal);
            script.Begin("2026-05-11T09:30:00.000Z");
            script.Trial({1, 0, 1, 300});
            script.End(SessionEnd::Operator, "2026-05-11T09:31:00.000Z");
        }
        CViewCommands* commands = CViewCommands::Of(*m_view);
        QVERIFY(commands != nullptr);
        commands->SetJournalPath(path);
        QTest::keyClick(m_frame.get(), Qt::Key_H, Qt::ControlModifier);
        CSessionsWindow* sessions = commands->SessionsWindow();
        QVERIFY(sessions != nullptr);
        QTRY_VERIFY(sessions->isVisible());
        QTRY_COMPARE(sessions->SessionList()->model()->rowCount(), 1);
        // A second Ctrl+H brings the same window back rather than opening another.
        QTest::keyClick(m_frame.get(), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(commands->SessionsWindow(), sessions);
        sessions->close();
    }

    void theRunningSessionFollowsRecordsArrivingOverAPseudoTerminal() {
        // A frame of its own, its port mapped to a pseudo-terminal before it is built.
        CloseWindow();
        test::CPtyPair device(test::CPtyPair::Options{.keepSlave = false, .raw = true});
        QVERIFY(device.IsOpen());
        m_portMap.SetExplicit(1, device.SlavePath());
        QVERIFY(OpenWindow());
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));

        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("journal.sqlite3")).toStdString();
        QVERIFY(m_frame->Connection().OpenJournal(path));
        QTest::keyClick(m_frame.get(), Qt::Key_H, Qt::ControlModifier);
        CSessionsWindow* sessions = CViewCommands::Of(*m_view)->SessionsWindow();
        QVERIFY(sessions != nullptr);
        QCOMPARE(sessions->SessionList()->model()->rowCount(), 0);

        qobject_cast<QComboBox*>(m_view->GetDlgItem(1000))->setCurrentIndex(1);
        ConnectButton()->click();
        QCOMPARE(m_boxes->Texts(), std::vector<std::string>{"Connected !!!!"});
        // The new session is listed and shown as soon as the link is up.
        QTRY_COMPARE(sessions->SessionList()->model()->rowCount(), 1);
        QTRY_VERIFY(sessions->CurrentSessionId() == m_frame->Connection().Journal().SessionId());

        std::tm when{};
        when.tm_year = 126;
        when.tm_mon = 4;
        when.tm_mday = 11;
        const auto trialPoints = [&] {
            int n = 0;
            for (QAbstractSeries* s : sessions->TrialChartView()->chart()->series()) {
                auto* points = qobject_cast<QScatterSeries*>(s);
                n += points != nullptr && points->name().endsWith(QStringLiteral("hand"))
                         ? points->count()
                         : 0;
            }
            return n;
        };
        for (int trial = 1; trial <= 2; ++trial) {
            QVERIFY(device.Send(MeasurementFrame(static_cast<std::uint8_t>(trial), when, 1, 1,
                                                 static_cast<std::uint16_t>(300 + trial))));
            QTRY_COMPARE_WITH_TIMEOUT(sessions->RecordTable()->model()->rowCount(), trial, 10000);
            QCOMPARE(trialPoints(), trial);
        }
        const QString force =
            sessions->RecordTable()->model()->index(1, CRecordTableModel::Force).data().toString();
        QCOMPARE(force, QStringLiteral("30.2"));
        QCOMPARE(sessions->SessionList()->model()->rowCount(), 1);
        QCOMPARE(
            sessions->SessionList()->model()->index(0, CSessionListModel::Ended).data().toString(),
            QStringLiteral("running"));

        ConnectButton()->click();  // Disconnect
        QTRY_COMPARE(
            sessions->SessionList()->model()->index(0, CSessionListModel::Ended).data().toString(),
            QStringLiteral("operator"));
        sessions->close();
    }

    // The journal fails in the middle of a session, or the monitor keeps none: the log shows
    // every record once, and the sessions window only the records on file.
    void recordsTheJournalDidNotKeepAreLoggedOnceAndNotListed_data() {
        QTest::addColumn<bool>("journalOn");
        QTest::newRow("journal fails mid-session") << true;
        QTest::newRow("no journal") << false;
    }
    void recordsTheJournalDidNotKeepAreLoggedOnceAndNotListed() {
        QFETCH(bool, journalOn);
        CloseWindow();
        test::CPtyPair device(test::CPtyPair::Options{.keepSlave = false, .raw = true});
        QVERIFY(device.IsOpen());
        m_portMap.SetExplicit(1, device.SlavePath());
        QVERIFY(OpenWindow());
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));

        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("journal.sqlite3")).toStdString();
        std::int64_t earlier = 0;
        {
            CJournal journal;
            QVERIFY(journal.Open(path));
            test::CScriptedJournal script(journal);
            earlier = script.Begin("2026-05-11T09:30:00.000Z");
            script.Trial({1, 0, 1, 300});
            script.End(SessionEnd::Operator, "2026-05-11T09:31:00.000Z");
        }
        if (journalOn) {
            QVERIFY(m_frame->Connection().OpenJournal(path));
        }
        CViewCommands::Of(*m_view)->SetJournalPath(path);
        QTest::keyClick(m_frame.get(), Qt::Key_H, Qt::ControlModifier);
        CSessionsWindow* sessions = CViewCommands::Of(*m_view)->SessionsWindow();
        QVERIFY(sessions != nullptr);

        qobject_cast<QComboBox*>(m_view->GetDlgItem(1000))->setCurrentIndex(1);
        ConnectButton()->click();
        QCOMPARE(m_boxes->Texts(), std::vector<std::string>{"Connected !!!!"});
        const std::int64_t running = m_frame->Connection().Journal().SessionId();
        QCOMPARE(running != 0, journalOn);
        const std::int64_t shown = journalOn ? running : earlier;
        QTRY_COMPARE(sessions->CurrentSessionId(), std::optional<std::int64_t>(shown));
        const int rowsBefore = sessions->RecordTable()->model()->rowCount();

        std::u16string log;
        int onFile = 0;
        if (journalOn) {
            QVERIFY(device.Send(Record(1)));
            log += LineOf(1);
            QTRY_COMPARE_WITH_TIMEOUT(sessions->RecordTable()->model()->rowCount(), 1, 10000);
            QVERIFY(m_view->LogText() == log);
            onFile = 1;
        }
        {
            std::optional<JournalWriteLock> lock;
            if (journalOn) {
                lock.emplace(path);
                QVERIFY(lock->held);
            }
            for (std::uint8_t n = 2; n <= 4; ++n) {
                QVERIFY(device.Send(Record(n)));
                log += LineOf(n);
                QTRY_VERIFY_WITH_TIMEOUT(m_view->LogText() == log, 10000);
            }
        }
        // Whatever the records' handling announced has been posted by now.
        QCoreApplication::sendPostedEvents();

        QCOMPARE(sessions->CurrentSessionId(), std::optional<std::int64_t>(shown));
        QCOMPARE(sessions->RecordTable()->model()->rowCount(), rowsBefore + onFile);
        QCOMPARE(sessions->SessionList()->model()->rowCount(), journalOn ? 2 : 1);
        sessions->close();
    }
};

QTEST_MAIN(ViewCommandsTest)
#include "ViewCommandsTest.moc"
