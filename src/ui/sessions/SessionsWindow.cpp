#include "ui/sessions/SessionsWindow.h"

#include <QAction>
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
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "browse/ChartPlots.h"
#include "browse/SessionContent.h"
#include "browse/SubjectTrend.h"
#include "ui/sessions/FiguresHtml.h"
#include "ui/sessions/FilterDateEdit.h"
#include "ui/sessions/JournalReader.h"
#include "ui/sessions/SaveFileAtomically.h"
#include "ui/sessions/SessionCharts.h"
#include "ui/sessions/SessionDetailsEditor.h"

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
    m_sessionList->setModel(&m_listModel);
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
    connect(&m_listModel, &CSessionListModel::PageRead, this, &CSessionsWindow::OnListRead);
    connect(&m_listModel, &CSessionListModel::ReadFailed, this,
            [this](const QString& why) { Report(why, true); });
    connect(&m_files, &CSessionFiles::Written, this, &CSessionsWindow::OnFileWritten);
    connect(m_details, &CSessionDetailsEditor::DetailsEdited, this,
            &CSessionsWindow::OnDetailsEdited);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (m_tabs->currentWidget() == m_trendChart && m_trendStale) {
            RefreshTrend();
        }
    });

    BuildMenus();
    resize(1100, 700);
    RestoreLayout();
}

// Also when the frame takes the window with it, which sends no close event.
CSessionsWindow::~CSessionsWindow() {
    SaveLayout();
    // First: its last task may still hand results to the models below.
    delete m_reader;
    m_reader = nullptr;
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
        &CSessionsWindow::ExportSubjectCsvWithDialog);
    add(file, QStringLiteral("&PDF report…"), QKeySequence(Qt::CTRL | Qt::Key_P),
        &CSessionsWindow::SaveReportWithDialog);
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
}

bool CSessionsWindow::OpenJournal(const std::string& path) {
    delete m_reader;
    m_reader = nullptr;
    m_journal.Close();
    m_shown.Clear();
    m_path = path;
    m_journalError.clear();
    m_readOnlyReason.clear();
    const QString title = QStringLiteral("Veltro sessions — %1").arg(QString::fromStdString(path));
    setWindowTitle(title);
    // A journal we may not write can still be read, with its details as they are. Said at
    // once rather than in the first page's place; opening reads no rows.
    if (!m_journal.Open(path)) {
        const std::string notWritable = m_journal.LastError();
        CJournal reader;
        if (!reader.Open(path, CJournal::Mode::ReadOnly)) {
            m_journalError = reader.LastError();
            Report(QStringLiteral("The journal %1 cannot be opened: %2")
                       .arg(QString::fromStdString(path), QString::fromStdString(m_journalError)),
                   true);
            m_listModel.SetReader(nullptr);
            m_files.SetReader(nullptr);
            return false;
        }
        m_readOnlyReason = reader.ReadOnlyReason().empty() ? notWritable : reader.ReadOnlyReason();
        setWindowTitle(title + QStringLiteral(" (read-only)"));
        Report(QStringLiteral("Read-only: %1.").arg(QString::fromStdString(m_readOnlyReason)),
               true);
    }
    m_reader = new CJournalReader(path, this);
    connect(m_reader, &CJournalReader::Idle, this, &CSessionsWindow::Idle);
    m_files.SetReader(m_reader);
    m_listModel.SetReader(m_reader);
    return true;
}

bool CSessionsWindow::IsBusy() const {
    return m_reader != nullptr && m_reader->Busy();
}

void CSessionsWindow::Reload() {
    m_selectOnRead = m_shown.Id();
    m_listModel.Reload();
}

void CSessionsWindow::OnListRead() {
    if (m_listModel.rowCount() <= CSessionListModel::kPageSize) {
        m_sessionList->resizeColumnsToContents();
    }
    if (m_selectOnRead && m_listModel.RowOf(*m_selectOnRead)) {
        SelectInList(*m_selectOnRead);
        m_selectOnRead.reset();
        return;
    }
    if (!m_shown.HasSession() && !m_shown.Expecting() && m_listModel.rowCount() > 0 &&
        !m_sessionList->currentIndex().isValid()) {
        m_sessionList->setCurrentIndex(m_listModel.index(0, 0));
    }
}

void CSessionsWindow::ShowSession(std::int64_t sessionId) {
    if (m_reader == nullptr) {
        return;
    }
    m_shown.Expect(sessionId);
    m_reader->Read<std::optional<SessionContent>>(
        [sessionId](CJournal& journal) { return CSessionContentQuery::Read(journal, sessionId); },
        [this, sessionId](std::optional<SessionContent> content) {
            if (!content) {
                Report(
                    QStringLiteral("Session %1 could not be read from the journal.").arg(sessionId),
                    true);
                return;
            }
            if (!m_shown.Show(std::move(*content))) {
                return;  // another session was asked for since
            }
            m_details->setEnabled(m_readOnlyReason.empty());
            m_details->SetDetails(m_shown.Session()->details);
            m_trendStale = true;
            Redraw();
            SelectInList(sessionId);
            Q_EMIT SessionShown(sessionId);
        });
}

void CSessionsWindow::SelectInList(std::int64_t sessionId) {
    // The list follows, without coming back here.
    const std::optional<int> row = m_listModel.RowOf(sessionId);
    if (!row || m_sessionList->currentIndex().row() == *row) {
        return;
    }
    m_followingSession = true;
    m_sessionList->selectionModel()->setCurrentIndex(
        m_listModel.index(*row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_followingSession = false;
}

void CSessionsWindow::ShownChanged() {
    if (m_redrawThrottle.Due(this, 16)) {
        Redraw();
    }
}

void CSessionsWindow::timerEvent(QTimerEvent* event) {
    if (m_redrawThrottle.Fired(event)) {
        Redraw();
        return;
    }
    QMainWindow::timerEvent(event);
}

void CSessionsWindow::Redraw() {
    const SessionRow* session = m_shown.Session();
    if (session == nullptr) {
        m_recordModel.SetFigures(nullptr);
        return;
    }
    const SessionFigures& figures = m_shown.Figures();
    m_recordModel.SetFigures(&figures);
    m_recordTable->resizeColumnsToContents();

    const QDateTime started = LocalTimeOf(session->startedAt);
    m_sessionTitle->setText(
        QStringLiteral("<b>Session %1</b>%6, %2, %3 — %4 trials, %5")
            .arg(session->id)
            .arg(started.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                 QString::fromStdString(session->comName).toHtmlEscaped(),
                 QString::number(std::count_if(figures.rows.begin(), figures.rows.end(),
                                               [](const AnalysedRow& r) {
                                                   return r.record.kind == TrialRecord::Kind::Trial;
                                               })),
                 session->ended
                     ? QString::fromStdString(std::string(SessionEndText(*session->ended)))
                     : QStringLiteral("running"),
                 session->simulated ? QStringLiteral(" (simulated device)") : QString()));
    m_figuresView->setHtml(FiguresHtml(figures));

    QChart* old = m_trialChart->chart();
    m_trialChart->setChart(CreateTrialChart(PlotTrials(figures), figures.unit));
    delete old;

    if (m_tabs->currentWidget() == m_trendChart) {
        RefreshTrend();
    } else {
        m_trendStale = true;
    }
}

void CSessionsWindow::RefreshTrend() {
    m_trendStale = false;
    const SessionRow* session = m_shown.Session();
    const std::string subject = session != nullptr ? session->details.subjectId : std::string();
    const ForceUnit unit = m_shown.Figures().unit;
    const int generation = ++m_trendGeneration;
    const auto draw = [this, subject, unit](const TrendPlot& plot) {
        QChart* old = m_trendChart->chart();
        m_trendChart->setChart(
            CreateSubjectTrendChart(QString::fromStdString(subject), plot, unit));
        delete old;
        Q_EMIT TrendDrawn();
    };
    if (subject.empty() || m_reader == nullptr) {
        draw(TrendPlot{});
        return;
    }
    m_reader->Read<std::optional<std::vector<TrendSession>>>(
        [subject, unit](CJournal& journal) {
            return CSubjectTrendQuery::Read(journal, subject, unit);
        },
        [this, generation, draw](std::optional<std::vector<TrendSession>> sessions) {
            if (generation != m_trendGeneration) {
                return;
            }
            if (!sessions) {
                Report(QStringLiteral("The subject's sessions could not be read from the journal."),
                       true);
                return;
            }
            draw(PlotTrend(*sessions));
        });
}

void CSessionsWindow::ApplyFilter() {
    SessionListQuery query = m_listModel.Query();
    query.subjectContains = m_subjectFilter->text().trimmed().toStdString();
    // Whole local days, as the journal's UTC times.
    const auto utc = [](const QDate& day) {
        return QDateTime(day, QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs).toStdString();
    };
    const QDate from = m_fromDate->Bound();
    const QDate to = m_toDate->Bound();
    query.fromUtc = from.isValid() ? utc(from) : std::string();
    query.toUtc = to.isValid() ? utc(to.addDays(1)) : std::string();
    if (query == m_listModel.Query()) {
        return;
    }
    m_selectOnRead = m_shown.Id();
    m_listModel.SetQuery(query);
}

void CSessionsWindow::OnListSelectionChanged() {
    const QModelIndex index = m_sessionList->currentIndex();
    if (m_followingSession || !index.isValid()) {
        return;
    }
    const qint64 id = index.data(CSessionListModel::kIdRole).toLongLong();
    if (m_shown.Id() != id) {
        ShowSession(id);
    }
}

void CSessionsWindow::OnDetailsEdited(const SessionDetails& details) {
    const SessionRow* session = m_shown.Session();
    if (session == nullptr) {
        return;
    }
    if (!m_journal.UpdateSessionDetails(session->id, details)) {
        Report(QStringLiteral("Not saved to the journal: %1")
                   .arg(QString::fromStdString(m_journal.LastError())),
               true);
        return;
    }
    const bool handChanged = details.dominantHand != session->details.dominantHand;
    const bool subjectChanged = details.subjectId != session->details.subjectId;
    m_shown.SetDetails(details);
    m_listModel.UpdateSession(*m_shown.Session());
    statusBar()->showMessage(QStringLiteral("Saved to the journal."), 2000);
    if (handChanged) {
        ShownChanged();
    } else if (subjectChanged) {
        m_trendStale = true;
        if (m_tabs->currentWidget() == m_trendChart) {
            RefreshTrend();
        }
    }
}

void CSessionsWindow::OnRecordJournalled(qint64 sessionId, const RecordRow& record) {
    if (m_reader == nullptr) {
        return;
    }
    if (const std::optional<int> row = m_listModel.RowOf(sessionId)) {
        SessionRow session = *m_listModel.SessionAt(*row);
        (record.kind == RecordKind::Trial ? session.trialCount : session.statisticsCount) += 1;
        m_listModel.UpdateSession(session);
    } else {
        FollowNewSession(sessionId);
    }
    if (m_shown.Add(sessionId, record)) {
        ShownChanged();
    }
}

void CSessionsWindow::OnSessionChanged(qint64 sessionId) {
    if (m_reader == nullptr) {
        return;
    }
    m_reader->Read<std::optional<SessionRow>>(
        [sessionId](CJournal& journal) { return journal.Session(sessionId); },
        [this, sessionId](std::optional<SessionRow> session) {
            if (!session) {
                return;
            }
            if (!m_listModel.UpdateSession(*session)) {
                FollowNewSession(sessionId);
                return;
            }
            if (m_shown.Id() == sessionId) {
                m_shown.Update(*session);
                ShownChanged();
            }
        });
}

void CSessionsWindow::FollowNewSession(std::int64_t sessionId) {
    // Only a session newer than every one read is new; one not read yet is further down.
    std::int64_t newest = 0;
    for (int row = 0; row < m_listModel.rowCount(); ++row) {
        newest = std::max(newest, m_listModel.SessionAt(row)->id);
    }
    if (sessionId <= newest || sessionId == m_followedSession) {
        return;
    }
    m_followedSession = sessionId;
    // Someone reading an older session is left there; someone at the newest is taken along.
    const bool atNewest = !m_shown.HasSession() || *m_shown.Id() >= newest;
    Reload();
    if (atNewest) {
        m_selectOnRead = sessionId;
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
    if (ids.empty() && m_shown.HasSession()) {
        ids.push_back(*m_shown.Id());
    }
    return ids;
}

void CSessionsWindow::ExportCsv(const std::vector<std::int64_t>& sessionIds, const QString& path) {
    if (sessionIds.empty()) {
        OnFileWritten(path, QStringLiteral("No session to export."), 0);
        return;
    }
    m_files.ExportCsv(sessionIds, path);
}

void CSessionsWindow::ExportSubjectCsv(const QString& path) {
    const SessionRow* session = m_shown.Session();
    if (session == nullptr || session->details.subjectId.empty()) {
        OnFileWritten(path, QStringLiteral("This session has no subject; enter one first."), 0);
        return;
    }
    m_files.ExportSubjectCsv(session->details.subjectId, path);
}

void CSessionsWindow::SaveReport(const QString& path) {
    const SessionRow* session = m_shown.Session();
    if (session == nullptr) {
        OnFileWritten(path, QStringLiteral("No session is selected."), 0);
        return;
    }
    m_files.SaveReport(*session, m_shown.Figures(), path);
}

void CSessionsWindow::OnFileWritten(const QString& path, const QString& error, int sessions) {
    if (!error.isEmpty()) {
        Report(error, true);
    } else if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        Report(QStringLiteral("Report saved to %1").arg(path), false);
    } else {
        Report(QStringLiteral("%1 session(s) exported to %2").arg(sessions).arg(path), false);
    }
    Q_EMIT FileWritten(path, error);
}

QString CSessionsWindow::SuggestedName(const QString& extension) const {
    const SessionRow* session = m_shown.Session();
    if (session == nullptr) {
        return QStringLiteral("sessions.") + extension;
    }
    return SuggestedFileName(QString::fromStdString(session->details.subjectId),
                             LocalTimeOf(session->startedAt).date(), session->id, extension);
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
    if (!path.isEmpty()) {
        ExportCsv(ids, path);
    }
}

void CSessionsWindow::ExportCurrentCsv() {
    ExportWithDialog(
        m_shown.HasSession() ? std::vector{*m_shown.Id()} : std::vector<std::int64_t>{},
        SuggestedName(QStringLiteral("csv")));
}

void CSessionsWindow::ExportSelectedCsv() {
    ExportWithDialog(SelectedSessionIds(), SuggestedName(QStringLiteral("csv")));
}

void CSessionsWindow::ExportSubjectCsvWithDialog() {
    const SessionRow* session = m_shown.Session();
    const QString subject =
        session != nullptr ? QString::fromStdString(session->details.subjectId) : QString();
    if (subject.isEmpty()) {
        Report(QStringLiteral("This session has no subject; enter one first."), true);
        return;
    }
    const QString path =
        AskSavePath(QStringLiteral("Export as CSV"),
                    SuggestedFileName(subject + QStringLiteral(" all sessions"),
                                      QDate::currentDate(), 0, QStringLiteral("csv")),
                    QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty()) {
        ExportSubjectCsv(path);
    }
}

void CSessionsWindow::SaveReportWithDialog() {
    if (!m_shown.HasSession()) {
        Report(QStringLiteral("No session is selected."), true);
        return;
    }
    const QString path =
        AskSavePath(QStringLiteral("Save PDF report"), SuggestedName(QStringLiteral("pdf")),
                    QStringLiteral("PDF files (*.pdf)"));
    if (!path.isEmpty()) {
        SaveReport(path);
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
    SaveLayout();
    QMainWindow::closeEvent(event);
}

}  // namespace veltro
