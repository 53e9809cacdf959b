/*
 * Paints the markup drawing layer from cached pictures, so that a repaint redraws as little as it
 * can. paint() first asks whether the cached picture still matches the controller's list, then
 * whether one appended element can be added to it, and only then rebuilds it through
 * drawElements(). Both ways of changing the picture call keepOutgoing() before they draw, which
 * stores the old picture for a later undo or redo. The stroke being drawn has a separate picture,
 * handled by paintDraft() after the elements are on the canvas.
 */
#include "editing/views/MarkupLayers.h"

#include "editing/ImageEditRendering.h"

#include <QPainter>
#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Pictures of the first elements are kept at most about this many times along the list, at a
// spacing of a power of two no smaller than the minimum, so the ones kept stay useful as the list
// grows and even a long list keeps only a handful of canvas-sized pictures.
constexpr qsizetype kKeptBeginnings = 8;
constexpr qsizetype kKeptMinimumSpacing = 32;

// Rounds an even share of the list up to a power of two. 100 elements give 13, raised to the
// minimum 32, so pictures are kept at 32, 64 and 96; 300 elements give 38, rounded up to 64.
qsizetype keptSpacing(qsizetype count)
{
    const qsizetype even = (count + kKeptBeginnings - 1) / kKeptBeginnings;
    return qsizetype(std::bit_ceil(size_t(std::max(kKeptMinimumSpacing, even))));
}

// The size test must come first: std::equal reads as many elements as the beginning has and would
// run past a shorter list. An empty beginning matches every list.
bool markupBeginsWith(const QList<VeskMarkupElement> &elements, const QList<VeskMarkupElement> &beginning)
{
    return beginning.size() <= elements.size() && std::equal(beginning.begin(), beginning.end(), elements.begin());
}

// The size is in device pixels, while drawing uses logical units through the ratio: a 200 by 100
// area at ratio 2 needs a 400 by 200 image. A new QImage holds undefined pixels, so the fill is
// required.
QImage markupLayerImage(const QSize &pixels, qreal ratio)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    return image;
}

void markupLayerHints(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

} // namespace

void MarkupLayers::paint(QPainter &painter, const editing::MarkupController &controller, const QRectF &imageRect,
                         qreal devicePixelRatio, const std::optional<QUuid> &live)
{
    const QSizeF size = imageRect.size();
    const QSize pixels(int(std::lround(size.width() * devicePixelRatio)),
                       int(std::lround(size.height() * devicePixelRatio)));
    if (pixels.isEmpty())
        return;
    const QList<VeskMarkupElement> &elements = controller.elements();
    // An id that is no longer in the list counts as no drag, so the calls below see a live id only
    // when its element exists.
    const VeskMarkupElement *dragged = live ? controller.history().find(*live) : nullptr;
    const std::optional<QUuid> liveId = dragged ? live : std::nullopt;
    // The order matters: appendedOne() alters the cache when it succeeds, so it may run only after
    // the cache has been found out of date.
    if (!elementsCurrent(elements, liveId, pixels) && !appendedOne(elements, liveId, size, pixels))
        drawElements(elements, liveId, size, devicePixelRatio, pixels);

    painter.save();
    painter.translate(imageRect.topLeft());
    painter.drawImage(QPointF(0, 0), m_elements.below);
    if (dragged) {
        markupLayerHints(painter);
        editing::drawMarkup(painter, *dragged, size, editing::MarkupSizing::onCanvas());
        painter.drawImage(QPointF(0, 0), m_elements.above);
    }
    paintDraft(painter, controller, size, devicePixelRatio, pixels);
    painter.restore();
}

bool MarkupLayers::elementsCurrent(const QList<VeskMarkupElement> &elements, const std::optional<QUuid> &live,
                                   const QSize &pixels) const
{
    if (m_elements.below.size() != pixels || m_elements.live != live)
        return false;
    // Without a drag every element is compared in full. With one, the loop below compares ids
    // alone, since the dragged element's own data differs at each move and is not part of either
    // picture.
    if (!live)
        return m_elements.elements == elements;
    // During a drag only the dragged element changes: the others stand while the order does.
    if (m_elements.order.size() != elements.size())
        return false;
    for (qsizetype i = 0; i < elements.size(); ++i)
        if (m_elements.order.at(i) != elements.at(i).id)
            return false;
    return true;
}

// A new element on top of unchanged ones is drawn over the kept picture alone.
bool MarkupLayers::appendedOne(const QList<VeskMarkupElement> &elements, const std::optional<QUuid> &live,
                               const QSizeF &size, const QSize &pixels)
{
    // With three elements drawn, a list of four whose first three are equal qualifies. A drag, a
    // new size or any edit lower in the list returns false and leads to a full rebuild.
    const qsizetype kept = m_elements.elements.size();
    if (live || m_elements.live || m_elements.below.size() != pixels || elements.size() != kept + 1
        || elements.first(kept) != m_elements.elements)
        return false;
    // The old picture must be kept before the painter opens. The kept image shares its pixels
    // until painting detaches them; kept later, it would show the new element under the old list.
    keepOutgoing(elements, pixels);
    QPainter below(&m_elements.below);
    markupLayerHints(below);
    editing::drawMarkup(below, elements.last(), size, editing::MarkupSizing::onCanvas());
    m_elements.elements = elements;
    m_elements.order.append(elements.last().id);
    return true;
}

// The picture being replaced stays as the one kept picture that need not begin the new list: an
// undo or a redo often returns to it. Kept beginnings of other lists go.
void MarkupLayers::keepOutgoing(const QList<VeskMarkupElement> &elements, const QSize &pixels)
{
    const qsizetype spacing = keptSpacing(elements.size());
    // The spacing follows the new list's length: growing from 256 to 257 elements raises it from
    // 32 to 64, and the pictures of 32, 96, 160 and 224 elements go.
    m_kept.removeIf([&](const KeptPicture &kept) {
        const qsizetype count = kept.elements.size();
        return kept.picture.size() != pixels || count == 0 || count % spacing != 0
               || !markupBeginsWith(elements, kept.elements);
    });
    // A picture made during a drag holds only the elements below the dragged one, so it must not
    // be stored as a picture of the whole list.
    if (!m_elements.live && !m_elements.elements.isEmpty() && m_elements.below.size() == pixels)
        m_kept.append(KeptPicture{m_elements.elements, m_elements.below});
}

void MarkupLayers::drawElements(const QList<VeskMarkupElement> &elements, const std::optional<QUuid> &live,
                                const QSizeF &size, qreal ratio, const QSize &pixels)
{
    // The longest kept beginning of the list, up to the dragged element, saves drawing its elements.
    qsizetype drawable = elements.size();
    // A kept picture must not include the dragged element. With index 40 dragged, the picture of
    // the first 32 elements can serve, the one of 64 cannot.
    if (live) {
        const auto dragged = std::ranges::find(elements, *live, &VeskMarkupElement::id);
        drawable = dragged - elements.begin();
    }
    qsizetype from = 0;
    QImage start;
    for (const KeptPicture &kept : m_kept) {
        const qsizetype count = kept.elements.size();
        if (count > from && count <= drawable && kept.picture.size() == pixels
            && markupBeginsWith(elements, kept.elements)) {
            from = count;
            start = kept.picture;
        }
    }
    // This comes after the search because it may remove the picture just found. After an undo from
    // four elements to three, the picture of three fails the spacing test and is dropped here, but
    // `start` still holds its pixels.
    keepOutgoing(elements, pixels);
    const qsizetype spacing = keptSpacing(elements.size());

    m_elements.elements = elements;
    m_elements.live = live;
    m_elements.order.clear();
    for (const VeskMarkupElement &element : elements)
        m_elements.order.append(element.id);
    m_elements.below = start.isNull() ? markupLayerImage(pixels, ratio) : std::move(start);
    m_elements.above = live ? markupLayerImage(pixels, ratio) : QImage();
    QPainter below(&m_elements.below);
    markupLayerHints(below);
    QPainter above;
    QPainter *target = &below;
    const editing::MarkupSizing sizing = editing::MarkupSizing::onCanvas();
    for (qsizetype i = from; i < elements.size(); ++i) {
        const VeskMarkupElement &element = elements.at(i);
        // The dragged element goes into neither picture; paint() draws it between them. The
        // elements after it go to the upper picture.
        if (i == drawable && live) {
            above.begin(&m_elements.above);
            markupLayerHints(above);
            target = &above;
            continue;
        }
        // Taken before element i is drawn, so the picture holds exactly the first i elements. The
        // deep copy keeps what the open painter draws next out of it.
        if (i < drawable && i > from && i % spacing == 0)
            m_kept.append(KeptPicture{elements.first(i), m_elements.below.copy()});
        editing::drawMarkup(*target, element, size, sizing);
    }
}

void MarkupLayers::paintDraft(QPainter &painter, const editing::MarkupController &controller, const QSizeF &size,
                              qreal ratio, const QSize &pixels)
{
    const std::optional<VeskMarkupElement> draft = controller.draftElement();
    const editing::MarkupSizing sizing = editing::MarkupSizing::onCanvas();
    // The other tools' drafts may change shape as a whole, so they are drawn directly each time
    // and the stroke picture is dropped.
    if (!draft || (draft->kind != VeskMarkupTool::freehand && draft->kind != VeskMarkupTool::highlighter)) {
        m_stroke = StrokePicture{};
        if (draft) {
            markupLayerHints(painter);
            editing::drawMarkup(painter, *draft, size, sizing);
        }
        return;
    }
    const QList<QPointF> &points = draft->points;
    const bool highlighter = draft->kind == VeskMarkupTool::highlighter;
    const double width = highlighter ? sizing.highlighter(draft->lineWidth) : sizing.stroke(draft->lineWidth);
    // Segments already drawn cannot be taken back, so another start, tool, colour, width or size,
    // or fewer points than were drawn, begins a new picture. The draft needs at least one point
    // here.
    if (m_stroke.image.size() != pixels || m_stroke.start != points.first() || m_stroke.tool != draft->kind
        || m_stroke.colour != draft->color || m_stroke.width != width || m_stroke.drawn > points.size()) {
        m_stroke = StrokePicture{markupLayerImage(pixels, ratio), points.first(), draft->kind, draft->color, width, 0};
    }
    if (m_stroke.drawn < points.size()) {
        // Opaque segments with round ends cover exactly what one stroke with round joins covers.
        QPainter stroke(&m_stroke.image);
        markupLayerHints(stroke);
        QColor opaque = draft->color;
        opaque.setAlphaF(1.0f);
        QPen pen(opaque, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        stroke.setPen(pen);
        const auto at = [&](const QPointF &u) { return QPointF(u.x() * size.width(), u.y() * size.height()); };
        // Continues from the last drawn point: with 3 points drawn and 5 present, it adds the
        // segments 2 to 3 and 3 to 4. A single point draws nothing yet. Points are fractions of
        // the image size, so 0.5 across a width of 400 is 200.
        for (qsizetype i = std::max<qsizetype>(m_stroke.drawn, 1); i < points.size(); ++i)
            stroke.drawLine(at(points.at(i - 1)), at(points.at(i)));
        m_stroke.drawn = points.size();
    }
    painter.save();
    // The colour's alpha is applied once to the whole picture, so places where segments overlap do
    // not turn darker.
    painter.setOpacity(draft->color.alphaF() * (highlighter ? editing::kHighlighterAlpha : 1.0));
    painter.drawImage(QPointF(0, 0), m_stroke.image);
    painter.restore();
}
