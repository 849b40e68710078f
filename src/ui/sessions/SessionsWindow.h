#pragma once
// The sessions window: the journal's sessions, filtered and sorted; one session's records,
// editable details, computed figures, verdict and chart; a subject's figures over time; the
// history of edits; the subjects; CSV and PDF. It reads and writes the journal through a
// connection of its own.

#include <QMainWindow>
#include <QSortFilterProxyModel>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/SessionAssessment.h"
#include "analysis/SessionFigures.h"
#include "analysis/SubjectProgress.h"
#include "journal/Journal.h"
#include "ui/sessions/ClinicSettings.h"
#include "ui/sessions/FilterDateEdit.h"
#include "ui/sessions/RecordTableModel.h"
#include "ui/sessions/SessionListModel.h"

class QChartView;
class QLabel;
class QLineEdit;
class QSplitter;
class QTabWidget;
class QTableView;
class QTextBrowser;

namespace veltro {

class CSessionDetailsEditor;
class CSubjectsView;

class CSessionsWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit CSessionsWindow(QWidget* parent = nullptr);
    ~CSessionsWindow() override;

    // false: the window says why and stays empty.
    // A journal that cannot be written is shown read-only, saying once why.
    bool OpenJournal(const std::string& path);
    const std::string& JournalError() const { return m_journalError; }
    // Why the journal is shown read-only; empty when it can be written.
    const std::string& ReadOnlyReason() const { return m_readOnlyReason; }

    // Reads the session list again, keeping the session shown.
    void Reload();
    // false when the journal has no such session.
    bool ShowSession(std::int64_t sessionId);
    std::optional<std::int64_t> CurrentSessionId() const;
    const SessionFigures& Figures() const { return m_figures; }
    const SessionAssessment& Assessment() const { return m_assessment; }
    // The clinic's protocol and cut-offs, as the settings file keeps them.
    void SetClinicChoices(const ClinicChoices& choices);
    const ClinicChoices& Clinic() const { return m_clinic; }
    // A normative table from a CSV file into the journal; false with the problems in error.
    bool ImportNorms(const QString& path, QString& error);
    // Sessions selected in the list, in list order.
    std::vector<std::int64_t> SelectedSessionIds() const;
    std::vector<std::int64_t> SubjectSessionIds();

    // The file operations behind the menu, without asking for a name.
    bool ExportCsv(const std::vector<std::int64_t>& sessionIds, const QString& path,
                   QString& error);
    bool SaveReport(const QString& path, QString& error);
    // The name offered for the current session's files.
    QString SuggestedName(const QString& extension) const;

    QTableView* SessionList() const { return m_sessionList; }
    QTableView* RecordTable() const { return m_recordTable; }
    CSessionDetailsEditor* DetailsEditor() const { return m_details; }
    QLineEdit* SubjectFilter() const { return m_subjectFilter; }
    QDateEdit* FromDate() const { return m_fromDate; }
    QDateEdit* ToDate() const { return m_toDate; }
    QTabWidget* Tabs() const { return m_tabs; }
    QChartView* TrialChartView() const { return m_trialChart; }
    QChartView* TrendChartView() const { return m_trendChart; }
    QTextBrowser* FiguresView() const { return m_figuresView; }
    QTextBrowser* HistoryView() const { return m_historyView; }
    CSubjectsView* SubjectsView() const { return m_subjectsView; }
    CJournal& Journal() { return m_journal; }

public Q_SLOTS:
    // A record was committed to the journal (GUI thread): the list and, when it is the
    // session shown, its table, figures and chart follow at once.
    void OnRecordJournalled(qint64 sessionId, const veltro::RecordRow& record);
    // A session began or ended.
    void OnSessionChanged(qint64 sessionId);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void ApplyFilter();
    void OnListSelectionChanged();
    void OnDetailsEdited(const SessionDetails& details);
    // A session begun since the list was read, most likely the one being recorded.
    void FollowNewSession(std::int64_t sessionId);
    void Recompute();
    void RefreshTrend();
    void RefreshHistory();
    // The subject and its other sessions, read again when the session or its subject changes.
    void LoadSubject();
    void ImportNormsWithDialog();
    void SaveLayout() const;
    void RestoreLayout();
    QString AskSavePath(const QString& title, const QString& suggested, const QString& filter);
    void ExportCurrentCsv();
    void ExportSelectedCsv();
    void ExportSubjectCsv();
    void ExportWithDialog(const std::vector<std::int64_t>& ids, const QString& suggested);
    void SaveReportWithDialog();
    void Report(const QString& message, bool failure);

    CJournal m_journal;
    std::string m_journalError;
    std::string m_readOnlyReason;

    CSessionListModel m_listModel;
    CSessionFilterProxy m_listProxy;
    CRecordTableModel m_recordModel;
    QSortFilterProxyModel m_recordProxy;

    std::optional<SessionRow> m_current;
    std::vector<RecordRow> m_currentRecords;
    std::vector<TrialRecord> m_earlierUnacknowledged;
    ClinicChoices m_clinic;
    std::optional<SubjectRow> m_subject;
    std::optional<NormTable> m_norms;
    std::vector<ProgressPoint> m_progress;  // the subject's sessions, under the session's protocol
    SessionFigures m_figures;
    SessionAssessment m_assessment;
    bool m_trendStale = true;
    bool m_followingSession = false;  // the list is being moved to the session shown

    QSplitter* m_mainSplitter = nullptr;
    QSplitter* m_sessionSplitter = nullptr;
    QLineEdit* m_subjectFilter = nullptr;
    CFilterDateEdit* m_fromDate = nullptr;
    CFilterDateEdit* m_toDate = nullptr;
    QTableView* m_sessionList = nullptr;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_sessionTitle = nullptr;
    CSessionDetailsEditor* m_details = nullptr;
    QTableView* m_recordTable = nullptr;
    QTextBrowser* m_figuresView = nullptr;
    QChartView* m_trialChart = nullptr;
    QChartView* m_trendChart = nullptr;
    QTextBrowser* m_historyView = nullptr;
    CSubjectsView* m_subjectsView = nullptr;
};

}  // namespace veltro
