#pragma once
#include "values/NolvarisReceivedFieldReport.h"
#include "values/VeskItem.h"

#include <QAbstractListModel>
#include <QSet>
#include <QVector>
#include <optional>
#include <vector>

class VeskStore;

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
    // Replaces the cells with memories the store lists, read from it as they are drawn rather than copied:
    // the first `count` of its list, or, given `rows`, those rows of it.
    void setListedCells(const QVector<NolvarisReceivedFieldReport> &reports, const VeskStore &store, qsizetype count,
                        std::optional<std::vector<qsizetype>> rows = std::nullopt);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int fieldReportCount() const { return int(m_reports.size()); }
    int memoryCount() const { return int(m_memoryCount); }
    bool isFieldReport(int row) const { return row < m_reports.size(); }
    const NolvarisReceivedFieldReport &fieldReport(int row) const { return m_reports.at(row); }
    const VeskItem &item(int row) const;
    // The set, kept by its owner, of the memories whose phone edits are arriving: their cells describe
    // themselves so.
    void setSyncPending(const QSet<QUuid> *ids) { m_syncPending = ids; }
    // The row of a memory; -1 when it is not listed.
    int rowOf(const QUuid &itemID) const;

private:
    QVector<NolvarisReceivedFieldReport> m_reports;
    // The memories: copies, or read from the store's list.
    QVector<VeskItem> m_items;
    const VeskStore *m_store = nullptr;
    std::optional<std::vector<qsizetype>> m_listedRows;
    qsizetype m_memoryCount = 0;
    const QSet<QUuid> *m_syncPending = nullptr;
};
