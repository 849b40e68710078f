#pragma once
// The journal's sessions as a table: started, port and device, subject, trials, how it ended.
// Sessions of a simulated device say so beside their port, in italics.
// Filtered and sorted in SQL and read a page at a time as rows scroll into view, off the GUI
// thread: a list of years of sessions holds and costs what the rows seen so far do.

#include <QAbstractTableModel>
#include <QDateTime>
#include <memory>
#include <optional>
#include <vector>

#include "browse/SessionListQuery.h"
#include "journal/JournalTypes.h"

namespace veltro {

class CJournalReader;

// UTC ISO 8601 text from the journal, in local time for display; invalid for empty text.
QDateTime LocalTimeOf(const std::string& utcIso);

class CSessionListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Started, Port, Subject, Trials, Ended, ColumnCount };
    static constexpr int kIdRole = Qt::UserRole + 2;
    static constexpr int kPageSize = 200;

    using QAbstractTableModel::QAbstractTableModel;

    // Where the rows come from; nullptr leaves the list empty.
    void SetReader(CJournalReader* reader);
    // Reads the list afresh from its first row.
    void SetQuery(const SessionListQuery& query);
    const SessionListQuery& Query() const { return m_query; }
    void Reload() { SetQuery(m_query); }
    // A page is being read.
    bool Loading() const { return m_loading; }

    // Replaces the row of this session; false when it is not among the rows read.
    bool UpdateSession(const SessionRow& session);
    const SessionRow* SessionAt(int row) const;
    std::optional<int> RowOf(std::int64_t sessionId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order) override;

Q_SIGNALS:
    // Rows were read (none, at the end of the list).
    void PageRead();
    void ReadFailed(const QString& why);

private:
    struct Page {
        bool ok = false;
        std::vector<SessionRow> rows;
        std::string error;
    };
    void RequestPage();
    void OnPage(int generation, Page page);

    CJournalReader* m_reader = nullptr;
    SessionListQuery m_query;
    // Read on the reader's thread only; a new one for each query.
    std::shared_ptr<CSessionListQuery> m_pager;
    std::vector<SessionRow> m_sessions;
    int m_generation = 0;
    bool m_loading = false;
    bool m_atEnd = true;
};

}  // namespace veltro
