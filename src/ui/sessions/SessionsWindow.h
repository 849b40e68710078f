#pragma once
// The sessions window: the journal's sessions, filtered and sorted; one session's records,
// editable details, computed figures and chart; a subject's means over time; CSV and PDF.
// Everything it reads or writes to a file is done off the GUI thread by a reader with its own
// read-only connection (the GUI thread acknowledges records); only edits are written from here.

#include <QMainWindow>
#include <QSortFilterProxyModel>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/SessionFigures.h"
#include "app/FrameThrottle.h"
#include "browse/ShownSession.h"
#include "journal/Journal.h"
#include "ui/sessions/FilterDateEdit.h"
#include "ui/sessions/RecordTableModel.h"
#include "ui/sessions/SessionFiles.h"
#include "ui/sessions/SessionListModel.h"

class QChartView;
class QLabel;
class QLineEdit;
class QSplitter;
class QTabWidget;
class QTableView;
class QTextBrowser;

namespace veltro {

class CJournalReader;
class CSessionDetailsEditor;

class CSessionsWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit CSessionsWindow(QWidget* parent = nullptr);
    ~CSessionsWindow() override;

    // false: the window says why and stays empty. The list is read afterwards.
    // A journal that cannot be written is shown read-only, saying once why.
    bool OpenJournal(const std::string& path);
    const std::string& JournalError() const { return m_journalError; }
    // Why the journal is shown read-only; empty when it can be written.
    const std::string& ReadOnlyReason() const { return m_readOnlyReason; }

    // Reads the session list again from its start, keeping the session shown.
    void Reload();
    // Reads the session and shows it: SessionShown once it is, a message if it is not there.
    void ShowSession(std::int64_t sessionId);
    std::optional<std::int64_t> CurrentSessionId() const { return m_shown.Id(); }
    const SessionFigures& Figures() { return m_shown.Figures(); }
    // Sessions selected in the list, in list order; the one shown when none is.
    std::vector<std::int64_t> SelectedSessionIds() const;

    // The file operations behind the menu, without asking for a name: FileWritten once done.
    void ExportCsv(const std::vector<std::int64_t>& sessionIds, const QString& path);
    // Every session of the shown session's subject.
    void ExportSubjectCsv(const QString& path);
    void SaveReport(const QString& path);
    // The name offered for the current session's files.
    QString SuggestedName(const QString& extension) const;

    // Something is being read from the journal or written to a file.
    bool IsBusy() const;

    QTableView* SessionList() const { return m_sessionList; }
    QTableView* RecordTable() const { return m_recordTable; }
    CSessionDetailsEditor* DetailsEditor() const { return m_details; }
    QLineEdit* SubjectFilter() const { return m_subjectFilter; }
    CFilterDateEdit* FromDate() const { return m_fromDate; }
    CFilterDateEdit* ToDate() const { return m_toDate; }
    QTabWidget* Tabs() const { return m_tabs; }
    QChartView* TrialChartView() const { return m_trialChart; }
    QChartView* TrendChartView() const { return m_trendChart; }
    QTextBrowser* FiguresView() const { return m_figuresView; }

public Q_SLOTS:
    // A record was committed to the journal (GUI thread): the list and, when it is the
    // session shown, its table, figures and chart follow.
    void OnRecordJournalled(qint64 sessionId, const veltro::RecordRow& record);
    // A session began or ended.
    void OnSessionChanged(qint64 sessionId);

Q_SIGNALS:
    void SessionShown(qint64 sessionId);
    void TrendDrawn();
    // error is empty when the file was written.
    void FileWritten(const QString& path, const QString& error);
    // Nothing is being read or written any more.
    void Idle();

protected:
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void BuildMenus();
    void ApplyFilter();
    void OnListSelectionChanged();
    void OnListRead();
    void OnDetailsEdited(const SessionDetails& details);
    void OnFileWritten(const QString& path, const QString& error, int sessions);
    // A session begun since the list was read, most likely the one being recorded.
    void FollowNewSession(std::int64_t sessionId);
    void SelectInList(std::int64_t sessionId);
    // The session shown changed: at once, or once per display frame in a burst of records.
    void ShownChanged();
    void Redraw();
    void RefreshTrend();
    void SaveLayout() const;
    void RestoreLayout();
    QString AskSavePath(const QString& title, const QString& suggested, const QString& filter);
    void ExportCurrentCsv();
    void ExportSelectedCsv();
    void ExportSubjectCsvWithDialog();
    void ExportWithDialog(const std::vector<std::int64_t>& ids, const QString& suggested);
    void SaveReportWithDialog();
    void Report(const QString& message, bool failure);

    std::string m_path;
    std::string m_journalError;
    std::string m_readOnlyReason;
    // Edits only; the reader does the rest.
    CJournal m_journal;
    CJournalReader* m_reader = nullptr;
    CSessionFiles m_files;

    CSessionListModel m_listModel;
    CRecordTableModel m_recordModel;
    QSortFilterProxyModel m_recordProxy;

    CShownSession m_shown;
    bool m_trendStale = true;
    int m_trendGeneration = 0;
    bool m_followingSession = false;             // the list is being moved to the session shown
    std::optional<std::int64_t> m_selectOnRead;  // to select once the list has it
    std::int64_t m_followedSession = 0;          // the new session last followed
    CFrameThrottle m_redrawThrottle;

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
};

}  // namespace veltro
