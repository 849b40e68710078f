// The sessions window on a journal written by a scripted session, in a real event loop.

#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScatterSeries>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QXYSeries>
#include <memory>
#include <sstream>

#include "ScratchSettings.h"
#include "ScriptedJournal.h"
#include "app/JournalFeed.h"
#include "journal/SessionExport.h"
#include "support/Unprivileged.h"
#include "ui/sessions/SaveFileAtomically.h"
#include "ui/sessions/SessionDetailsEditor.h"
#include "ui/sessions/SessionsWindow.h"

using namespace veltro;

namespace {

QString Cell(QTableView* table, int row, int column) {
    return table->model()->index(row, column).data().toString();
}

int TrialPoints(QChartView* view) {
    int n = 0;
    for (QAbstractSeries* s : view->chart()->series()) {
        if (auto* scatter = qobject_cast<QScatterSeries*>(s);
            scatter != nullptr && scatter->name().endsWith(QStringLiteral("hand"))) {
            n += scatter->count();
        }
    }
    return n;
}

QString ArtifactDir() {
    const QString dir = qEnvironmentVariable("VELTRO_ARTIFACT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

// The window reads off the GUI thread; a test waits for it as a person would.
void WaitIdle(CSessionsWindow& window) {
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsBusy(), 20000);
}

void Show(CSessionsWindow& window, std::int64_t id) {
    window.ShowSession(id);
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentSessionId(), std::optional<std::int64_t>(id), 20000);
    WaitIdle(window);
}

// What the file written said: empty when it was written.
QString WrittenFile(CSessionsWindow& window, const std::function<void()>& write) {
    QSignalSpy written(&window, &CSessionsWindow::FileWritten);
    write();
    if (!written.wait(20000) && written.isEmpty()) {
        return QStringLiteral("never written");
    }
    return written.front().at(1).toString();
}

QString Run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

class SessionsWindowTest : public QObject {
    Q_OBJECT

private:
    test::CScratchSettings m_settings;
    QTemporaryDir m_dir;
    std::string m_path;
    std::int64_t m_first = 0;   // S-017, both hands, a mismatch and an impossible date
    std::int64_t m_second = 0;  // S-017 a week later
    std::int64_t m_other = 0;   // S-020, still running
    std::unique_ptr<CSessionsWindow> m_window;

    void OpenWindow() {
        m_window = std::make_unique<CSessionsWindow>();
        QVERIFY2(m_window->OpenJournal(m_path), m_window->JournalError().c_str());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        WaitIdle(*m_window);
    }

    int ListRowOf(std::int64_t id) const {
        QAbstractItemModel* model = m_window->SessionList()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, 0).data(CSessionListModel::kIdRole).toLongLong() == id) {
                return r;
            }
        }
        return -1;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_settings.IsValid());
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("journal.sqlite3")).toStdString();

        CJournal journal;
        QVERIFY2(journal.Open(m_path), journal.LastError().c_str());
        test::CScriptedJournal script(journal);
        m_first = script.Begin("2026-05-11T09:30:00.000Z");
        // Left 30, 32, 34: mean 32.0, SD 2.0, CV 6.25 %; the device agrees.
        script.Trial({1, 0, 1, 300});
        script.Trial({2, 0, 1, 320});
        script.Trial({3, 0, 1, 340});
        script.Statistics(320, 20, 63);
        // Right 36, 40, 44: mean 40.0, SD 4.0, CV 10 %; the device's SD is off.
        script.Trial({4, 1, 1, 360});
        script.Trial({5, 1, 1, 400, 5, 13});  // month 13
        script.Trial({6, 1, 1, 440});
        script.Statistics(400, 33, 100);
        script.End(SessionEnd::Operator, "2026-05-11T09:45:00.000Z");
        journal.UpdateSessionDetails(m_first, {"S-017", "Dr Ames", "", "first visit"});

        m_second = script.Begin("2026-05-18T09:30:00.000Z");
        script.Trial({1, 0, 1, 340});
        script.Trial({2, 1, 1, 420});
        script.End(SessionEnd::Watchdog, "2026-05-18T09:40:00.000Z");
        journal.UpdateSessionDetails(m_second, {"S-017", "Dr Ames", "", ""});

        m_other = script.Begin("2026-06-01T14:00:00.000Z", "COM2", "/dev/ttyUSB0");
        script.Trial({1, 1, 0, 661});
        journal.UpdateSessionDetails(m_other, {"S-020", "", "", ""});
    }

    void init() { OpenWindow(); }
    void cleanup() { m_window.reset(); }

    void listShowsEverySessionNewestFirst() {
        QTableView* list = m_window->SessionList();
        QCOMPARE(list->model()->rowCount(), 3);
        QCOMPARE(list->model()->index(0, 0).data(CSessionListModel::kIdRole).toLongLong(), m_other);
        const int first = ListRowOf(m_first);
        QCOMPARE(Cell(list, first, CSessionListModel::Subject), QStringLiteral("S-017"));
        QCOMPARE(Cell(list, first, CSessionListModel::Trials), QStringLiteral("6"));
        QCOMPARE(Cell(list, first, CSessionListModel::Ended), QStringLiteral("operator"));
        QVERIFY(Cell(list, first, CSessionListModel::Port).startsWith(QStringLiteral("COM1")));
        QCOMPARE(Cell(list, 0, CSessionListModel::Ended), QStringLiteral("running"));

        // Sorting by trials puts the one-trial session first.
        list->sortByColumn(CSessionListModel::Trials, Qt::AscendingOrder);
        WaitIdle(*m_window);
        QCOMPARE(Cell(list, 0, CSessionListModel::Trials), QStringLiteral("1"));
    }

    void filterBySubjectAndByDate_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<int>("rows");
        const QDate any(2000, 1, 1);
        QTest::newRow("nothing set") << QString() << any << any << 3;
        QTest::newRow("subject, any case") << QStringLiteral("s-017") << any << any << 2;
        QTest::newRow("part of a subject") << QStringLiteral("020") << any << any << 1;
        QTest::newRow("from a date") << QString() << QDate(2026, 5, 15) << any << 2;
        QTest::newRow("up to a date") << QString() << any << QDate(2026, 5, 18) << 2;
        QTest::newRow("subject and one day")
            << QStringLiteral("S-017") << QDate(2026, 5, 18) << QDate(2026, 5, 18) << 1;
        QTest::newRow("no match") << QStringLiteral("S-999") << any << any << 0;
    }
    void filterBySubjectAndByDate() {
        QFETCH(QString, subject);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, rows);
        m_window->SubjectFilter()->setText(subject);
        m_window->FromDate()->setDate(from);
        m_window->ToDate()->setDate(to);
        WaitIdle(*m_window);
        QCOMPARE(m_window->SessionList()->model()->rowCount(), rows);
    }

    void oneSessionShowsItsRecordsFiguresAndFlags() {
        Show(*m_window, m_first);
        QTableView* table = m_window->RecordTable();
        QCOMPARE(table->model()->rowCount(), 8);
        QCOMPARE(Cell(table, 0, CRecordTableModel::Trial), QStringLiteral("1"));
        QCOMPARE(Cell(table, 0, CRecordTableModel::Hand), QStringLiteral("left"));
        QCOMPARE(Cell(table, 0, CRecordTableModel::Force), QStringLiteral("30.0"));
        QCOMPARE(Cell(table, 0, CRecordTableModel::Unit), QStringLiteral("kg"));
        QCOMPARE(Cell(table, 0, CRecordTableModel::DeviceDate), QStringLiteral("2026-05-11"));
        QCOMPARE(Cell(table, 3, CRecordTableModel::Trial), QStringLiteral("statistics"));
        QCOMPARE(Cell(table, 3, CRecordTableModel::Av), QStringLiteral("32.0"));
        QCOMPARE(Cell(table, 3, CRecordTableModel::Notes), QString());
        QCOMPARE(Cell(table, 5, CRecordTableModel::DeviceDate), QStringLiteral("2026-13-05"));
        QVERIFY(Cell(table, 5, CRecordTableModel::Notes).contains(QStringLiteral("month 13")));
        QVERIFY(Cell(table, 7, CRecordTableModel::Notes)
                    .contains(QStringLiteral("device statistics differ from the trials (SD device "
                                             "3.3, trials 4.00 kg)")));

        const QString figures = m_window->FiguresView()->toPlainText();
        QVERIFY2(figures.contains(QStringLiteral("+25.0 % (right against left")),
                 qPrintable(figures));
        QVERIFY(figures.contains(QStringLiteral("6.25")));
        QCOMPARE(TrialPoints(m_window->TrialChartView()), 6);

        // Sorting by force, strongest first, keeps the rows intact.
        table->sortByColumn(CRecordTableModel::Force, Qt::DescendingOrder);
        QCOMPARE(Cell(table, 0, CRecordTableModel::Force), QStringLiteral("44.0"));
        QCOMPARE(Cell(table, 0, CRecordTableModel::Trial), QStringLiteral("6"));
    }

    void editedDetailsAreInTheJournalAtOnce() {
        Show(*m_window, m_other);
        CSessionDetailsEditor* editor = m_window->DetailsEditor();
        editor->OperatorEdit()->setFocus();
        QTest::keyClicks(editor->OperatorEdit(), QStringLiteral("Kim"));
        editor->DominantHandBox()->setCurrentIndex(
            editor->DominantHandBox()->findText(QStringLiteral("right")));
        editor->NotesEdit()->setPlainText(QStringLiteral("tired\nafter a run"));

        CJournal reader;
        QVERIFY(reader.Open(m_path, CJournal::Mode::ReadOnly));
        const std::optional<SessionRow> s = reader.Session(m_other);
        QVERIFY(s);
        QCOMPARE(s->details.operatorName, std::string("Kim"));
        QCOMPARE(s->details.dominantHand, std::string("right"));
        QCOMPARE(s->details.notes, std::string("tired\nafter a run"));
        QCOMPARE(s->details.subjectId, std::string("S-020"));
        QCOMPARE(m_window->Figures().handDifferenceBasis,
                 std::string("dominant (right) against non-dominant (left)"));

        // The list shows a changed subject without a reload.
        editor->SubjectEdit()->setText(QStringLiteral("S-021"));
        QCOMPARE(Cell(m_window->SessionList(), ListRowOf(m_other), CSessionListModel::Subject),
                 QStringLiteral("S-021"));
        QCOMPARE(reader.Session(m_other)->details.subjectId, std::string("S-021"));
        editor->SubjectEdit()->setText(QStringLiteral("S-020"));
    }

    void aJournalledRecordShowsAtOnceInTheListTableAndChart() {
        Show(*m_window, m_other);
        const int rowsBefore = m_window->RecordTable()->model()->rowCount();
        const int pointsBefore = TrialPoints(m_window->TrialChartView());

        CJournal writer;
        QVERIFY(writer.Open(m_path));
        test::CScriptedJournal script(writer);
        // Appended to the running session as the monitor would, then announced.
        RecordRow row;
        row.sessionId = m_other;
        row.sequence = 2;
        row.kind = RecordKind::Trial;
        row.code = 0x27;
        row.frame = MeasurementFrame(2, std::tm{}, 0, 1, 300);
        row.trial = 2;
        row.deviceDate = "2026-06-01";
        row.deviceTime = "14:02";
        row.hand = "left";
        row.unit = "kg";
        row.forceTenths = 300;
        row.acknowledged = true;
        QVERIFY(writer.AppendRecord(row));
        QWidget frame;
        QObject::connect(&CJournalFeed::Of(frame), &CJournalFeed::RecordJournalled, m_window.get(),
                         &CSessionsWindow::OnRecordJournalled);
        CJournalFeed::Of(frame).PublishRecord(m_other, row);
        // Not inside the record's handling, but from the event loop right after it.
        QCOMPARE(m_window->RecordTable()->model()->rowCount(), rowsBefore);
        QTRY_COMPARE(m_window->RecordTable()->model()->rowCount(), rowsBefore + 1);
        QCOMPARE(TrialPoints(m_window->TrialChartView()), pointsBefore + 1);
        QCOMPARE(Cell(m_window->SessionList(), ListRowOf(m_other), CSessionListModel::Trials),
                 QStringLiteral("2"));
        // 66.1 lb first, then 30.0 kg: mixed, and said so.
        QVERIFY(m_window->Figures().mixedUnits);
        QVERIFY(Cell(m_window->RecordTable(), 1, CRecordTableModel::Notes)
                    .contains(QStringLiteral("for comparison")));
    }

    void subjectOverTimeHasOnePointPerSessionAndHand() {
        Show(*m_window, m_first);
        m_window->Tabs()->setCurrentWidget(m_window->TrendChartView());
        WaitIdle(*m_window);
        const QList<QAbstractSeries*> series = m_window->TrendChartView()->chart()->series();
        QCOMPARE(series.size(), 2);
        for (QAbstractSeries* s : series) {
            QCOMPARE(qobject_cast<QXYSeries*>(s)->count(), 2);  // two sessions of S-017
        }
        // Left means 32.0 then 34.0.
        QCOMPARE(qobject_cast<QXYSeries*>(series[0])->at(0).y(), 32.0);
        QCOMPARE(qobject_cast<QXYSeries*>(series[0])->at(1).y(), 34.0);
    }

    void csvIsTheExportCommandsFormatForOneSelectionOrSubject() {
        Show(*m_window, m_first);
        CJournal reader;
        QVERIFY(reader.Open(m_path, CJournal::Mode::ReadOnly));
        const struct {
            const char* name;
            std::vector<std::int64_t> ids;  // none: the subject's
            std::vector<std::int64_t> expected;
        } cases[] = {
            {"one session", {m_first}, {m_first}},
            {"subject", {}, {m_first, m_second}},
            {"selection", {m_other, m_first}, {m_other, m_first}},
        };
        for (const auto& c : cases) {
            const QString path =
                m_dir.filePath(QStringLiteral("%1.csv").arg(QString::fromLatin1(c.name)));
            const QString error = WrittenFile(*m_window, [&] {
                if (c.ids.empty()) {
                    m_window->ExportSubjectCsv(path);
                } else {
                    m_window->ExportCsv(c.ids, path);
                }
            });
            QVERIFY2(error.isEmpty(), qPrintable(error));
            std::vector<ExportedSession> sessions;
            for (const std::int64_t id : c.expected) {
                sessions.push_back({*reader.Session(id), reader.Records(id)});
            }
            std::ostringstream expected;
            WriteExport(expected, ExportFormat::Csv, sessions);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll().toStdString(), expected.str());
        }
    }

    // What the operator types reaches a spreadsheet; it must be text there, not a formula.
    void aSubjectTypedAsAFormulaIsExportedAsText() {
        Show(*m_window, m_other);
        QLineEdit* subject = m_window->DetailsEditor()->SubjectEdit();
        const auto restore = qScopeGuard([&] { subject->setText(QStringLiteral("S-020")); });
        subject->setFocus();
        subject->selectAll();
        QTest::keyClicks(subject, QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"));
        const QString path = m_dir.filePath(QStringLiteral("formula.csv"));
        const QString error = WrittenFile(*m_window, [&] { m_window->ExportCsv({m_other}, path); });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.size() >= 2);
        QVERIFY2(lines[1].startsWith(QByteArray::number(qint64(m_other)) +
                                     ",\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\","),
                 lines[1].constData());
    }

    void aFailedExportLeavesTheOldFileAndSaysWhere() {
        const QString folder = m_dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/old.csv");
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old contents\n");
        }
        QString error = WrittenFile(*m_window, [&] {
            m_window->ExportCsv({m_first}, folder + QStringLiteral("/missing/new.csv"));
        });
        QVERIFY2(error.contains(QStringLiteral("/missing/new.csv")), qPrintable(error));

        // A folder its user may read but not write; root is refused only as nobody, in a
        // child process, where the journal's connection must not be used: the file writer
        // the export goes through is tried there alone.
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(m_dir.path(), readOnly | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(folder, readOnly));
        if (::geteuid() == 0) {
            QVERIFY(test::HoldsAsUnprivilegedUser([&] {
                QString childError;
                return !SaveFileAtomically(
                           path, [](QIODevice& f) { return f.write("new\n") == 4; }, childError) &&
                       childError.contains(path);
            }));
        } else {
            error = WrittenFile(*m_window, [&] { m_window->ExportCsv({m_first}, path); });
            QVERIFY2(error.contains(path), qPrintable(error));
        }
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old contents\n"));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void pdfReportHoldsSubjectValuesAndFlagsOnAtMostTwoPages() {
        Show(*m_window, m_first);
        QCOMPARE(m_window->SuggestedName(QStringLiteral("pdf")),
                 QStringLiteral("S-017 2026-05-11.pdf"));
        const QString path = ArtifactDir() + QStringLiteral("/sessions-report.pdf");
        const QString error = WrittenFile(*m_window, [&] { m_window->SaveReport(path); });
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // Compatibility form undoes the typesetter's ligatures ("ﬁ").
        const QString text =
            Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
                .normalized(QString::NormalizationForm_KC);
        QVERIFY2(!text.isEmpty(), "pdftotext gave nothing");
        for (const char* expected :
             {"S-017", "Dr Ames", "first visit", "COM1", "32.00", "40.00", "6.25", "+25.0 %",
              "device statistics differ from the trials", "SD device 3.3, trials 4.00 kg",
              "month 13", "Trial 6: 44.0 kg"}) {
            QVERIFY2(text.contains(QString::fromUtf8(expected)),
                     qPrintable(QStringLiteral("'%1' missing from:\n%2")
                                    .arg(QString::fromUtf8(expected), text)));
        }
        const QString info = Run(QStringLiteral("pdfinfo"), {path});
        QVERIFY2(info.contains(QStringLiteral("A4")), qPrintable(info));
        const int pages = info.section(QStringLiteral("Pages:"), 1)
                              .trimmed()
                              .section(QLatin1Char('\n'), 0, 0)
                              .toInt();
        QVERIFY2(pages >= 1 && pages <= 2, qPrintable(info));

        // A page as a picture, kept for a person to look at.
        QVERIFY(
            QProcess::execute(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                               path, ArtifactDir() + QStringLiteral("/sessions-report")}) == 0);
    }

    void aRecordLeftUnacknowledgedAtAnEndIsMarkedResentInTheNextSession() {
        const QString path = m_dir.filePath(QStringLiteral("resent.sqlite3"));
        std::int64_t before = 0;
        std::int64_t after = 0;
        {
            CJournal journal;
            QVERIFY(journal.Open(path.toStdString()));
            test::CScriptedJournal script(journal);
            before = script.Begin("2026-07-02T08:00:00.000Z");
            script.Trial({1, 0, 1, 300});
            script.Trial({2, 0, 1, 310, 11, 5, 2026, false});  // handled after the disconnect
            script.End(SessionEnd::Operator, "2026-07-02T08:05:00.000Z");
            // Another device in between does not count.
            script.Begin("2026-07-02T08:06:00.000Z", "COM2", "/dev/ttyUSB0");
            script.Trial({2, 0, 1, 310});
            script.End(SessionEnd::Operator, "2026-07-02T08:07:00.000Z");
            after = script.Begin("2026-07-02T08:10:00.000Z");
            script.Trial({2, 0, 1, 310});  // the device sends it again
            script.Trial({3, 0, 1, 320});
            script.End(SessionEnd::Operator, "2026-07-02T08:15:00.000Z");
        }
        CSessionsWindow window;
        QVERIFY(window.OpenJournal(path.toStdString()));
        Show(window, before);
        QTableView* table = window.RecordTable();
        QCOMPARE(table->model()->rowCount(), 2);
        QVERIFY(
            Cell(table, 1, CRecordTableModel::Notes).contains(QStringLiteral("not acknowledged")));

        Show(window, after);
        QCOMPARE(table->model()->rowCount(), 2);
        QVERIFY2(Cell(table, 0, CRecordTableModel::Notes).contains(QStringLiteral("resent")),
                 qPrintable(Cell(table, 0, CRecordTableModel::Notes)));
        QCOMPARE(Cell(table, 1, CRecordTableModel::Notes), QString());
    }

    void aNewSessionIsFollowedOnlyFromTheNewest() {
        const QString path = m_dir.filePath(QStringLiteral("follow.sqlite3"));
        CJournal journal;
        QVERIFY(journal.Open(path.toStdString()));
        test::CScriptedJournal script(journal);
        const std::int64_t older = script.Begin("2026-07-03T08:00:00.000Z");
        script.End(SessionEnd::Operator, "2026-07-03T08:05:00.000Z");
        CSessionsWindow window;
        QVERIFY(window.OpenJournal(path.toStdString()));
        QWidget frame;
        QObject::connect(&CJournalFeed::Of(frame), &CJournalFeed::RecordJournalled, &window,
                         &CSessionsWindow::OnRecordJournalled);
        QTRY_COMPARE(window.CurrentSessionId(), std::optional<std::int64_t>(older));

        // At the newest session: the new one is shown as its first record comes.
        const std::int64_t second = script.Begin("2026-07-03T09:00:00.000Z");
        CJournalFeed::Of(frame).PublishRecord(second, script.Trial({1, 1, 1, 300}));
        QTRY_COMPARE(window.CurrentSessionId(), std::optional<std::int64_t>(second));

        // Reading an older one: the list grows, the reader stays.
        Show(window, older);
        const std::int64_t third = script.Begin("2026-07-03T10:00:00.000Z");
        CJournalFeed::Of(frame).PublishRecord(third, script.Trial({1, 1, 1, 300}));
        QTRY_COMPARE(window.SessionList()->model()->rowCount(), 3);
        WaitIdle(window);
        QCOMPARE(window.CurrentSessionId(), std::optional<std::int64_t>(older));
    }

    void aLongSessionStillFitsTwoPages() {
        // Ten series of three, each with its statistics, a flag on every other one.
        const QString path = m_dir.filePath(QStringLiteral("long.sqlite3"));
        std::int64_t id = 0;
        {
            CJournal journal;
            QVERIFY(journal.Open(path.toStdString()));
            test::CScriptedJournal script(journal);
            id = script.Begin("2026-07-01T08:00:00.000Z");
            int trial = 1;
            for (int series = 0; series < 10; ++series) {
                for (int i = 0; i < 3; ++i) {
                    script.Trial({trial++, series % 2, 1, 300 + 10 * series + 5 * i});
                }
                script.Statistics(305 + 10 * series, series % 2 == 0 ? 5 : 9, 16);
            }
            journal.UpdateSessionDetails(id, {"S-030", "Kim", "left", "long session"});
        }
        CSessionsWindow window;
        QVERIFY(window.OpenJournal(path.toStdString()));
        Show(window, id);
        const QString pdf = m_dir.filePath(QStringLiteral("long.pdf"));
        const QString error = WrittenFile(window, [&] { window.SaveReport(pdf); });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
        const int pages = info.section(QStringLiteral("Pages:"), 1)
                              .trimmed()
                              .section(QLatin1Char('\n'), 0, 0)
                              .toInt();
        QVERIFY2(pages >= 1 && pages <= 2, qPrintable(info));
    }

    void layoutIsRememberedBetweenWindows() {
        m_window->resize(900, 640);
        auto* splitter = m_window->findChild<QSplitter*>(QStringLiteral("mainSplitter"));
        splitter->setSizes({300, 600});
        const QList<int> sizes = splitter->sizes();
        m_window->close();
        m_window.reset();

        OpenWindow();
        QCOMPARE(m_window->size(), QSize(900, 640));
        QCOMPARE(m_window->findChild<QSplitter*>(QStringLiteral("mainSplitter"))->sizes(), sizes);
    }

    void keyboardReachesTheFilterListAndTabs() {
        QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_window->SubjectFilter()));
        QTest::keyClick(m_window.get(), Qt::Key_L, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_window->SessionList()));
        QTest::keyClick(m_window->SessionList(), Qt::Key_Home);
        const std::optional<std::int64_t> top = m_window->CurrentSessionId();
        QTest::keyClick(m_window->SessionList(), Qt::Key_Down);
        QTRY_VERIFY(m_window->CurrentSessionId() != top);
        QTest::keyClick(m_window.get(), Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(m_window->Tabs()->currentWidget(),
                 static_cast<QWidget*>(m_window->TrialChartView()));
    }

    // Date edits step through their sections on Tab, and eat it outright while they show
    // "any": focus must still move on from them, forwards and backwards.
    void tabVisitsEveryControlInOrderBothWays_data() {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        const QDate any(2000, 1, 1);
        QTest::newRow("dates at any") << any << any;
        QTest::newRow("dates set") << QDate(2026, 5, 1) << QDate(2026, 6, 30);
    }
    void tabVisitsEveryControlInOrderBothWays() {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        m_window->FromDate()->setDate(from);
        m_window->ToDate()->setDate(to);
        Show(*m_window, m_first);  // the details can take focus only then
        m_window->Tabs()->setCurrentIndex(0);
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

        const QStringList cycle = {
            QStringLiteral("subjectFilter"), QStringLiteral("fromDate"),
            QStringLiteral("toDate"),        QStringLiteral("sessionList"),
            QStringLiteral("sessionTabBar"), QStringLiteral("subjectEdit"),
            QStringLiteral("operatorEdit"),  QStringLiteral("dominantHandBox"),
            QStringLiteral("notesEdit"),     QStringLiteral("recordTable"),
            QStringLiteral("figuresView"),
        };
        const auto focused = [] {
            QWidget* w = QApplication::focusWidget();
            return w == nullptr ? QStringLiteral("(none)") : w->objectName();
        };
        // Twice round, so that a control which holds Tab for a press or two still fails.
        const auto walk = [&](Qt::Key key) {
            QStringList seen;
            for (int i = 0; i < 2 * cycle.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                seen << focused();
            }
            return seen;
        };

        QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(focused(), cycle.front());
        QStringList forward;
        for (int i = 1; i <= 2 * cycle.size(); ++i) {
            forward << cycle[i % cycle.size()];
        }
        QCOMPARE(walk(Qt::Key_Tab), forward);

        QStringList backward;
        for (int i = 1; i <= 2 * cycle.size(); ++i) {
            backward << cycle[(cycle.size() - i % cycle.size()) % cycle.size()];
        }
        QCOMPARE(walk(Qt::Key_Backtab), backward);
        // Tab passed over the dates without changing them.
        QCOMPARE(m_window->FromDate()->date(), from);
        QCOMPARE(m_window->ToDate()->date(), to);
    }

    void suggestedFileNamesAreSafe_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<qint64>("session");
        QTest::addColumn<QString>("name");
        QTest::newRow("subject") << QStringLiteral("S-017") << qint64(3)
                                 << QStringLiteral("S-017 2026-05-11.csv");
        QTest::newRow("none") << QString() << qint64(3)
                              << QStringLiteral("session 3 2026-05-11.csv");
        QTest::newRow("slashes") << QStringLiteral("a/b\\c:d") << qint64(3)
                                 << QStringLiteral("a_b_c_d 2026-05-11.csv");
        QTest::newRow("hidden") << QStringLiteral(".x") << qint64(3)
                                << QStringLiteral("_x 2026-05-11.csv");
        QTest::newRow("Hangul") << QStringLiteral("김") << qint64(3)
                                << QStringLiteral("김 2026-05-11.csv");
    }
    void suggestedFileNamesAreSafe() {
        QFETCH(QString, subject);
        QFETCH(qint64, session);
        QFETCH(QString, name);
        QCOMPARE(SuggestedFileName(subject, QDate(2026, 5, 11), session, QStringLiteral("csv")),
                 name);
    }

    // A demo's session of the subject is marked in the list, and stays out of the subject's
    // history and of the export of the subject's sessions.
    void simulatedSessionIsMarkedAndLeftOutOfTheSubjectsHistory() {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("journal.sqlite3")).toStdString();
        std::int64_t real = 0;
        std::int64_t demo = 0;
        {
            CJournal journal;
            QVERIFY2(journal.Open(path), journal.LastError().c_str());
            test::CScriptedJournal script(journal);
            real = script.Begin("2026-05-11T09:30:00.000Z");
            script.Trial({1, 0, 1, 300});
            script.End(SessionEnd::Operator, "2026-05-11T09:45:00.000Z");
            demo = script.Begin("2026-05-12T09:30:00.000Z", "COM1", "/dev/pts/9", true);
            script.Trial({1, 0, 1, 500});
            script.End(SessionEnd::Operator, "2026-05-12T09:45:00.000Z");
            for (const std::int64_t id : {real, demo}) {
                QVERIFY(journal.UpdateSessionDetails(id, {"S-017", "", "", ""}));
            }
        }
        CSessionsWindow window;
        QVERIFY2(window.OpenJournal(path), window.JournalError().c_str());
        WaitIdle(window);
        QAbstractItemModel* list = window.SessionList()->model();
        QCOMPARE(list->rowCount(), 2);
        for (int row = 0; row < 2; ++row) {
            const QModelIndex port = list->index(row, CSessionListModel::Port);
            const bool simulated = port.data(CSessionListModel::kIdRole).toLongLong() == demo;
            QCOMPARE(port.data().toString().endsWith(QStringLiteral("(simulated)")), simulated);
            QCOMPARE(port.data(Qt::FontRole).value<QFont>().italic(), simulated);
        }
        Show(window, demo);
        window.Tabs()->setCurrentWidget(window.TrendChartView());
        WaitIdle(window);
        const QList<QAbstractSeries*> series = window.TrendChartView()->chart()->series();
        QVERIFY(!series.isEmpty());
        QCOMPARE(qobject_cast<QXYSeries*>(series[0])->count(), 1);  // the real session's left hand
        QCOMPARE(qobject_cast<QXYSeries*>(series[0])->at(0).y(), 30.0);
        const QString csv = dir.filePath(QStringLiteral("subject.csv"));
        const QString error = WrittenFile(window, [&] { window.ExportSubjectCsv(csv); });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);  // the header and the real session's trial
        QVERIFY(lines[1].startsWith(QByteArray::number(qint64(real)) + ','));
    }

    // A journal in a folder its reader may not write (an archive) is shown, read-only, saying
    // why once, and its details cannot be changed.
    void journalInAFolderNobodyMayWriteIsShownReadOnly() {
        if (::geteuid() == 0) {
            // Root may write any folder: the whole test is run again as nobody.
            const std::string failures = test::FailuresOfTestFunctionAsNobody(
                "journalInAFolderNobodyMayWriteIsShownReadOnly");
            QVERIFY2(failures.empty(), failures.c_str());
            return;
        }
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("archive"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/journal.sqlite3");
        std::int64_t session = 0;
        {
            CJournal journal;
            QVERIFY2(journal.Open(path.toStdString()), journal.LastError().c_str());
            test::CScriptedJournal script(journal);
            session = script.Begin("2026-05-11T09:30:00.000Z");
            script.Trial({1, 0, 1, 300});
            script.End(SessionEnd::Operator, "2026-05-11T09:45:00.000Z");
        }
        const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther |
                                            QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(dir.path(), readable | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(folder, readable));
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const auto check = [&]() -> std::string {
            CSessionsWindow window;
            if (!window.OpenJournal(path.toStdString())) {
                return "not opened: " + window.JournalError();
            }
            std::string failures;
            if (!QTest::qWaitFor([&] { return !window.IsBusy(); }, 20000)) {
                failures += "never read; ";
            }
            if (window.SessionList()->model()->rowCount() != 1) {
                failures += "not every session listed; ";
            }
            const QString said = window.statusBar()->currentMessage();
            if (!said.startsWith(QStringLiteral("Read-only: the folder ")) ||
                !said.contains(folder) || window.ReadOnlyReason().empty()) {
                failures += "said: " + said.toStdString() + "; ";
            }
            window.ShowSession(session);
            if (!QTest::qWaitFor([&] { return window.CurrentSessionId() == session; }, 20000) ||
                window.DetailsEditor()->isEnabled()) {
                failures += "details can be edited; ";
            }
            return failures;
        };
        const std::string failures = check();
        QVERIFY2(failures.empty(), failures.c_str());
        QFile::setPermissions(folder, readable | QFile::WriteOwner);
    }

    void anUnopenableJournalIsSaidAndLeavesTheWindowEmpty() {
        CSessionsWindow window;
        const std::string bad = m_dir.filePath(QStringLiteral("not-a-db")).toStdString();
        {
            QFile f(QString::fromStdString(bad));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        QVERIFY(!window.OpenJournal(bad));
        QVERIFY(!window.JournalError().empty());
        QCOMPARE(window.SessionList()->model()->rowCount(), 0);
        const QString error = WrittenFile(
            window, [&] { window.SaveReport(m_dir.filePath(QStringLiteral("x.pdf"))); });
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(SessionsWindowTest)
#include "SessionsWindowTest.moc"
