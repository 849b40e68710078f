#pragma once
// One session's records: trial, device date and time, hand, force and unit; statistics rows
// marked as such, with the device's AV, SD and CV; and what we found wrong with each row.

#include <QAbstractTableModel>

#include "analysis/SessionFigures.h"

namespace veltro {

class CRecordTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Trial,
        DeviceDate,
        DeviceTime,
        Hand,
        Force,
        Unit,
        Av,
        Sd,
        Cv,
        Notes,
        ColumnCount
    };
    static constexpr int kSortRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void SetFigures(const SessionFigures* figures);  // nullptr: empty

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString Text(const AnalysedRow& row, Column column) const;

    const SessionFigures* m_figures = nullptr;
};

}  // namespace veltro
