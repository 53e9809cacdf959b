#pragma once
#include "receipts/VeskReceipt.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QVector>

namespace ReceiptViews {

// The listed receipts, one row each, and which of them are being read.
class ReceiptListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { ReceiptRole = Qt::UserRole + 1, RecognizingRole };

    using QAbstractListModel::QAbstractListModel;
    // `rows` are the positions in `receipts` to list, in order.
    void setReceipts(QVector<VeskReceipt> receipts, QVector<qsizetype> rows, QSet<QUuid> recognizing);
    const VeskReceipt &receiptAt(int row) const { return m_receipts.at(m_rows.at(row)); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The row's texts as drawn.
    static QString firstLine(const VeskReceipt &receipt);
    static QString secondLine(const VeskReceipt &receipt, bool recognizing);
    static QStringList trailingLines(const VeskReceipt &receipt);
    static QString amountText(const VeskReceipt &receipt);

private:
    QVector<VeskReceipt> m_receipts;
    QVector<qsizetype> m_rows;
    QSet<QUuid> m_recognizing;
};

// Draws a receipt row: name and date, classification, type and category, the review mark and the amount.
class ReceiptRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int rowHeight = 60;
    static constexpr int amountWidth = 125;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace ReceiptViews
