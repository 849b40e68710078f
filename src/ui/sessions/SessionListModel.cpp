#include "ui/sessions/SessionListModel.h"

#include <QFont>

#include "journal/Journal.h"
#include "ui/sessions/JournalReader.h"

namespace veltro {

namespace {

SessionSort SortOfColumn(int column) {
    switch (column) {
        case CSessionListModel::Port:
            return SessionSort::Port;
        case CSessionListModel::Subject:
            return SessionSort::Subject;
        case CSessionListModel::Trials:
            return SessionSort::Trials;
        case CSessionListModel::Ended:
            return SessionSort::Ended;
        default:
            return SessionSort::Started;
    }
}

}  // namespace

QDateTime LocalTimeOf(const std::string& utcIso) {
    if (utcIso.empty()) {
        return {};
    }
    QDateTime t = QDateTime::fromString(QString::fromStdString(utcIso), Qt::ISODateWithMs);
    if (!t.isValid()) {
        t = QDateTime::fromString(QString::fromStdString(utcIso), Qt::ISODate);
    }
    return t.toLocalTime();
}

void CSessionListModel::SetReader(CJournalReader* reader) {
    m_reader = reader;
    SetQuery(m_query);
}

void CSessionListModel::SetQuery(const SessionListQuery& query) {
    beginResetModel();
    m_query = query;
    m_pager = std::make_shared<CSessionListQuery>(query);
    m_sessions.clear();
    ++m_generation;
    m_loading = false;
    m_atEnd = m_reader == nullptr;
    endResetModel();
    RequestPage();
}

void CSessionListModel::RequestPage() {
    if (m_reader == nullptr || m_loading || m_atEnd) {
        return;
    }
    m_loading = true;
    std::optional<SessionRow> after;
    if (!m_sessions.empty()) {
        after = m_sessions.back();
    }
    const int generation = m_generation;
    m_reader->Read<Page>(
        [pager = m_pager, after](CJournal& journal) {
            Page page;
            page.ok = pager->ReadPage(journal, after ? &*after : nullptr, kPageSize, page.rows);
            if (!page.ok) {
                page.error = journal.IsOpen() ? journal.LastError()
                                              : "cannot open the journal: " + journal.LastError();
            }
            return page;
        },
        [this, generation](Page page) { OnPage(generation, std::move(page)); });
}

void CSessionListModel::OnPage(int generation, Page page) {
    if (generation != m_generation) {
        return;  // read for a list since replaced
    }
    m_loading = false;
    if (!page.ok) {
        m_atEnd = true;
        Q_EMIT ReadFailed(QString::fromStdString(page.error));
        Q_EMIT PageRead();
        return;
    }
    m_atEnd = static_cast<int>(page.rows.size()) < kPageSize;
    if (!page.rows.empty()) {
        const int first = static_cast<int>(m_sessions.size());
        beginInsertRows({}, first, first + static_cast<int>(page.rows.size()) - 1);
        m_sessions.insert(m_sessions.end(), std::make_move_iterator(page.rows.begin()),
                          std::make_move_iterator(page.rows.end()));
        endInsertRows();
    }
    Q_EMIT PageRead();
}

bool CSessionListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !m_atEnd && !m_loading;
}

void CSessionListModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid()) {
        RequestPage();
    }
}

void CSessionListModel::sort(int column, Qt::SortOrder order) {
    SessionListQuery query = m_query;
    query.sort = SortOfColumn(column);
    query.descending = order == Qt::DescendingOrder;
    if (!(query == m_query) || m_pager == nullptr) {
        SetQuery(query);
    }
}

bool CSessionListModel::UpdateSession(const SessionRow& session) {
    const std::optional<int> row = RowOf(session.id);
    if (!row) {
        return false;
    }
    m_sessions[static_cast<std::size_t>(*row)] = session;
    Q_EMIT dataChanged(index(*row, 0), index(*row, ColumnCount - 1));
    return true;
}

const SessionRow* CSessionListModel::SessionAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_sessions.size()) {
        return nullptr;
    }
    return &m_sessions[static_cast<std::size_t>(row)];
}

std::optional<int> CSessionListModel::RowOf(std::int64_t sessionId) const {
    for (std::size_t i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions[i].id == sessionId) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

int CSessionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_sessions.size());
}

int CSessionListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CSessionListModel::data(const QModelIndex& index, int role) const {
    const SessionRow* s = SessionAt(index.row());
    if (s == nullptr) {
        return {};
    }
    if (role == kIdRole) {
        return QVariant::fromValue<qint64>(s->id);
    }
    const auto column = static_cast<Column>(index.column());
    if (role == Qt::ToolTipRole && column == Port) {
        QString tip = QStringLiteral("Session %1 on %2")
                          .arg(s->id)
                          .arg(QString::fromStdString(s->devicePath));
        if (!s->deviceById.empty()) {
            tip += QLatin1Char('\n') + QString::fromStdString(s->deviceById);
        }
        if (s->simulated) {
            tip += QStringLiteral(
                "\nRecorded from a simulated device: not part of the subject's history or of "
                "the subject's exports.");
        }
        return tip;
    }
    if (role == Qt::FontRole && s->simulated) {
        QFont italic;
        italic.setItalic(true);
        return italic;
    }
    if (role == Qt::TextAlignmentRole && column == Trials) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (column) {
        case Started:
            return LocalTimeOf(s->startedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        case Port: {
            QString port = QString::fromStdString(s->comName);
            if (!s->devicePath.empty()) {
                port += QStringLiteral("  ") + QString::fromStdString(s->devicePath);
            }
            return s->simulated ? port + QStringLiteral("  (simulated)") : port;
        }
        case Subject:
            return QString::fromStdString(s->details.subjectId);
        case Trials:
            return QVariant::fromValue<qint64>(s->trialCount);
        case Ended:
            return s->ended ? QString::fromStdString(std::string(SessionEndText(*s->ended)))
                            : QStringLiteral("running");
        case ColumnCount:
            break;
    }
    return {};
}

QVariant CSessionListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    static const char* const kTitles[] = {"Started", "Port and device", "Subject", "Trials",
                                          "Ended"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kTitles[section])
                                                 : QVariant();
}

}  // namespace veltro
