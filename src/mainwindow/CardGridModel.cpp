#include "mainwindow/CardGridModel.h"

#include "fieldreports/NolvarisReportWorkingDraft.h"

CardGridModel::CardGridModel(QObject *parent) : QAbstractListModel(parent) {}

void CardGridModel::setCells(const QVector<NolvarisReceivedFieldReport> &reports, const QVector<VeskItem> &items)
{
    beginResetModel();
    m_reports = reports;
    m_items = items;
    endResetModel();
}

int CardGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_reports.size() + m_items.size());
}

QVariant CardGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return isFieldReport(row) ? NolvarisReportWorkingDraft::titleFor(fieldReport(row)) : item(row).displayTitle();
    case Qt::AccessibleDescriptionRole:
        if (m_syncPending && !isFieldReport(row) && m_syncPending->contains(item(row).id))
            return QStringLiteral("Syncing from iPhone");
        return {};
    case idRole:
        return isFieldReport(row) ? fieldReport(row).id : item(row).id;
    case isFieldReportRole:
        return isFieldReport(row);
    default:
        return {};
    }
}

int CardGridModel::rowOf(const QUuid &itemID) const
{
    for (qsizetype index = 0; index < m_items.size(); ++index)
        if (m_items.at(index).id == itemID)
            return int(index + m_reports.size());
    return -1;
}
