/*
 * Serves the card grid one flat list of rows, field reports first and memories after them. The
 * memories come either from a held list or straight from the store, and whichever setter ran last
 * decides which. Row lookups then go through item(), which hides that difference from data() and
 * rowOf().
 */
#include "mainwindow/CardGridModel.h"

#include "fieldreports/NolvarisReportWorkingDraft.h"
#include "store/VeskStore.h"
#include "store/SearchStages.h"

CardGridModel::CardGridModel(QObject *parent) : QAbstractListModel(parent) {}

void CardGridModel::setCells(const QVector<NolvarisReceivedFieldReport> &reports, const QVector<VeskItem> &items)
{
    beginResetModel();
    m_reports = reports;
    m_items = items;
    // A null store is what makes item() read m_items.
    m_store = nullptr;
    m_listedRows.reset();
    m_memoryCount = items.size();
    endResetModel();
}

void CardGridModel::setListedCells(const QVector<NolvarisReceivedFieldReport> &reports, const VeskStore &store,
                                   qsizetype count, std::optional<std::vector<qsizetype>> rows)
{
    beginResetModel();
    m_reports = reports;
    m_items = {};
    m_store = &store;
    m_listedRows = std::move(rows);
    // The count and rows are fixed here while the store is read live, so a change to its filtered
    // list needs another call.
    m_memoryCount = count;
    endResetModel();
}

const VeskItem &CardGridModel::item(int row) const
{
    // Valid only for memory rows: with 2 reports, row 5 gives 3, and listed rows {4, 7, 9, 12}
    // then pick the store's row 12.
    const qsizetype at = row - m_reports.size();
    if (!m_store)
        return m_items.at(at);
    return m_store->search().filteredItem(m_listedRows ? (*m_listedRows)[size_t(at)] : at);
}

int CardGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_reports.size() + m_memoryCount);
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
    // Starts past the reports, so a report's id gives -1.
    for (int row = int(m_reports.size()); row < rowCount(); ++row)
        if (item(row).id == itemID)
            return row;
    return -1;
}
