#include "ui/sessions/SessionListModel.h"

#include <QFont>

namespace veltro {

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

void CSessionListModel::SetSessions(std::vector<SessionRow> sessions) {
    beginResetModel();
    m_sessions = std::move(sessions);
    endResetModel();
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
    if (role == kSortRole) {
        switch (column) {
            case Started:
                return QString::fromStdString(s->startedAt);
            case Trials:
                return QVariant::fromValue<qint64>(s->trialCount);
            default:
                return data(index, Qt::DisplayRole).toString().toLower();
        }
    }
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

void CSessionFilterProxy::SetSubjectFilter(const QString& text) {
    m_subject = text.trimmed();
    invalidateFilter();
}

void CSessionFilterProxy::SetDateRange(QDate from, QDate to) {
    m_from = from;
    m_to = to;
    invalidateFilter();
}

bool CSessionFilterProxy::filterAcceptsRow(int sourceRow,
                                           const QModelIndex& /*sourceParent*/) const {
    const auto* model = qobject_cast<const CSessionListModel*>(sourceModel());
    const SessionRow* s = model != nullptr ? model->SessionAt(sourceRow) : nullptr;
    if (s == nullptr) {
        return false;
    }
    if (!m_subject.isEmpty() &&
        !QString::fromStdString(s->details.subjectId).contains(m_subject, Qt::CaseInsensitive)) {
        return false;
    }
    const QDate started = LocalTimeOf(s->startedAt).date();
    if (m_from.isValid() && started < m_from) {
        return false;
    }
    if (m_to.isValid() && started > m_to) {
        return false;
    }
    return true;
}

}  // namespace veltro
