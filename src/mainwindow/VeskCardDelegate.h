#pragma once
#include "app/Appearance.h"
#include "mainwindow/VeskCard.h"

#include <QAbstractItemDelegate>
#include <QHash>
#include <QImage>

// Paints the cells of the card grid: a memory's card with its face, text block, badge and state
// layers, or a received field report's card. The view hands it each card's inputs and look.
class VeskCardDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    explicit VeskCardDelegate(QObject *parent = nullptr);

    // Paints the cell through the grid view that owns it (`option.widget`).
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The card of one memory in `frame` (its untransformed layout frame). `thumbnail` is the
    // memory's card thumbnail once it has arrived.
    void paintCard(QPainter &painter, const QRectF &frame, const VeskCard &card, const VeskCardLook &look,
                   const NolvarisTheme &theme, const QImage *thumbnail, qreal devicePixelRatio) const;

    // The two date lines of a memory; worked out once per memory and stored file.
    QPair<QString, QString> dateLines(const VeskItem &item) const;

private:
    void paintFace(QPainter &painter, const QRectF &face, const VeskCard &card, double hover,
                   const NolvarisTheme &theme, const QImage *thumbnail, qreal ratio) const;
    void paintTextBlock(QPainter &painter, const QRectF &block, const VeskCard &card, const VeskCardLook &look,
                        const NolvarisTheme &theme, qreal ratio) const;
    void paintBadge(QPainter &painter, const QRectF &frame, VeskCardBadge badge, double shown,
                    const NolvarisTheme &theme, qreal ratio) const;

    struct Dates
    {
        QString filePath;
        QDateTime createdAt;
        QPair<QString, QString> lines;
    };
    mutable QHash<QUuid, Dates> m_dates;
};
