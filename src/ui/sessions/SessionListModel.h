#pragma once
// The journal's sessions as a table: started, port and device, subject, trials, how it ended.
// Sessions of a simulated device say so beside their port, in italics.

#include <QAbstractTableModel>
#include <QDateTime>
#include <QSortFilterProxyModel>
#include <optional>
#include <vector>

#include "journal/JournalTypes.h"

namespace veltro {

// UTC ISO 8601 text from the journal, in local time for display; invalid for empty text.
QDateTime LocalTimeOf(const std::string& utcIso);

class CSessionListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Started, Port, Subject, Trials, Ended, ColumnCount };
    static constexpr int kSortRole = Qt::UserRole + 1;
    static constexpr int kIdRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;

    void SetSessions(std::vector<SessionRow> sessions);
    // Replaces the row of this session; false when it is not listed.
    bool UpdateSession(const SessionRow& session);
    const SessionRow* SessionAt(int row) const;
    std::optional<int> RowOf(std::int64_t sessionId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<SessionRow> m_sessions;
};

// Subject contains the text (any case); started on or between the dates (local), when set.
class CSessionFilterProxy final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetSubjectFilter(const QString& text);
    // A null date leaves that end open.
    void SetDateRange(QDate from, QDate to);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_subject;
    QDate m_from;
    QDate m_to;
};

}  // namespace veltro
