#pragma once
#include "ui/Appearance.h"
#include "cards/VeskCard.h"

#include <QAbstractItemDelegate>
#include <QCache>
#include <QPixmap>
#include <memory>
#include <vector>

class VeskRichTextSnippet;
#include <QHash>
#include <QImage>
#include <QSet>
#include <QThreadPool>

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

    // With this set, a card at rest whose face and text are not kept yet is drawn off the GUI thread: the card
    // shows its plate until it arrives (contentArrived). A rich-text note's excerpt, drawn by a widget, and a card
    // in motion are drawn at once.
    void setPreparesContentOffThread(bool offThread) { m_offThread = offThread; }
    // Drops the cards asked for and not begun: a new list has come.
    void dropWaitingContent();

Q_SIGNALS:
    // A created line read off the GUI thread has arrived.
    void datesArrived(const QUuid &itemID);
    // A card's face and text drawn off the GUI thread have arrived.
    void contentArrived(const QUuid &itemID);

private:
    // The card's shadow, drop plate, base, content, border and top highlight at rest size, kept while
    // they look the same.
    QImage bodyImage(const QSizeF &size, const VeskCard &card, const VeskCardLook &look, const NolvarisTheme &theme,
                     const QImage *thumbnail, qreal ratio, bool moving) const;
    // The shadow, drop plate and base of a card in one state, shared by every card in that state.
    QImage chromeImage(const QSizeF &size, const VeskCardLook &look, const NolvarisTheme &theme, qreal ratio,
                       bool moving) const;
    static void paintFace(QPainter &painter, const QRectF &face, const QPainterPath &facePath, const VeskCard &card,
                          double hover, const NolvarisTheme &theme, const QImage *thumbnail, qreal ratio);
    // Where the retrieval hint's line stands in a card's content, drawn over it with the look's opacity.
    struct HintLine
    {
        bool shown = false;
        QPointF topLeft;
        double width = 0;
    };
    // The face and text block of a card at rest size, without its hint line (whose place it gives): what a card
    // shows that its look's chrome, border and hint opacity do not change, kept while a card moves.
    struct Content
    {
        QImage image;
        HintLine hint;
    };
    static size_t contentKeyOf(const QSizeF &size, const VeskCard &card, const VeskCardLook &look,
                               const NolvarisTheme &theme, const QImage *thumbnail, qreal ratio,
                               const QPair<QString, QString> &dates);
    // Draws the face and text block on any thread; a rich-text excerpt needs `snippet` (GUI thread only).
    static Content drawContent(const QSizeF &size, const VeskCard &card, const VeskCardLook &look,
                               const NolvarisTheme &theme, const QImage *thumbnail, qreal ratio,
                               const QPair<QString, QString> &dates, VeskRichTextSnippet *snippet);
    // Lays the content, the hint line, the border and the top highlight over a body holding the chrome; any thread.
    static void composeBody(QImage &body, const Content &content, const QSizeF &size, const VeskCard &card,
                            const VeskCardLook &look, const NolvarisTheme &theme);
    // Draws the bodies asked for in this turn on the delegate's threads, a few jobs for them all.
    void drawWaiting();
    static void paintTextBlock(QPainter &painter, const QRectF &block, const VeskCard &card, const VeskCardLook &look,
                               const NolvarisTheme &theme, qreal ratio, const QPair<QString, QString> &dates,
                               VeskRichTextSnippet *snippet, HintLine &hint);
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
    mutable QCache<size_t, Content> m_contents{16 * 1024};
    // Off the GUI thread: the bodies asked for and not sent yet, and those being drawn, by their key, on threads of
    // the delegate's own.
    bool m_offThread = false;
    struct WaitingBody
    {
        size_t key;
        size_t contentKey;
        QSizeF size;
        VeskCard card;
        VeskCardLook look;
        NolvarisTheme theme;
        QImage thumbnail;
        bool hasThumbnail;
        qreal ratio;
        QPair<QString, QString> dates;
        QImage chrome;
    };
    struct DrawnBody
    {
        size_t key;
        size_t contentKey;
        QUuid id;
        QImage body;
        Content content;
    };
    mutable std::vector<WaitingBody> m_waiting;
    mutable QSet<size_t> m_drawing;
    mutable QThreadPool m_contentPool;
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
