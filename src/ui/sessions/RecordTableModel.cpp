#include "ui/sessions/RecordTableModel.h"

#include <QBrush>
#include <QColor>
#include <QStringList>

#include "journal/SessionExport.h"

namespace veltro {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString TwoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

}  // namespace

void CRecordTableModel::SetFigures(const SessionFigures* figures) {
    beginResetModel();
    m_figures = figures;
    endResetModel();
}

int CRecordTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || m_figures == nullptr ? 0 : static_cast<int>(m_figures->rows.size());
}

int CRecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString CRecordTableModel::Text(const AnalysedRow& row, Column column) const {
    const TrialRecord& r = row.record;
    const bool trial = r.kind == TrialRecord::Kind::Trial;
    switch (column) {
        case Trial:
            return trial ? QString::number(r.trialNumber) : QStringLiteral("statistics");
        case DeviceDate:
            // As the device sent it, impossible or not.
            return trial ? QStringLiteral("%1-%2-%3")
                               .arg(r.deviceTime.year, 4, 10, QLatin1Char('0'))
                               .arg(TwoDigits(r.deviceTime.month), TwoDigits(r.deviceTime.day))
                         : QString();
        case DeviceTime:
            return trial ? TwoDigits(r.deviceTime.hour) + QLatin1Char(':') +
                               TwoDigits(r.deviceTime.minute)
                         : QString();
        case Hand:
            return trial ? QString::fromLatin1(HandName(r.hand)) : QString();
        case Force:
            return trial ? Q(TenthsText(r.forceTenths)) : QString();
        case Unit:
            return QString::fromLatin1(UnitName(trial ? r.unit : row.statisticsUnit));
        case Av:
            return trial ? QString() : Q(TenthsText(r.averageTenths));
        case Sd:
            return trial ? QString() : Q(TenthsText(r.deviationTenths));
        case Cv:
            return trial ? QString() : Q(TenthsText(r.variationTenths)) + QStringLiteral(" %");
        case Notes: {
            QStringList notes;
            if (!r.acknowledged) {
                notes << QStringLiteral("not acknowledged");
            }
            for (const std::string& flag : row.flags) {
                notes << Q(flag);
            }
            return notes.join(QStringLiteral("; "));
        }
        case ColumnCount:
            break;
    }
    return {};
}

QVariant CRecordTableModel::data(const QModelIndex& index, int role) const {
    if (m_figures == nullptr || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= m_figures->rows.size()) {
        return {};
    }
    const AnalysedRow& row = m_figures->rows[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<Column>(index.column());
    const bool trial = row.record.kind == TrialRecord::Kind::Trial;
    switch (role) {
        case Qt::DisplayRole:
            return Text(row, column);
        case Qt::ToolTipRole:
            return column == Notes ? Text(row, column) : QVariant();
        case kSortRole:
            switch (column) {
                case Trial:
                    // Journal order: statistics stay after the trials they close.
                    return index.row();
                case Force:
                    return trial ? row.comparableForce : -1.0;
                case Av:
                    return row.record.averageTenths;
                case Sd:
                    return row.record.deviationTenths;
                case Cv:
                    return row.record.variationTenths;
                default:
                    return Text(row, column);
            }
        case Qt::TextAlignmentRole:
            return column == Force || column == Av || column == Sd || column == Cv
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant();
        case Qt::BackgroundRole:
            if (!row.flags.empty() && (column == Notes || !row.impossibleTime.empty())) {
                return QBrush(QColor(255, 236, 200));
            }
            return trial ? QVariant() : QBrush(QColor(232, 236, 244));
        default:
            return {};
    }
}

QVariant CRecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    static const char* const kTitles[] = {"Trial", "Device date", "Device time", "Hand", "Force",
                                          "Unit",  "AV",          "SD",          "CV",   "Notes"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kTitles[section])
                                                 : QVariant();
}

}  // namespace veltro
