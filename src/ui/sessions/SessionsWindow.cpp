#include "ui/sessions/SessionsWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QChartView>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "analysis/JournalRecords.h"
#include "analysis/SessionReading.h"
#include "journal/NormTableCsv.h"
#include "ui/sessions/AssessmentHtml.h"
#include "ui/sessions/FiguresHtml.h"
#include "ui/sessions/FilterDateEdit.h"
#include "ui/sessions/SaveFileAtomically.h"
#include "ui/sessions/SessionCharts.h"
#include "ui/sessions/SessionCsv.h"
#include "ui/sessions/SessionDetailsEditor.h"
#include "ui/sessions/SessionReport.h"
#include "ui/sessions/SubjectsView.h"

namespace veltro {

namespace {

// Organisation and application of the layout's settings.
const QString kSettingsName = QStringLiteral("veltro");

QTableView* NewTable(QWidget* parent, const QString& name) {
    auto* table = new QTableView(parent);
    table->setObjectName(name);
    table->setSortingEnabled(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setTabKeyNavigation(false);  // Tab moves on to the next control
    table->setWordWrap(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    return table;
}

}  // namespace

CSessionsWindow::CSessionsWindow(QWidget* parent) : QMainWindow(parent, Qt::Window) {
    setObjectName(QStringLiteral("sessionsWindow"));
    setWindowTitle(QStringLiteral("Veltro sessions"));

    m_listProxy.setSourceModel(&m_listModel);
    m_listProxy.setSortRole(CSessionListModel::kSortRole);
    m_recordProxy.setSourceModel(&m_recordModel);
    m_recordProxy.setSortRole(CRecordTableModel::kSortRole);

    // Left: the filter and the session list.
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    auto* filterRow = new QHBoxLayout();
    m_subjectFilter = new QLineEdit(left);
    m_subjectFilter->setObjectName(QStringLiteral("subjectFilter"));
    m_subjectFilter->setPlaceholderText(QStringLiteral("any subject"));
    m_subjectFilter->setClearButtonEnabled(true);
    m_fromDate = new CFilterDateEdit(left);
    m_fromDate->setObjectName(QStringLiteral("fromDate"));
    m_toDate = new CFilterDateEdit(left);
    m_toDate->setObjectName(QStringLiteral("toDate"));
    auto label = [&](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, left);
        l->setBuddy(buddy);
        return l;
    };
    filterRow->addWidget(label(QStringLiteral("&Subject:"), m_subjectFilter));
    filterRow->addWidget(m_subjectFilter, 1);
    filterRow->addWidget(label(QStringLiteral("&From:"), m_fromDate));
    filterRow->addWidget(m_fromDate);
    filterRow->addWidget(label(QStringLiteral("&To:"), m_toDate));
    filterRow->addWidget(m_toDate);
    leftLayout->addLayout(filterRow);
    m_sessionList = NewTable(left, QStringLiteral("sessionList"));
    m_sessionList->setModel(&m_listProxy);
    m_sessionList->sortByColumn(CSessionListModel::Started, Qt::DescendingOrder);
    leftLayout->addWidget(m_sessionList);

    // Right: one session, its chart, and its subject over time.
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("sessionTabs"));
    m_tabs->tabBar()->setObjectName(QStringLiteral("sessionTabBar"));
    auto* sessionTab = new QWidget(m_tabs);
    auto* sessionLayout = new QVBoxLayout(sessionTab);
    m_sessionTitle = new QLabel(QStringLiteral("No session selected."), sessionTab);
    m_sessionTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details = new CSessionDetailsEditor(sessionTab);
    m_details->setEnabled(false);
    m_sessionSplitter = new QSplitter(Qt::Vertical, sessionTab);
    m_sessionSplitter->setObjectName(QStringLiteral("sessionSplitter"));
    m_recordTable = NewTable(m_sessionSplitter, QStringLiteral("recordTable"));
    m_recordTable->setModel(&m_recordProxy);
    m_recordTable->sortByColumn(CRecordTableModel::Trial, Qt::AscendingOrder);
    m_figuresView = new QTextBrowser(m_sessionSplitter);
    m_figuresView->setObjectName(QStringLiteral("figuresView"));
    m_sessionSplitter->addWidget(m_recordTable);
    m_sessionSplitter->addWidget(m_figuresView);
    m_sessionSplitter->setStretchFactor(0, 3);
    m_sessionSplitter->setStretchFactor(1, 2);
    sessionLayout->addWidget(m_sessionTitle);
    sessionLayout->addWidget(m_details);
    sessionLayout->addWidget(m_sessionSplitter, 1);
    m_tabs->addTab(sessionTab, QStringLiteral("S&ession"));

    m_trialChart = new QChartView(m_tabs);
    m_trialChart->setObjectName(QStringLiteral("trialChart"));
    m_trialChart->setRenderHint(QPainter::Antialiasing);
    m_tabs->addTab(m_trialChart, QStringLiteral("&Chart"));
    m_trendChart = new QChartView(m_tabs);
    m_trendChart->setObjectName(QStringLiteral("trendChart"));
    m_trendChart->setRenderHint(QPainter::Antialiasing);
    m_tabs->addTab(m_trendChart, QStringLiteral("Subject over &time"));
    m_historyView = new QTextBrowser(m_tabs);
    m_historyView->setObjectName(QStringLiteral("historyView"));
    m_tabs->addTab(m_historyView, QStringLiteral("&History"));
    m_subjectsView = new CSubjectsView(m_journal, m_tabs);
    m_tabs->addTab(m_subjectsView, QStringLiteral("Sub&jects"));

    m_mainSplitter = new QSplitter(Qt::Horizontal, this);
    m_mainSplitter->setObjectName(QStringLiteral("mainSplitter"));
    m_mainSplitter->addWidget(left);
    m_mainSplitter->addWidget(m_tabs);
    m_mainSplitter->setStretchFactor(0, 1);
    m_mainSplitter->setStretchFactor(1, 2);
    setCentralWidget(m_mainSplitter);
    statusBar();

    QWidget::setTabOrder(m_subjectFilter, m_fromDate);
    QWidget::setTabOrder(m_fromDate, m_toDate);
    QWidget::setTabOrder(m_toDate, m_sessionList);
    QWidget::setTabOrder(m_sessionList, m_tabs);

    connect(m_subjectFilter, &QLineEdit::textChanged, this, &CSessionsWindow::ApplyFilter);
    connect(m_fromDate, &CFilterDateEdit::dateChanged, this, &CSessionsWindow::ApplyFilter);
    connect(m_toDate, &CFilterDateEdit::dateChanged, this, &CSessionsWindow::ApplyFilter);
    connect(m_sessionList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CSessionsWindow::OnListSelectionChanged);
    connect(m_details, &CSessionDetailsEditor::DetailsEdited, this,
            &CSessionsWindow::OnDetailsEdited);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (m_tabs->currentWidget() == m_trendChart && m_trendStale) {
            RefreshTrend();
        }
    });
    connect(m_subjectsView, &CSubjectsView::SubjectSaved, this, [this](qint64 subjectId) {
        if (m_current && m_current->subjectRef == subjectId) {
            ShowSession(m_current->id);
        }
        Reload();
    });
    connect(m_subjectsView, &CSubjectsView::SessionActivated, this, [this](qint64 sessionId) {
        if (ShowSession(sessionId)) {
            m_tabs->setCurrentIndex(0);
        }
    });
    m_clinic = ReadClinicChoices();

    BuildMenus();
    resize(1100, 700);
    RestoreLayout();
}

// Also when the frame takes the window with it, which sends no close event.
CSessionsWindow::~CSessionsWindow() {
    m_details->Commit();
    SaveLayout();
}

void CSessionsWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    auto add = [&](QMenu* menu, const QString& text, const QKeySequence& key, auto slot) {
        QAction* action = menu->addAction(text);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(file, QStringLiteral("&Export session as CSV…"), QKeySequence(Qt::CTRL | Qt::Key_E),
        &CSessionsWindow::ExportCurrentCsv);
    add(file, QStringLiteral("Export &selected sessions as CSV…"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), &CSessionsWindow::ExportSelectedCsv);
    add(file, QStringLiteral("Export all sessions of this s&ubject as CSV…"), QKeySequence(),
        &CSessionsWindow::ExportSubjectCsv);
    add(file, QStringLiteral("&PDF report…"), QKeySequence(Qt::CTRL | Qt::Key_P),
        &CSessionsWindow::SaveReportWithDialog);
    file->addSeparator();
    add(file, QStringLiteral("&Import normative table…"), QKeySequence(),
        &CSessionsWindow::ImportNormsWithDialog);
    file->addSeparator();
    add(file, QStringLiteral("&Close"), QKeySequence(QKeySequence::Close), &QWidget::close);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    add(view, QStringLiteral("&Find subject"), QKeySequence(QKeySequence::Find), [this] {
        m_subjectFilter->setFocus(Qt::ShortcutFocusReason);
        m_subjectFilter->selectAll();
    });
    add(view, QStringLiteral("Session &list"), QKeySequence(Qt::CTRL | Qt::Key_L),
        [this] { m_sessionList->setFocus(Qt::ShortcutFocusReason); });
    for (int i = 0; i < m_tabs->count(); ++i) {
        add(view, m_tabs->tabText(i).remove(QLatin1Char('&')),
            QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)),
            [this, i] { m_tabs->setCurrentIndex(i); });
    }
    view->addSeparator();
    add(view, QStringLiteral("&Reload"), QKeySequence(QKeySequence::Refresh),
        &CSessionsWindow::Reload);

    // The clinic's choices: every station of a clinic should have the same.
    QMenu* clinic = menuBar()->addMenu(QStringLiteral("C&linic"));
    auto* protocols = new QActionGroup(this);
    for (const GripProtocol p : {GripProtocol::MeanOfThree, GripProtocol::Best}) {
        QAction* a = clinic->addAction(QStringLiteral("Figure per hand: %1")
                                           .arg(QString::fromUtf8(GripProtocolName(p).data())));
        a->setCheckable(true);
        a->setChecked(m_clinic.protocol == p);
        protocols->addAction(a);
        connect(a, &QAction::triggered, this, [this, p] {
            ClinicChoices c = m_clinic;
            c.protocol = p;
            SetClinicChoices(c);
        });
    }
    clinic->addSeparator();
    auto* cutOffs = new QActionGroup(this);
    for (const GripCutOff& cut : GripCutOffs()) {
        QAction* a = clinic->addAction(
            QStringLiteral("Cut-offs: %1")
                .arg(QString::fromUtf8(cut.name.data(), static_cast<qsizetype>(cut.name.size()))));
        a->setCheckable(true);
        a->setChecked(m_clinic.cutOff == &cut);
        cutOffs->addAction(a);
        connect(a, &QAction::triggered, this, [this, &cut] {
            ClinicChoices c = m_clinic;
            c.cutOff = &cut;
            SetClinicChoices(c);
        });
    }
}

void CSessionsWindow::SetClinicChoices(const ClinicChoices& choices) {
    m_clinic = choices;
    SaveClinicChoices(choices);
    if (m_current) {
        ShowSession(m_current->id);
    }
}

bool CSessionsWindow::OpenJournal(const std::string& path) {
    m_journal.Close();
    m_journalError.clear();
    m_readOnlyReason.clear();
    const QString title = QStringLiteral("Veltro sessions — %1").arg(QString::fromStdString(path));
    setWindowTitle(title);
    // A journal we may not write can still be read, with its details as they are.
    if (!m_journal.Open(path)) {
        const std::string notWritable = m_journal.LastError();
        if (!m_journal.Open(path, CJournal::Mode::ReadOnly)) {
            m_journalError = m_journal.LastError();
            Report(QStringLiteral("The journal %1 cannot be opened: %2")
                       .arg(QString::fromStdString(path), QString::fromStdString(m_journalError)),
                   true);
            m_listModel.SetSessions({});
            return false;
        }
        m_readOnlyReason =
            m_journal.ReadOnlyReason().empty() ? notWritable : m_journal.ReadOnlyReason();
        setWindowTitle(title + QStringLiteral(" (read-only)"));
        Report(QStringLiteral("Read-only: %1.").arg(QString::fromStdString(m_readOnlyReason)),
               true);
    }
    Reload();
    return true;
}

void CSessionsWindow::Reload() {
    if (!m_journal.IsOpen()) {
        return;
    }
    const std::optional<std::int64_t> shown = CurrentSessionId();
    m_listModel.SetSessions(m_journal.ListSessions());
    m_norms = m_journal.CurrentNormTable();
    m_subjectsView->Reload();
    m_sessionList->resizeColumnsToContents();
    if (!m_journal.LastError().empty() && m_listModel.rowCount() == 0) {
        Report(QString::fromStdString(m_journal.LastError()), true);
    }
    if (shown && ShowSession(*shown)) {
        return;
    }
    if (m_listProxy.rowCount() > 0 && !m_current) {
        m_sessionList->setCurrentIndex(m_listProxy.index(0, 0));
    }
}

std::optional<std::int64_t> CSessionsWindow::CurrentSessionId() const {
    return m_current ? std::optional(m_current->id) : std::nullopt;
}

bool CSessionsWindow::ShowSession(std::int64_t sessionId) {
    // What was typed into the details shown so far is theirs.
    m_details->Commit();
    std::optional<SessionRow> session = m_journal.Session(sessionId);
    if (!session) {
        return false;
    }
    // The session records the protocol it is first read with; a later change of the clinic's
    // setting leaves its figures as they were. A journal opened read-only only reads.
    if (session->protocol.empty() &&
        m_journal.SetSessionProtocol(sessionId, GripProtocolKey(m_clinic.protocol))) {
        session = m_journal.Session(sessionId);
        if (!session) {
            return false;
        }
    }
    m_current = std::move(session);
    m_currentRecords = m_journal.Records(sessionId);
    m_earlierUnacknowledged = EarlierUnacknowledged(m_journal, *m_current);
    m_details->setEnabled(m_readOnlyReason.empty());
    m_details->SetDetails(m_current->details);
    m_details->SetSubjectCodes([this] {
        QStringList codes;
        for (const SubjectRow& s : m_journal.ListSubjects()) {
            codes << QString::fromStdString(s.details.code);
        }
        return codes;
    }());
    m_trendStale = true;
    LoadSubject();
    Recompute();
    RefreshHistory();

    // The list follows, without coming back here.
    if (const std::optional<int> row = m_listModel.RowOf(sessionId)) {
        const QModelIndex index = m_listProxy.mapFromSource(m_listModel.index(*row, 0));
        if (index.isValid() && m_sessionList->currentIndex().row() != index.row()) {
            m_followingSession = true;
            m_sessionList->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_followingSession = false;
        }
    }
    return true;
}

void CSessionsWindow::LoadSubject() {
    m_subject = SubjectOf(m_journal, *m_current);
    const GripProtocol protocol = ProtocolOf(*m_current, m_clinic.protocol);
    const std::vector<TrialRecord> records = ToTrialRecords(m_currentRecords);
    const SessionFigures own = ComputeSessionFigures(
        records, HandFromText(m_current->details.dominantHand), m_earlierUnacknowledged, protocol);
    m_progress = SubjectProgressPoints(m_journal, m_current->details.subjectId, protocol, own.unit);
}

void CSessionsWindow::RefreshHistory() {
    if (!m_current) {
        m_historyView->clear();
        return;
    }
    QString html = QStringLiteral("<h3>Session %1</h3>").arg(m_current->id) +
                   HistoryHtml(m_journal.History(HistoryEntity::Session, m_current->id));
    if (m_subject) {
        html += QStringLiteral("<h3>Subject %1</h3>")
                    .arg(QString::fromStdString(m_subject->details.code).toHtmlEscaped()) +
                HistoryHtml(m_journal.History(HistoryEntity::Subject, m_subject->id));
    }
    m_historyView->setHtml(html);
}

void CSessionsWindow::Recompute() {
    if (!m_current) {
        m_recordModel.SetFigures(nullptr);
        return;
    }
    const std::vector<TrialRecord> records = ToTrialRecords(m_currentRecords);
    m_figures =
        ComputeSessionFigures(records, HandFromText(m_current->details.dominantHand),
                              m_earlierUnacknowledged, ProtocolOf(*m_current, m_clinic.protocol));
    // The running session's own point follows its records.
    for (ProgressPoint& p : m_progress) {
        if (p.sessionId == m_current->id) {
            p.left = m_figures.left ? std::optional(m_figures.left->Figure(m_figures.protocol))
                                    : std::nullopt;
            p.right = m_figures.right ? std::optional(m_figures.right->Figure(m_figures.protocol))
                                      : std::nullopt;
        }
    }
    m_assessment =
        AssessSession(m_figures, *m_current, m_subject, *m_clinic.cutOff, m_norms, m_progress);
    m_recordModel.SetFigures(&m_figures);
    m_recordTable->resizeColumnsToContents();

    const QDateTime started = LocalTimeOf(m_current->startedAt);
    m_sessionTitle->setText(
        QStringLiteral("<b>Session %1</b>%6, %2, %3 — %4 trials, %5")
            .arg(m_current->id)
            .arg(started.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                 QString::fromStdString(m_current->comName).toHtmlEscaped(),
                 QString::number(std::count_if(m_figures.rows.begin(), m_figures.rows.end(),
                                               [](const AnalysedRow& r) {
                                                   return r.record.kind == TrialRecord::Kind::Trial;
                                               })),
                 m_current->ended
                     ? QString::fromStdString(std::string(SessionEndText(*m_current->ended)))
                     : QStringLiteral("running"),
                 m_current->simulated ? QStringLiteral(" (simulated device)") : QString()));
    m_figuresView->setHtml(FiguresHtml(m_figures) + AssessmentHtml(m_figures, m_assessment));

    QChart* old = m_trialChart->chart();
    m_trialChart->setChart(CreateTrialChart(m_figures));
    delete old;

    if (m_tabs->currentWidget() == m_trendChart) {
        RefreshTrend();
    } else {
        m_trendStale = true;
    }
}

void CSessionsWindow::RefreshTrend() {
    m_trendStale = false;
    const QString subject =
        m_current ? QString::fromStdString(m_current->details.subjectId) : QString();
    std::vector<TrendPoint> points;
    if (!subject.isEmpty()) {
        // The highest trial of each session, which the cut-off line judges.
        for (const ProgressPoint& p : m_progress) {
            TrendPoint t;
            t.started = LocalTimeOf(p.startedAt);
            t.left = p.left;
            t.right = p.right;
            const SessionFigures f =
                p.sessionId == m_current->id
                    ? m_figures
                    : ComputeSessionFigures(ToTrialRecords(m_journal.Records(p.sessionId)),
                                            std::nullopt);
            if (const std::optional<double> kg = MaximalGripKg(f)) {
                t.highest = ConvertForce(*kg, ForceUnit::Kg, m_figures.unit);
            }
            points.push_back(t);
        }
    }
    std::optional<TrendLine> line;
    if (const std::optional<double> kg = LowGripLineKg(*m_clinic.cutOff, m_assessment.sex)) {
        const QString cutName = QString::fromUtf8(
            m_clinic.cutOff->name.data(), static_cast<qsizetype>(m_clinic.cutOff->name.size()));
        line = TrendLine{
            ConvertForce(*kg, ForceUnit::Kg, m_figures.unit),
            QStringLiteral("%1 (%2): low grip strength below %3 kg (%4)")
                .arg(cutName,
                     QString::fromUtf8(m_clinic.cutOff->shortSource.data(),
                                       static_cast<qsizetype>(m_clinic.cutOff->shortSource.size())),
                     QString::fromStdString(FormatFixed(*kg, 0)),
                     m_assessment.sex == Sex::Female ? QStringLiteral("women")
                                                     : QStringLiteral("men"))};
    }
    const QString figureName = m_figures.protocol == GripProtocol::Best
                                   ? QStringLiteral("Best trial")
                                   : QStringLiteral("Mean of three");
    QChart* old = m_trendChart->chart();
    m_trendChart->setChart(
        CreateSubjectTrendChart(subject, points, m_figures.unit, figureName, line));
    delete old;
}

void CSessionsWindow::ApplyFilter() {
    m_listProxy.SetSubjectFilter(m_subjectFilter->text());
    m_listProxy.SetDateRange(m_fromDate->Bound(), m_toDate->Bound());
}

void CSessionsWindow::OnListSelectionChanged() {
    const QModelIndex index = m_sessionList->currentIndex();
    if (m_followingSession || !index.isValid()) {
        return;
    }
    const qint64 id = index.data(CSessionListModel::kIdRole).toLongLong();
    if (!m_current || m_current->id != id) {
        ShowSession(id);
    }
}

void CSessionsWindow::OnDetailsEdited(const SessionDetails& details) {
    if (!m_current) {
        return;
    }
    if (!m_journal.UpdateSessionDetails(m_current->id, details)) {
        Report(QStringLiteral("Not saved to the journal: %1")
                   .arg(QString::fromStdString(m_journal.LastError())),
               true);
        return;
    }
    // The journal may have done more than was typed: a new subject, the subject's hand.
    const std::optional<SessionRow> saved = m_journal.Session(m_current->id);
    if (!saved) {
        return;
    }
    const bool subjectChanged = saved->subjectRef != m_current->subjectRef;
    m_current->details = saved->details;
    m_current->subjectRef = saved->subjectRef;
    m_listModel.UpdateSession(*m_current);
    if (saved->details.dominantHand != details.dominantHand) {
        m_details->SetDetails(saved->details);
    }
    statusBar()->showMessage(QStringLiteral("Saved to the journal."), 2000);
    if (subjectChanged) {
        LoadSubject();
        m_subjectsView->Reload();
    }
    m_trendStale = true;
    Recompute();
    RefreshHistory();
}

void CSessionsWindow::OnRecordJournalled(qint64 sessionId, const RecordRow& record) {
    if (!m_journal.IsOpen()) {
        return;
    }
    if (const std::optional<int> row = m_listModel.RowOf(sessionId)) {
        SessionRow session = *m_listModel.SessionAt(*row);
        (record.kind == RecordKind::Trial ? session.trialCount : session.statisticsCount) += 1;
        m_listModel.UpdateSession(session);
        if (m_current && m_current->id == sessionId) {
            m_current->trialCount = session.trialCount;
            m_current->statisticsCount = session.statisticsCount;
        }
    } else {
        FollowNewSession(sessionId);
        return;
    }
    if (m_current && m_current->id == sessionId) {
        m_currentRecords.push_back(record);
        Recompute();
    }
}

void CSessionsWindow::OnSessionChanged(qint64 sessionId) {
    if (!m_journal.IsOpen()) {
        return;
    }
    std::optional<SessionRow> session = m_journal.Session(sessionId);
    if (!session) {
        return;
    }
    if (!m_listModel.UpdateSession(*session)) {
        FollowNewSession(sessionId);
        return;
    }
    if (m_current && m_current->id == sessionId) {
        m_current->ended = session->ended;
        m_current->endedAt = session->endedAt;
        // Its subject may have been set from the log's menu.
        if (session->details != m_current->details ||
            session->subjectRef != m_current->subjectRef) {
            m_current->details = session->details;
            m_current->subjectRef = session->subjectRef;
            m_details->SetDetails(m_current->details);
            LoadSubject();
            m_subjectsView->Reload();
            RefreshHistory();
            m_trendStale = true;
        }
        Recompute();
    }
}

void CSessionsWindow::FollowNewSession(std::int64_t sessionId) {
    // Someone reading an older session is left there; someone at the newest is taken along.
    bool atNewest = !m_current.has_value();
    if (m_current) {
        atNewest = true;
        for (int row = 0; row < m_listModel.rowCount(); ++row) {
            atNewest = atNewest && m_listModel.SessionAt(row)->id <= m_current->id;
        }
    }
    Reload();
    if (atNewest) {
        ShowSession(sessionId);
    }
}

std::vector<std::int64_t> CSessionsWindow::SelectedSessionIds() const {
    std::vector<std::pair<int, std::int64_t>> rows;
    for (const QModelIndex& index : m_sessionList->selectionModel()->selectedRows()) {
        rows.emplace_back(index.row(), index.data(CSessionListModel::kIdRole).toLongLong());
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::int64_t> ids;
    for (const auto& [row, id] : rows) {
        ids.push_back(id);
    }
    if (ids.empty() && m_current) {
        ids.push_back(m_current->id);
    }
    return ids;
}

std::vector<std::int64_t> CSessionsWindow::SubjectSessionIds() {
    std::vector<std::int64_t> ids;
    if (!m_current || m_current->details.subjectId.empty()) {
        return ids;
    }
    for (const SessionRow& s : m_journal.SessionsOfSubject(m_current->details.subjectId)) {
        ids.push_back(s.id);
    }
    return ids;
}

bool CSessionsWindow::ExportCsv(const std::vector<std::int64_t>& sessionIds, const QString& path,
                                QString& error) {
    return ExportSessionsCsv(m_journal, sessionIds, path, error);
}

bool CSessionsWindow::SaveReport(const QString& path, QString& error) {
    if (!m_current) {
        error = QStringLiteral("No session is selected.");
        return false;
    }
    ReportContent content;
    content.session = *m_current;
    content.subject = m_subject;
    content.figures = m_figures;
    content.assessment = m_assessment;
    return WriteSessionReportPdf(content, path, error);
}

QString CSessionsWindow::SuggestedName(const QString& extension) const {
    if (!m_current) {
        return QStringLiteral("sessions.") + extension;
    }
    return SuggestedFileName(QString::fromStdString(m_current->details.subjectId),
                             LocalTimeOf(m_current->startedAt).date(), m_current->id, extension);
}

QString CSessionsWindow::AskSavePath(const QString& title, const QString& suggested,
                                     const QString& filter) {
    QSettings settings(kSettingsName, kSettingsName);
    QString folder = settings.value(QStringLiteral("SessionsWindow/ExportFolder")).toString();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    const QString path =
        QFileDialog::getSaveFileName(this, title, QDir(folder).filePath(suggested), filter);
    if (!path.isEmpty()) {
        settings.setValue(QStringLiteral("SessionsWindow/ExportFolder"),
                          QFileInfo(path).absolutePath());
    }
    return path;
}

void CSessionsWindow::ExportWithDialog(const std::vector<std::int64_t>& ids,
                                       const QString& suggested) {
    if (ids.empty()) {
        Report(QStringLiteral("No session to export."), true);
        return;
    }
    const QString path = AskSavePath(QStringLiteral("Export as CSV"), suggested,
                                     QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (ExportCsv(ids, path, error)) {
        Report(QStringLiteral("%1 session(s) exported to %2").arg(ids.size()).arg(path), false);
    } else {
        Report(error, true);
    }
}

void CSessionsWindow::ExportCurrentCsv() {
    ExportWithDialog(m_current ? std::vector{m_current->id} : std::vector<std::int64_t>{},
                     SuggestedName(QStringLiteral("csv")));
}

void CSessionsWindow::ExportSelectedCsv() {
    ExportWithDialog(SelectedSessionIds(), SuggestedName(QStringLiteral("csv")));
}

void CSessionsWindow::ExportSubjectCsv() {
    const QString subject =
        m_current ? QString::fromStdString(m_current->details.subjectId) : QString();
    if (subject.isEmpty()) {
        Report(QStringLiteral("This session has no subject; enter one first."), true);
        return;
    }
    ExportWithDialog(SubjectSessionIds(),
                     SuggestedFileName(subject + QStringLiteral(" all sessions"),
                                       QDate::currentDate(), 0, QStringLiteral("csv")));
}

void CSessionsWindow::SaveReportWithDialog() {
    if (!m_current) {
        Report(QStringLiteral("No session is selected."), true);
        return;
    }
    const QString path =
        AskSavePath(QStringLiteral("Save PDF report"), SuggestedName(QStringLiteral("pdf")),
                    QStringLiteral("PDF files (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (SaveReport(path, error)) {
        Report(QStringLiteral("Report saved to %1").arg(path), false);
    } else {
        Report(error, true);
    }
}

bool CSessionsWindow::ImportNorms(const QString& path, QString& error) {
    std::vector<std::string> problems;
    const std::optional<NormTable> table = ReadNormTableFile(path.toStdString(), problems);
    if (!table) {
        QStringList lines;
        for (const std::string& p : problems) {
            lines << QString::fromStdString(p);
        }
        error = QStringLiteral("Nothing was imported from %1:\n%2")
                    .arg(path, lines.join(QLatin1Char('\n')));
        return false;
    }
    if (m_journal.ImportNormTable(*table) == 0) {
        error = QStringLiteral("Nothing was imported: %1")
                    .arg(QString::fromStdString(m_journal.LastError()));
        return false;
    }
    m_norms = m_journal.CurrentNormTable();
    if (m_current) {
        Recompute();
    }
    return true;
}

void CSessionsWindow::ImportNormsWithDialog() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Import normative table"), QString(),
                                     QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (ImportNorms(path, error)) {
        Report(QStringLiteral("Normative table \"%1\" imported from %2; it is the one in use.")
                   .arg(QString::fromStdString(m_norms ? m_norms->source : std::string()), path),
               false);
    } else {
        QMessageBox::warning(this, QStringLiteral("Import normative table"), error);
        Report(error.section(QLatin1Char('\n'), 0, 0), true);
    }
}

void CSessionsWindow::Report(const QString& message, bool failure) {
    // A failure stays until the next message; success fades.
    statusBar()->showMessage(message, failure ? 0 : 5000);
}

void CSessionsWindow::SaveLayout() const {
    QSettings settings(kSettingsName, kSettingsName);
    settings.beginGroup(QStringLiteral("SessionsWindow"));
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("mainSplitter"), m_mainSplitter->saveState());
    settings.setValue(QStringLiteral("sessionSplitter"), m_sessionSplitter->saveState());
    settings.setValue(QStringLiteral("sessionColumns"),
                      m_sessionList->horizontalHeader()->saveState());
    settings.endGroup();
}

void CSessionsWindow::RestoreLayout() {
    QSettings settings(kSettingsName, kSettingsName);
    settings.beginGroup(QStringLiteral("SessionsWindow"));
    restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    m_mainSplitter->restoreState(settings.value(QStringLiteral("mainSplitter")).toByteArray());
    m_sessionSplitter->restoreState(
        settings.value(QStringLiteral("sessionSplitter")).toByteArray());
    m_sessionList->horizontalHeader()->restoreState(
        settings.value(QStringLiteral("sessionColumns")).toByteArray());
    settings.endGroup();
}

void CSessionsWindow::closeEvent(QCloseEvent* event) {
    m_details->Commit();
    SaveLayout();
    QMainWindow::closeEvent(event);
}

}  // namespace veltro
