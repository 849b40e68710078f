// Subjects, the edit history, the clinic's reference values and the signed report, in the
// sessions window on a real journal file, in a real event loop.

#include <QCategoryAxis>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <memory>

#include "ScratchSettings.h"
#include "ScriptedJournal.h"
#include "ui/sessions/SessionDetailsEditor.h"
#include "ui/sessions/SessionsWindow.h"
#include "ui/sessions/SubjectDialog.h"
#include "ui/sessions/SubjectEditor.h"
#include "ui/sessions/SubjectsView.h"

using namespace veltro;

namespace {

QString ArtifactDir() {
    const QString dir = qEnvironmentVariable("VELTRO_ARTIFACT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

QString Run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Rows of the whole history table, as another program would count them.
int HistoryRows(CJournal& journal, HistoryEntity entity, std::int64_t id) {
    return static_cast<int>(journal.History(entity, id).size());
}

QLineSeries* SeriesNamed(QChartView* view, const QString& start) {
    for (QAbstractSeries* s : view->chart()->series()) {
        if (s->name().startsWith(start)) {
            return qobject_cast<QLineSeries*>(s);
        }
    }
    return nullptr;
}

}  // namespace

class SubjectsWindowTest : public QObject {
    Q_OBJECT

private:
    test::CScratchSettings m_settings;
    QTemporaryDir m_dir;
    std::string m_path;
    std::vector<std::int64_t> m_sessions;  // S-050's, minutes apart on one day, then a week on
    std::int64_t m_loose = 0;              // no subject yet
    std::unique_ptr<CSessionsWindow> m_window;

    void OpenWindow() {
        m_window = std::make_unique<CSessionsWindow>();
        QVERIFY2(m_window->OpenJournal(m_path), m_window->JournalError().c_str());
        m_window->resize(1100, 760);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_settings.IsValid());
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("journal.sqlite3")).toStdString();
        CJournal journal;
        QVERIFY2(journal.Open(m_path), journal.LastError().c_str());
        SubjectDetails eva;
        eva.code = "S-050";
        eva.name = "Eva Example";
        eva.birthDate = "1948-09-02";
        eva.sex = Sex::Female;
        eva.dominantHand = "right";
        QVERIFY(journal.CreateSubject(eva) != 0);
        test::CScriptedJournal script(journal);
        // Three sessions minutes apart, then one a week later. Left grows 14, 15, 16, 17 kg;
        // right 15.5 ... and the best trial of the last one is 18.4 kg.
        const char* starts[] = {"2026-05-11T09:30:00.000Z", "2026-05-11T09:34:00.000Z",
                                "2026-05-11T09:41:00.000Z", "2026-05-18T10:00:00.000Z"};
        for (int i = 0; i < 4; ++i) {
            const std::int64_t id = script.Begin(starts[i]);
            for (int t = 0; t < 3; ++t) {
                script.Trial({3 * i + t + 1, 0, 1, 140 + 10 * i});
            }
            for (int t = 0; t < 3; ++t) {
                script.Trial({3 * i + t + 4, 1, 1, 150 + 10 * i + (t == 2 ? 4 : 0)});
            }
            script.End(SessionEnd::Operator, starts[i]);
            QVERIFY(journal.SetSessionSubject(id, "S-050"));
            SessionDetails d = journal.Session(id)->details;
            d.operatorName = "Dr Ames";
            QVERIFY(journal.UpdateSessionDetails(id, d));
            m_sessions.push_back(id);
        }
        m_loose = script.Begin("2026-06-01T14:00:00.000Z");
        script.Trial({1, 1, 1, 300});
    }

    void init() { OpenWindow(); }
    void cleanup() { m_window.reset(); }

    void subjectsAreFoundCreatedAndEditedWithTheirSessionsBeside() {
        CSubjectsView* view = m_window->SubjectsView();
        m_window->Tabs()->setCurrentWidget(view);
        QTest::keyClicks(view->Search(), QStringLiteral("eva"));
        QCOMPARE(view->List()->model()->rowCount(), 1);
        view->List()->setCurrentIndex(view->List()->model()->index(0, 0));
        QCOMPARE(view->Editor()->CodeEdit()->text(), QStringLiteral("S-050"));
        QCOMPARE(view->Sessions()->count(), 4);

        // A new subject; a birth date that cannot be is refused, and said why.
        view->StartNewSubject();
        view->Editor()->CodeEdit()->setText(QStringLiteral("S-051"));
        view->Editor()->BirthDateEdit()->setText(QStringLiteral("1950-02-30"));
        QVERIFY(!view->Save());
        QVERIFY2(view->Problem()->text().contains(QStringLiteral("1950-03-14")),
                 qPrintable(view->Problem()->text()));
        view->Editor()->BirthDateEdit()->setText(QStringLiteral("1950"));
        view->Editor()->SexBox()->setCurrentIndex(
            view->Editor()->SexBox()->findText(QStringLiteral("male")));
        QVERIFY(view->Save());
        const std::int64_t made = *view->CurrentSubjectId();
        QCOMPARE(m_window->Journal().Subject(made)->details.birthDate, std::string("1950"));
        view->Search()->clear();
        QCOMPARE(view->List()->model()->rowCount(), 2);

        // Found by code as well as by name.
        QTest::keyClicks(view->Search(), QStringLiteral("s-05"));
        QCOMPARE(view->List()->model()->rowCount(), 2);
        QVERIFY(view->History()->toPlainText().contains(QStringLiteral("birth_date")));
    }

    // Whatever path an edit takes, the journal keeps one row for it, with both values.
    void eachEditPathLeavesExactlyOneHistoryRow() {
        CJournal& journal = m_window->Journal();
        const std::int64_t eva = journal.SubjectByCode("S-050")->id;
        QVERIFY(m_window->ShowSession(m_loose));

        // The window: the session's operator, typed and finished.
        int before = HistoryRows(journal, HistoryEntity::Session, m_loose);
        QLineEdit* op = m_window->DetailsEditor()->OperatorEdit();
        op->setFocus();
        QTest::keyClicks(op, QStringLiteral("Kim Lee"));
        QCOMPARE(HistoryRows(journal, HistoryEntity::Session, m_loose), before);  // not per key
        QTest::keyClick(op, Qt::Key_Return);
        std::vector<HistoryRow> rows = journal.History(HistoryEntity::Session, m_loose);
        QCOMPARE(static_cast<int>(rows.size()), before + 1);
        QCOMPARE(rows.back().field, std::string("operator"));
        QCOMPARE(rows.back().oldValue, std::optional<std::string>(""));
        QCOMPARE(rows.back().newValue, std::optional<std::string>("Kim Lee"));
        QVERIFY(m_window->HistoryView()->toPlainText().contains(QStringLiteral("Kim Lee")));

        // The Subjects view: the subject's notes.
        before = HistoryRows(journal, HistoryEntity::Subject, eva);
        CSubjectsView* view = m_window->SubjectsView();
        QVERIFY(view->ShowSubject(eva));
        view->Editor()->NotesEdit()->setPlainText(QStringLiteral("knee surgery 2025"));
        QVERIFY(view->Save());
        rows = journal.History(HistoryEntity::Subject, eva);
        QCOMPARE(static_cast<int>(rows.size()), before + 1);
        QCOMPARE(rows.back().field, std::string("notes"));
        QCOMPARE(rows.back().newValue, std::optional<std::string>("knee surgery 2025"));

        // The log's "Subject…" dialog: the running session gets an existing subject. The
        // session had no hand; it takes the subject's, a row of its own.
        before = HistoryRows(journal, HistoryEntity::Session, m_loose);
        const int subjectRows = HistoryRows(journal, HistoryEntity::Subject, eva);
        {
            CSubjectDialog dialog(journal, m_loose);
            dialog.CodeBox()->setCurrentText(QStringLiteral("S-050"));
            QCOMPARE(dialog.Editor()->NameEdit()->text(), QStringLiteral("Eva Example"));
            QVERIFY2(dialog.Apply(), qPrintable(dialog.Problem()->text()));
        }
        rows = journal.History(HistoryEntity::Session, m_loose);
        QCOMPARE(static_cast<int>(rows.size()), before + 2);
        QCOMPARE(rows[rows.size() - 2].field, std::string("subject"));
        QCOMPARE(rows[rows.size() - 2].newValue, std::optional<std::string>("S-050"));
        QCOMPARE(rows.back().field, std::string("dominant_hand"));
        QCOMPARE(HistoryRows(journal, HistoryEntity::Subject, eva), subjectRows);

        // The import of a normative table.
        const QString norms = m_dir.filePath(QStringLiteral("norms.csv"));
        QFile file(norms);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "source,sex,age_from,age_to,hand,mean_kg,sd_kg\n"
            "Made-up test table,female,70,79,dominant,20.0,4.0\n");
        file.close();
        QString error;
        QVERIFY2(m_window->ImportNorms(norms, error), qPrintable(error));
        const std::optional<NormTable> table = journal.CurrentNormTable();
        QVERIFY(table);
        QCOMPARE(HistoryRows(journal, HistoryEntity::NormTable, table->id), 1);
    }

    void theVerdictNormsAndChangeFollowTheSubjectAndTheClinicsChoices() {
        m_window->SetClinicChoices({GripProtocol::MeanOfThree, &DefaultGripCutOff()});
        QVERIFY(m_window->ShowSession(m_sessions.back()));
        const SessionAssessment& a = m_window->Assessment();
        QCOMPARE(a.sex, Sex::Female);
        QVERIFY(a.age);
        QCOMPARE(a.age->years, 77);
        // The highest trial, 18.4 kg, against EWGSOP2's 16 kg for women.
        QCOMPARE(a.verdict.category, std::optional(GripCategory::NotLow));
        const QString figures = m_window->FiguresView()->toPlainText();
        QVERIFY2(figures.contains(QStringLiteral("at or above 16 kg for women")),
                 qPrintable(figures));
        QVERIFY(figures.contains(QStringLiteral("Cruz-Jentoft AJ")));
        QVERIFY(figures.contains(QStringLiteral("rule of thumb, not a norm"), Qt::CaseInsensitive));
        // Left 14 → 17 kg since the first session: +3.0 kg, +21.4 %.
        QVERIFY2(figures.contains(QStringLiteral("+3.0 kg (+21.4 %) since 2026-05-11")),
                 qPrintable(figures));

        // AWGS 2019 draws its line at 18 kg for women.
        m_window->SetClinicChoices({GripProtocol::MeanOfThree, GripCutOffByKey("AWGS2019")});
        QCOMPARE(m_window->Assessment().verdict.category, std::optional(GripCategory::NotLow));
        QVERIFY(m_window->FiguresView()->toPlainText().contains(QStringLiteral("Chen L-K")));

        // The session recorded the protocol it was first read with; the clinic's later choice
        // does not change it.
        QCOMPARE(m_window->Journal().Session(m_sessions.back())->protocol, std::string("mean3"));
        m_window->SetClinicChoices({GripProtocol::Best, &DefaultGripCutOff()});
        QCOMPARE(m_window->Figures().protocol, GripProtocol::MeanOfThree);
    }

    void subjectOverTimeKeepsSessionsMinutesApartApartWithTheCutOffLine() {
        m_window->SetClinicChoices({GripProtocol::MeanOfThree, &DefaultGripCutOff()});
        QVERIFY(m_window->ShowSession(m_sessions.front()));
        m_window->Tabs()->setCurrentWidget(m_window->TrendChartView());
        QChart* chart = m_window->TrendChartView()->chart();
        // One place per session in order, however close in time.
        QLineSeries* left = SeriesNamed(m_window->TrendChartView(), QStringLiteral("Left"));
        QVERIFY(left);
        QVERIFY(left->count() >= 4);
        for (int i = 0; i < left->count(); ++i) {
            QCOMPARE(left->at(i).x(), double(i + 1));
        }
        QLineSeries* line = SeriesNamed(m_window->TrendChartView(), QStringLiteral("EWGSOP2"));
        QVERIFY(line);
        QCOMPARE(line->at(0).y(), 16.0);
        QVERIFY(line->name().contains(QStringLiteral("women")));
        auto* x = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
        QVERIFY(x);
        QCOMPARE(
            x->categoriesLabels().mid(0, 4),
            (QStringList{QStringLiteral("2026-05-11 09:30"), QStringLiteral("2026-05-11 09:34"),
                         QStringLiteral("2026-05-11 09:41"), QStringLiteral("2026-05-18")}));
        m_window->TrendChartView()->grab().save(ArtifactDir() +
                                                QStringLiteral("/subject-over-time.png"));
        m_window->Tabs()->setCurrentWidget(m_window->SubjectsView());
        m_window->SubjectsView()->ShowSubject(m_window->Journal().SubjectByCode("S-050")->id);
        m_window->grab().save(ArtifactDir() + QStringLiteral("/subjects-view.png"));
    }

    void theReportIsSignableArchivableAndSaysWhoWhenOnEveryPage() {
        m_window->SetClinicChoices({GripProtocol::MeanOfThree, &DefaultGripCutOff()});
        QVERIFY(m_window->ShowSession(m_sessions.back()));
        const QString path = ArtifactDir() + QStringLiteral("/subject-report.pdf");
        QString error;
        QVERIFY2(m_window->SaveReport(path, error), qPrintable(error));
        const QString text =
            Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
                .normalized(QString::NormalizationForm_KC);
        for (const char* expected :
             {"Subject S-050, Eva Example", "Page 1 of", "Age at the session", "77", "female",
              "ended by the operator", "EWGSOP2", "doi:10.1093/ageing/afy169",
              "Since the previous session", "Signature", "Printed ", "Veltro "}) {
            QVERIFY2(text.contains(QString::fromUtf8(expected)),
                     qPrintable(QStringLiteral("'%1' missing from:\n%2")
                                    .arg(QString::fromUtf8(expected), text)));
        }
        // Every page says whose and which it is.
        const QString info = Run(QStringLiteral("pdfinfo"), {path});
        const int pages = info.section(QStringLiteral("Pages:"), 1)
                              .trimmed()
                              .section(QLatin1Char('\n'), 0, 0)
                              .toInt();
        QVERIFY(pages >= 1);
        const QString last =
            Run(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), QString::number(pages), QStringLiteral("-l"),
                 QString::number(pages), path, QStringLiteral("-")});
        QVERIFY2(last.contains(QStringLiteral("Subject S-050")) &&
                     last.contains(QStringLiteral("Page %1 of %1").arg(pages)) &&
                     last.contains(QStringLiteral("Printed ")),
                 qPrintable(last));

        // PDF/A-1b with title, author and subject; its XMP dates are the dictionary's.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        for (const char* part :
             {"/GTS_PDFA1", "pdfaid:part=\"1\"", "pdfaid:conformance=\"B\"",
              "<dc:creator><rdf:Seq><rdf:li>Dr Ames</rdf:li>", "Grip strength report, session",
              "Subject S-050, Eva Example, session of"}) {
            QVERIFY2(pdf.contains(part), part);
        }
        QVERIFY(!pdf.contains("0000-00-00T"));
        const QString meta = Run(QStringLiteral("pdfinfo"), {QStringLiteral("-isodates"), path});
        const QString created = meta.section(QStringLiteral("CreationDate:"), 1)
                                    .section(QLatin1Char('\n'), 0, 0)
                                    .trimmed();
        QVERIFY2(!created.isEmpty() && pdf.contains(("xmp:CreateDate=\"" + created).toLatin1()),
                 qPrintable(created));

        QVERIFY(QProcess::execute(QStringLiteral("pdftoppm"),
                                  {QStringLiteral("-png"), QStringLiteral("-r"),
                                   QStringLiteral("80"), QStringLiteral("-f"), QStringLiteral("1"),
                                   QStringLiteral("-l"), QStringLiteral("1"), path,
                                   ArtifactDir() + QStringLiteral("/subject-report")}) == 0);
    }
};

QTEST_MAIN(SubjectsWindowTest)
#include "SubjectsWindowTest.moc"
