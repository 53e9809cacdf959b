#pragma once
#include "editing/MarkupController.h"

#include <QImage>
#include <QList>
#include <QUuid>
#include <optional>

class QPainter;

// Paints the markup canvas's drawing layer: every element and the element being drawn. The elements
// are kept as pictures until they change; a new element on top is drawn over the kept picture; while
// one element is dragged, the ones below and above it stay as pictures and only it is drawn afresh. A freehand or
// highlighter stroke being drawn grows one segment at a time on a picture of its own, laid over
// with its opacity as one stroke would be. A few pictures of the first elements and the picture
// before the last change stay too, so an undo, a delete or a clear draws only what follows the
// longest unchanged beginning.
class MarkupLayers
{
public:
    // `live` names the element being dragged, if any. The painter's origin is the canvas's.
    void paint(QPainter &painter, const editing::MarkupController &controller, const QRectF &imageRect,
               qreal devicePixelRatio, const std::optional<QUuid> &live);

private:
    struct ElementPicture
    {
        QList<VeskMarkupElement> elements; // shares the drawn list while it is unchanged
        std::optional<QUuid> live;
        QList<QUuid> order;
        QImage below;
        QImage above;
    };
    // A picture of exactly these elements, drawn from the first.
    struct KeptPicture
    {
        QList<VeskMarkupElement> elements;
        QImage picture;
    };
    struct StrokePicture
    {
        QImage image;
        QPointF start;
        VeskMarkupTool tool = VeskMarkupTool::freehand;
        QColor colour;
        double width = 0;
        qsizetype drawn = 0;
    };

    bool elementsCurrent(const QList<VeskMarkupElement> &elements, const std::optional<QUuid> &live,
                         const QSize &pixels) const;
    bool appendedOne(const QList<VeskMarkupElement> &elements, const std::optional<QUuid> &live, const QSizeF &size,
                     const QSize &pixels);
    void keepOutgoing(const QList<VeskMarkupElement> &elements, const QSize &pixels);
    void drawElements(const QList<VeskMarkupElement> &elements, const std::optional<QUuid> &live,
                      const QSizeF &size, qreal ratio, const QSize &pixels);
    void paintDraft(QPainter &painter, const editing::MarkupController &controller, const QSizeF &size, qreal ratio,
                    const QSize &pixels);

    ElementPicture m_elements;
    QList<KeptPicture> m_kept; // beginnings of the drawn list and the list drawn before it
    StrokePicture m_stroke;
};
