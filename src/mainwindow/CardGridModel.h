#pragma once
#include "fieldreports/NolvarisReceivedFieldReport.h"
#include "store/VeskItem.h"

#include <QAbstractListModel>
#include <QSet>
#include <QVector>

// The cells of the card grid: the listed field reports first, then the visible memories, each
// identified by its id.
class CardGridModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, isFieldReportRole };

    explicit CardGridModel(QObject *parent = nullptr);

    // Replaces the cells; lists are shared, not copied.
    void setCells(const QVector<NolvarisReceivedFieldReport> &reports, const QVector<VeskItem> &items);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int fieldReportCount() const { return int(m_reports.size()); }
    int memoryCount() const { return int(m_items.size()); }
    bool isFieldReport(int row) const { return row < m_reports.size(); }
    const NolvarisReceivedFieldReport &fieldReport(int row) const { return m_reports.at(row); }
    const VeskItem &item(int row) const { return m_items.at(row - m_reports.size()); }
    const QVector<VeskItem> &items() const { return m_items; }
    // The set, kept by its owner, of the memories whose phone edits are arriving: their cells describe
    // themselves so.
    void setSyncPending(const QSet<QUuid> *ids) { m_syncPending = ids; }
    // The row of a memory; -1 when it is not listed.
    int rowOf(const QUuid &itemID) const;

private:
    QVector<NolvarisReceivedFieldReport> m_reports;
    QVector<VeskItem> m_items;
    const QSet<QUuid> *m_syncPending = nullptr;
};
