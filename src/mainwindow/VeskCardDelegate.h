#pragma once
#include "ui/Appearance.h"
#include "cards/VeskCard.h"

#include <QAbstractItemDelegate>
#include <QCache>
#include <QPixmap>
#include <memory>

class VeskRichTextSnippet;
#include <QHash>
#include <QImage>

// Paints the cells of the card grid: a memory's card with its face, text block, badge and state
// layers, or a received field report's card. The view hands it each card's inputs and look.
class VeskCardDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    explicit VeskCardDelegate(QObject *parent = nullptr);
    ~VeskCardDelegate() override;

    // Paints the cell through the grid view that owns it (`option.widget`).
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The card of one memory in `frame` (its untransformed layout frame). `thumbnail` is the
    // memory's card thumbnail once it has arrived. A card `moving` between looks is drawn afresh each frame
    // into kept memory, leaving the kept images of cards at rest alone.
    void paintCard(QPainter &painter, const QRectF &frame, const VeskCard &card, const VeskCardLook &look,
                   const NolvarisTheme &theme, const QImage *thumbnail, qreal devicePixelRatio,
                   bool moving = false) const;

    // Where the turning arrows of a card whose phone edits are arriving stand, in `frame` (its layout frame).
    QRectF syncSymbolRect(const QRectF &frame, const VeskCard &card) const;
    // The arrows' turn in degrees, for the cards painted next.
    void setSyncTurn(double degrees) { m_syncTurn = degrees; }

    // The two date lines of a memory; worked out once per memory and stored file. The created line
    // of a memory with a stored file is empty until it has been read off the GUI thread.
    QPair<QString, QString> dateLines(const VeskItem &item) const;

Q_SIGNALS:
    // A created line read off the GUI thread has arrived.
    void datesArrived(const QUuid &itemID);

private:
    // The card's shadow, drop plate, base, content, border and top highlight at rest size, kept while
    // they look the same.
    QImage bodyImage(const QSizeF &size, const VeskCard &card, const VeskCardLook &look, const NolvarisTheme &theme,
                     const QImage *thumbnail, qreal ratio, bool moving) const;
    // The shadow, drop plate and base of a card in one state, shared by every card in that state.
    QImage chromeImage(const QSizeF &size, const VeskCardLook &look, const NolvarisTheme &theme, qreal ratio,
                       bool moving) const;
    void paintFace(QPainter &painter, const QRectF &face, const QPainterPath &facePath, const VeskCard &card,
                   double hover,
                   const NolvarisTheme &theme, const QImage *thumbnail, qreal ratio) const;
    // Where the retrieval hint's line stands in a card's content, drawn over it with the look's opacity.
    struct HintLine
    {
        bool shown = false;
        QPointF topLeft;
        double width = 0;
    };
    // The face and text block of a card at rest size, without its hint line (whose place it gives): what a card
    // shows that its look's chrome, border and hint opacity do not change, kept while a card moves.
    QImage contentImage(const QSizeF &size, const VeskCard &card, const VeskCardLook &look,
                        const NolvarisTheme &theme, const QImage *thumbnail, qreal ratio, HintLine &hint) const;
    void paintTextBlock(QPainter &painter, const QRectF &block, const VeskCard &card, const VeskCardLook &look,
                        const NolvarisTheme &theme, qreal ratio, HintLine &hint) const;
    static void paintHintLine(QPainter &painter, const HintLine &hint, const VeskCard &card,
                              const VeskCardLook &look, const NolvarisTheme &theme);
    void paintBadge(QPainter &painter, const QRectF &frame, VeskCardBadge badge, double shown,
                    const NolvarisTheme &theme, qreal ratio) const;

    struct Dates
    {
        QString filePath;
        QDateTime createdAt;
        QPair<QString, QString> lines;
    };
    mutable QHash<QUuid, Dates> m_dates;
    double m_syncTurn = 0;
    // A body is made again from its kept content and chrome without laying out text: a screenful or two is kept.
    mutable QCache<size_t, QImage> m_bodies{24 * 1024};
    mutable QCache<size_t, QImage> m_chromes{16 * 1024};
    struct Content
    {
        QImage image;
        HintLine hint;
    };
    mutable QCache<size_t, Content> m_contents{16 * 1024};
    // The chrome of the card in motion being painted, drawn again into the same memory each frame.
    mutable QImage m_movingChrome;
    // Each card in motion keeps its last body and what it showed: drawn again into the same memory when its
    // look changes, and not at all on frames where only its layers over the body move (a capture pulse).
    struct MovingBody
    {
        size_t key = 0;
        QImage image;
    };
    mutable QHash<QUuid, MovingBody> m_movingBodies;
    // Draws the rich-text excerpts of notes.
    mutable std::unique_ptr<VeskRichTextSnippet> m_snippet;
};
