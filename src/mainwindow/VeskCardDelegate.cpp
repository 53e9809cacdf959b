/*
 * Paints a card in layers and keeps the costly ones as images. The chrome (shadow, drop plate,
 * base colour) depends on size and look alone, the content (face strip and text block) on the
 * item, and the body joins both with the hint line, border and highlight. paintCard draws the body
 * under the card's motion, then adds sheen, check mark, ring, pulse and badges over the unmoved
 * frame. A resting card with no kept content shows its chrome while drawWaiting has the rest drawn
 * on a pool; contentArrived then tells that the body is ready. The functions run there take their
 * input as arguments and touch no members, so the caches stay with the delegate's own thread.
 */
#include "mainwindow/VeskCardDelegate.h"

#include "ui/Artwork.h"
#include "cards/VeskCardDates.h"
#include "ui/BrowserPainting.h"
#include "mainwindow/CardGridView.h"
#include "platform/Async.h"
#include "richtext/views/VeskRichTextReadView.h"

#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>
#include <cmath>
#include <cstring>

namespace {

using BrowserPainting::Material;

// The border, the shadow and the clip of the face strip share this radius with the base, so that
// their corners line up.
constexpr double cardCorner = 15;
// Room around a card's body for its shadow (blur 26, 12 down at most) and drop plate.
constexpr double bodyMargin = 44;
const QColor cardPulseColour = QColor::fromRgbF(0.24f, 0.68f, 1.0f);

// The two date lines at the trailing end of the text block's header row.
QFont dateFont()
{
    // syncSymbolRect measures with this font and paintTextBlock draws with it; if they differed,
    // the sync arrows would no longer sit just before the dates.
    return BrowserPainting::font(8.8, QFont::Medium);
}

// Gives the width of the wider line, since both dates are set against the same trailing edge.
double widthOfLines(const QFontMetricsF &metrics, const QPair<QString, QString> &lines)
{
    return std::max(metrics.horizontalAdvance(lines.first), metrics.horizontalAdvance(lines.second));
}

// Whether `kept` is, or now is made, an image of these pixels that no one else shares, so that drawing into
// it takes no fresh memory.
bool keptFor(QImage &kept, const QSize &pixels, qreal ratio)
{
    // An image still held by someone else would be copied in full as soon as a painter opens on
    // it, so it is replaced instead. A null image counts as not detached and is made here too.
    if (kept.size() != pixels || !kept.isDetached())
        kept = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // The image is null when its memory could not be had or the size is empty; the callers then
    // draw into a fresh image of their own.
    if (kept.isNull())
        return false;
    // The size is compared in device pixels, so an image of fitting size may still carry another
    // ratio from its last use.
    kept.setDevicePixelRatio(ratio);
    return true;
}

// Blends each channel, alpha included, in a straight line: halfway between alpha 0.2 and 0.6 gives
// 0.4. Progress outside 0 to 1 is clamped, so a hover value that overshoots stops at the end
// colour.
QColor mixColour(const QColor &from, const QColor &to, double progress)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * p),
                            float(from.greenF() + (to.greenF() - from.greenF()) * p),
                            float(from.blueF() + (to.blueF() - from.blueF()) * p),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * p));
}

QColor opacity(const QColor &colour, double value)
{
    // Callers pass products such as 0.26 * look.topHighlight, which may leave the range 0 to 1
    // when the look overshoots.
    return NolvarisTheme::withOpacity(colour, std::clamp(value, 0.0, 1.0));
}

// `top` laid over `bottom` (source over), as one colour.
QColor overlay(const QColor &bottom, const QColor &top)
{
    // The alpha that both layers leave together. With 0.5 over 0.5 it is 0.5 + 0.5 * 0.5 = 0.75,
    // and the channels below weigh the top colour 0.5 / 0.75, two thirds, and the bottom one
    // third.
    const double a = top.alphaF() + bottom.alphaF() * (1 - top.alphaF());
    // Two fully clear colours would make the channels divide by zero.
    if (a <= 0)
        return Qt::transparent;
    const auto channel = [&](double t, double b) {
        return (t * top.alphaF() + b * bottom.alphaF() * (1 - top.alphaF())) / a;
    };
    return QColor::fromRgbF(float(channel(top.redF(), bottom.redF())), float(channel(top.greenF(), bottom.greenF())),
                            float(channel(top.blueF(), bottom.blueF())), float(a));
}

// `rect` scaled about its centre.
QRectF scaledAbout(const QRectF &rect, double scale)
{
    // A 100 by 50 rectangle at 1.1 becomes 110 by 55, so its edges move out by 5 and 2.5 and the
    // centre stays.
    const QSizeF size = rect.size() * scale;
    return QRectF(rect.center() - QPointF(size.width(), size.height()) / 2, size);
}

// Scales the painter about `centre`.
void scaleAbout(QPainter &painter, const QPointF &centre, double scale)
{
    // Painter transforms apply to points in reverse order of these calls: `centre` goes to the
    // origin, the scaling happens there, and it goes back. The change stays on the painter, so
    // callers save and restore around it.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
}

// Draws the blurred glow that lies beneath a symbol. The glow image is larger than the symbol by
// `margin` on each side, so for 20 points and a margin of 8 it starts 18 left of and above the
// centre.
void drawGlow(QPainter &painter, const QString &symbol, double points, const QColor &colour, double radius,
              const QPointF &centre, qreal ratio)
{
    // At rest the glow has no strength, and leaving here spares making or looking up its image.
    if (colour.alphaF() <= 0.001)
        return;
    int margin = 0;
    const QImage glow = BrowserPainting::glowImage(symbol, points, colour, radius, ratio, &margin);
    painter.drawImage(QPointF(centre.x() - points / 2 - margin, centre.y() - points / 2 - margin), glow);
}

// One line of text, elided at `width`.
void drawLine(QPainter &painter, const QPointF &topLeft, double width, const QString &text, const QFont &font,
              const QColor &colour, Qt::Alignment alignment = Qt::AlignLeft)
{
    // The same font measures, elides and draws, so the text that is left fits `width` and the box
    // is exactly one line high.
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(topLeft, QSizeF(width, metrics.height())), alignment | Qt::AlignTop,
                     metrics.elidedText(text, Qt::ElideRight, width));
}

// paintTextBlock measures the hint with this font to reserve its place, and paintHintLine draws it
// later; both must use the same one.
QFont cardHintFont()
{
    return BrowserPainting::font(10.3, QFont::Medium);
}

} // namespace

VeskCardDelegate::VeskCardDelegate(QObject *parent) : QAbstractItemDelegate(parent)
{
    // drawWaiting reads this pool's thread count to decide how many jobs a batch is split into.
    Async::shape(m_contentPool, Pool::CardContents);
}

// Jobs that have not begun are thrown out first, so that the wait covers just the ones already
// running. They report back to this object, which must not go away under them.
VeskCardDelegate::~VeskCardDelegate()
{
    m_contentPool.clear();
    m_contentPool.waitForDone();
}

void VeskCardDelegate::dropWaitingContent()
{
    // Those begun arrive and are kept; those not begun are asked for again when painted.
    m_waiting.clear();
    // Jobs still queued leave the pool, and their keys must leave m_drawing with them: bodyImage
    // does not queue a key found there, so such a card would keep its bare plate. A job already
    // running may then be asked for twice, and the later result replaces the earlier one.
    m_contentPool.clear();
    m_drawing.clear();
}

QSize VeskCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is fixed for every card; the width follows the cell, with 200 where the option
    // gives none.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, int(VeskCard::height));
}

void VeskCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The option holds neither the card's look nor the theme, so the view paints the cell and is
    // handed this delegate to do it with. In another kind of view nothing is drawn.
    const auto *view = qobject_cast<const CardGridView *>(option.widget);
    if (!view || !index.isValid())
        return;
    view->paintCell(*painter, *this, option.rect, index.row());
}

// Returns the lines known now, from the cache where it can. For an item with a file the second
// line is empty at first, and datesArrived tells when it has come.
QPair<QString, QString> VeskCardDelegate::dateLines(const VeskItem &item) const
{
    const QString path = item.filePath.value_or(QString());
    // The id alone is not enough: an item whose file or creation date has changed since must get
    // new lines.
    if (const auto found = m_dates.constFind(item.id);
        found != m_dates.constEnd() && found->filePath == path && found->createdAt == item.createdAt)
        return found->lines;
    const VeskCardDates dates(item);
    Dates entry{path, item.createdAt, {dates.importedLine(), QString()}};
    if (!item.filePath) {
        // With no file to read, the second line costs little and is worked out at once.
        entry.lines.second = dates.createdLine();
    } else {
        // The capture date reads the stored file: worked out on the pool; the line shows once it arrives.
        auto *self = const_cast<VeskCardDelegate *>(this);
        const QUuid id = item.id;
        const QDateTime createdAt = item.createdAt;
        // The job works on its own copy of `dates`. The entry it will fill is inserted further
        // down, which relies on the callback coming after this function has returned.
        Async::run(
            Pool::Shared, self, [dates] { return dates.createdLine(); },
            [self, id, path, createdAt](const QString &line) {
                // By the time the line arrives the cache may have been emptied or the item may
                // have got another file. The line then belongs to no current entry and is dropped;
                // the next call starts over.
                const auto found = self->m_dates.find(id);
                if (found == self->m_dates.end() || found->filePath != path || found->createdAt != createdAt)
                    return;
                found->lines.second = line;
                // The lines are part of the keys in bodyImage, so the next paint after this signal
                // no longer matches the image with the empty line.
                Q_EMIT self->datesArrived(id);
            });
    }
    // The whole cache goes at once instead of keeping an order of use. This comes before the
    // insert, so the entry just made survives.
    if (m_dates.size() > 4096)
        m_dates.clear();
    m_dates.insert(item.id, entry);
    return entry.lines;
}

// Draws one card into its layout frame. The body reaches beyond the frame by bodyMargin for its
// shadow, and the painter is left as it was found.
void VeskCardDelegate::paintCard(QPainter &painter, const QRectF &frame, const VeskCard &card, const VeskCardLook &look,
                                 const NolvarisTheme &theme, const QImage *thumbnail, qreal ratio, bool moving) const
{
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QPointF centre = frame.center();
    const QPainterPath shape = BrowserPainting::roundedPath(frame, cardCorner);

    // The body: shadow, drop plate, base, content, border and top highlight, moved as one.
    painter.save();
    {
        QTransform body;
        // Read from the last call back to the first: the card's centre goes to the origin, is
        // scaled, tilted about Y and then X, and returns to its place shifted by offsetY. Scaling
        // or tilting elsewhere would swing the card around the painter's origin.
        body.translate(centre.x(), centre.y() + look.offsetY);
        if (look.tiltDegrees != 0) {
            // The tilt axis (1, -0.65) is brought to length 1 so that the turn is about
            // tiltDegrees in total: 2 degrees become roughly 1.68 about X and -1.09 about Y.
            const double axis = std::hypot(1.0, 0.65);
            body.rotate(look.tiltDegrees / axis, Qt::XAxis);
            body.rotate(-look.tiltDegrees * 0.65 / axis, Qt::YAxis);
        }
        body.scale(look.scale, look.scale);
        body.translate(-centre.x(), -centre.y());
        // Combined with the painter's present transform, so scrolling or scaling set by the caller
        // still counts.
        painter.setTransform(body, true);
        painter.setOpacity(look.opacity);

        // The body image carries bodyMargin on every side, so it starts that far up and left of
        // the frame to put the card itself on the frame.
        BrowserPainting::drawImageInBands(painter, frame.topLeft() - QPointF(bodyMargin, bodyMargin),
                                          bodyImage(frame.size(), card, look, theme, thumbnail, ratio, moving));
        // The turning arrows stay out of the kept body.
        if (card.isSyncPending) {
            // The arrows are drawn under the body's transform and opacity, so they tilt and fade
            // with the card. Their turn is applied about their own centre, and as it is in no key,
            // a turning symbol does not cost a new body per step.
            const QPointF arrows = syncSymbolRect(frame, card).center();
            painter.translate(arrows);
            painter.rotate(m_syncTurn);
            BrowserPainting::drawSymbol(painter, QStringLiteral("arrow.triangle.2.circlepath"), 11,
                                        QColor(255, 149, 0), QPointF(0, 0), ratio);
        }
    }
    painter.restore();

    // Layers over the layout frame.
    if (look.sheen > 0.001) {
        // This and the layers below ignore the body's offset, tilt and scale: the painter was
        // restored, and they follow the frame. The sheen is clear at the middle of the diagonal
        // and tints the two corners.
        QLinearGradient sheen(frame.topLeft(), frame.bottomRight());
        sheen.setColorAt(0, opacity(Qt::white, 0.045 * look.sheen));
        sheen.setColorAt(0.5, Qt::transparent);
        sheen.setColorAt(1, opacity(theme.accent, 0.025 * look.sheen));
        painter.fillPath(shape, sheen);
    }
    if (look.check > 0.001) {
        // A value above 1 lets the mark grow past its full size, up to 1.2 times, while its
        // opacity stops at 1.
        const double shown = std::clamp(look.check, 0.0, 1.2);
        const QPointF checkCentre(frame.left() + 8 + 11, frame.top() + 8 + 11);
        painter.save();
        painter.setOpacity(std::clamp(look.check, 0.0, 1.0));
        scaleAbout(painter, checkCentre, std::max(0.00001, shown));
        // The disc of 22 across lies behind the 20 point symbol, so the mark stands out from
        // whatever picture is under it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(BrowserPainting::material(theme, Material::ultraThick));
        painter.drawEllipse(checkCentre, 11, 11);
        BrowserPainting::drawSymbol(painter, QStringLiteral("checkmark.circle.fill"), 20, theme.accent, checkCentre,
                                    ratio);
        painter.restore();
    }
    if (look.ring > 0.001) {
        painter.save();
        painter.setOpacity(look.ringLayerOpacity * std::clamp(look.ring, 0.0, 1.0));
        // The scale goes into the rectangle, the corner and the pen width instead of the painter:
        // at 1.05 the corner of 16 becomes 16.8 and the line is 1.05 times as wide, as if the
        // whole ring had been scaled.
        const QPen pen(opacity(theme.accent, look.ringOpacity), look.ringWidth * look.ringScale);
        BrowserPainting::drawRoundedOutline(painter, scaledAbout(frame, look.ringScale), 16 * look.ringScale,
                                            Qt::transparent, {&pen, 1});
        painter.restore();
    }
    if (look.pulse > 0.001) {
        // In 48 steps, each well under a pixel: every pulse after the first draws its rings from kept corners.
        const double e = std::round(std::clamp(look.pulseExpansion, 0.0, 1.0) * 48) / 48;
        BrowserPainting::drawRoundedOutline(painter, frame, 16, opacity(cardPulseColour, 0.105 * (1 - e)), {});
        // Draws one ring with a soft glow made of three wider, fainter strokes. For width 1.8 and
        // glow radius 5 they are 4.3, 6.8 and 9.3 wide before scaling, with a half, a third and a
        // quarter of the glow's alpha.
        const auto ring = [&](double width, double alpha, double scale, double glowAlpha, double glowRadius) {
            QVarLengthArray<QPen, 4> pens;
            if (glowAlpha > 0.001) {
                for (int step = 1; step <= 3; ++step)
                    pens.append(QPen(opacity(cardPulseColour, glowAlpha / (step + 1)),
                                     (width + glowRadius * step / 2.0) * scale));
            }
            // The sharp line comes last in the list, after its glow. Three glow pens and this one
            // just fill the four places, so the list needs no heap memory.
            pens.append(QPen(opacity(cardPulseColour, alpha), width * scale));
            BrowserPainting::drawRoundedOutline(painter, scaledAbout(frame, scale), 16 * scale, Qt::transparent,
                                                {pens.constData(), size_t(pens.size())});
        };
        // As e goes from 0 to 1 the ring grows, thins and fades. At 0.5 it is 1.3 wide with alpha
        // 0.35 at scale 1.0185; at 1 every alpha is 0, so the pulse ends without a jump. The
        // second ring runs slightly further out.
        ring(1.8 + (0.8 - 1.8) * e, 0.7 * (1 - e), 0.987 + (1.05 - 0.987) * e, 0.28 * (1 - e), 5 + 9 * e);
        ring(0.9, 0.26 * (1 - e), 1.008 + (1.085 - 1.008) * e, 0.12 * (1 - e), 7 + 9 * e);
    }
    if (look.broughtBackBadge > 0.001)
        paintBadge(painter, frame, VeskCardBadge::broughtBack, look.broughtBackBadge, theme, ratio);
    // Both badges use the same corner; this one is drawn later and lies on top while one fades
    // into the other.
    if (look.closestBadge > 0.001)
        paintBadge(painter, frame, VeskCardBadge::closest, look.closestBadge, theme, ratio);
    painter.restore();
}

// Returns the finished body, from a cache or drawn now, or the bare chrome while the rest is being
// drawn on the pool. Bodies at rest are kept in m_bodies by key; a moving card instead draws over
// one image of its own.
QImage VeskCardDelegate::bodyImage(const QSizeF &size, const VeskCard &card, const VeskCardLook &look,
                                   const NolvarisTheme &theme, const QImage *thumbnail, qreal ratio, bool moving) const
{
    // Look values enter the key as thousandths, so differences too small to see share an image:
    // 0.12341 and 0.12338 both give 123.
    const auto level = [](double value) { return qint64(std::lround(value * 1000)); };
    const QPair<QString, QString> dates = dateLines(card.item);
    // The key must cover everything that changes the pixels; a value that is drawn but not hashed
    // here would leave an old image on show. The thumbnail counts by its cacheKey, which differs
    // once its pixels do.
    size_t key = qHashMulti(qHash(card.item), size.width(), size.height(), theme.dark, ratio,
                            thumbnail ? thumbnail->cacheKey() : 0, card.isSearching);
    key = qHashMulti(key, level(look.baseTint), level(look.accentTint), level(look.hoverTint), level(look.borderAccent),
                     level(look.borderOpacity), level(look.borderWidth), level(look.topHighlight),
                     level(look.kindSymbolHover), level(look.faceHover), level(look.hint), level(look.hintOpacity));
    key = qHashMulti(key, level(look.shadowOpacity), level(look.shadowRadius), level(look.shadowY),
                     level(look.dropPlateOpacity), level(look.dropPlateY));
    key = qHashMulti(key, card.retrievalHint.value_or(QString()), card.richTextData.value_or(QByteArray()), dates);
    // A card at rest is served from m_bodies, so the image it used while moving can be freed.
    if (!moving)
        m_movingBodies.remove(card.item.id);
    if (const QImage *cached = m_bodies.object(key))
        return *cached;

    // This key leaves out what composeBody and the chrome add, so a change of tint, shadow or
    // border finds the same content again.
    const size_t contentKey = contentKeyOf(size, card, look, theme, thumbnail, ratio, dates);
    // A card at rest whose face and text are not kept yet is drawn whole on the delegate's threads, with others
    // of the same paint: it shows its plate until then. A rich-text excerpt is drawn by a widget, on this thread.
    const bool rich = card.item.kind == VeskKind::text && card.item.text && card.richTextData;
    // When the content is kept, only composing is left, which is quick enough to do right here. A
    // moving card is also drawn here, as a plate in the middle of a motion would show as a
    // flicker.
    if (m_offThread && !moving && !rich && !m_contents.contains(contentKey)) {
        const QImage chrome = chromeImage(size, look, theme, ratio, false);
        // A repaint before the result arrives finds its key here and does not queue the same work
        // twice.
        if (!m_drawing.contains(key)) {
            m_drawing.insert(key);
            // The entry holds its own copies of the card, look, theme and thumbnail, because the
            // references and the pointer passed in need not last until the job runs.
            m_waiting.push_back({key, contentKey, size, card, look, theme, thumbnail ? *thumbnail : QImage(),
                                 thumbnail != nullptr, ratio, dates, chrome});
            // The first entry posts the call; the cards painted after it join the list before the
            // event loop gets to drawWaiting.
            if (m_waiting.size() == 1)
                QMetaObject::invokeMethod(const_cast<VeskCardDelegate *>(this), &VeskCardDelegate::drawWaiting,
                                          Qt::QueuedConnection);
        }
        // The plate is not entered in m_bodies, so the next paint looks for the finished body
        // again.
        return chrome;
    }

    MovingBody *kept = nullptr;
    if (moving) {
        // Cards that stopped moving out of view leave their entries behind.
        if (m_movingBodies.size() > 32 && !m_movingBodies.contains(card.item.id))
            m_movingBodies.clear();
        // The pointer into the container holds because no entry is added or removed from here
        // until the return.
        kept = &m_movingBodies[card.item.id];
        if (kept->key == key && !kept->image.isNull())
            return kept->image;
        // Until the drawing is done the entry matches no finished body, so an image left half
        // drawn or replaced is not taken for the current one.
        kept->key = 0;
    }

    const QImage chrome = chromeImage(size, look, theme, ratio, moving);
    QImage fresh;
    QImage *body = &fresh;
    if (kept && keptFor(kept->image, chrome.size(), ratio)) {
        // The pixels are copied into memory the card already owns. Assigning the chrome would
        // share its data, and painting would then allocate a new image for each frame. Size and
        // format are equal, so one block copy is enough.
        body = &kept->image;
        std::memcpy(body->bits(), chrome.constBits(), size_t(chrome.sizeInBytes()));
    } else {
        // A deep copy, as the chrome may also sit in the cache and must not get this card's
        // content painted into it.
        fresh = chrome.copy();
    }
    const Content *content = m_contents.object(contentKey);
    if (!content) {
        // One snippet serves all cards and is made when first needed. It is a widget, so it is
        // used here on the delegate's thread and not passed to the jobs.
        if (!m_snippet)
            m_snippet = std::make_unique<VeskRichTextSnippet>(QByteArray(), 2);
        auto *drawn = new Content(drawContent(size, card, look, theme, thumbnail, ratio, dates, m_snippet.get()));
        // The cache owns the content from here on. Costs are counted in KiB: 400 by 400 pixels of
        // four bytes come to 625.
        m_contents.insert(contentKey, drawn, int(drawn->image.sizeInBytes() / 1024));
        content = m_contents.object(contentKey);
    }
    composeBody(*body, *content, size, card, look, theme);
    // A moving body stays out of m_bodies: its key changes from frame to frame and would push out
    // the cards at rest.
    if (body == &fresh)
        m_bodies.insert(key, new QImage(fresh), int(fresh.sizeInBytes() / 1024));
    else
        kept->key = key;
    // The returned image shares its pixels with the kept one. The caller should let go of it
    // before the card's next frame, or keptFor finds it shared and allocates again.
    return *body;
}

// Turns an image that already holds the chrome into a whole body. It runs on the delegate's thread
// as well as in the jobs, and works on its arguments alone.
void VeskCardDelegate::composeBody(QImage &body, const Content &content, const QSizeF &size, const VeskCard &card,
                                   const VeskCardLook &look, const NolvarisTheme &theme)
{
    QPainter painter(&body);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Moves the origin to the card's corner: the content image and the hint's position have no
    // margin of their own.
    painter.translate(bodyMargin, bodyMargin);
    const QRectF frame(QPointF(0, 0), size);
    painter.drawImage(QPointF(0, 0), content.image);
    // The hint goes over the kept content so that its fade needs no new content, and the border
    // follows so that it stays on top of the face's edge.
    paintHintLine(painter, content.hint, card, look, theme);

    // Both ends have the same opacity, so borderAccent changes the hue from primary to accent
    // without making the border stronger.
    const QColor border = mixColour(opacity(theme.primary, look.borderOpacity),
                                    opacity(theme.accent, look.borderOpacity), look.borderAccent);
    const QPen borderPen(border, look.borderWidth);
    BrowserPainting::drawRoundedOutline(painter, frame, cardCorner, Qt::transparent, {&borderPen, 1});

    if (look.topHighlight > 0.001) {
        // A hairline one point below the top edge that stays clear of the rounded corners: on a
        // card 200 wide it runs from 19 to 181.
        const QRectF capsule(19, 1, size.width() - 38, 1);
        painter.fillPath(BrowserPainting::roundedPath(capsule, 0.5), opacity(theme.accent, 0.26 * look.topHighlight));
    }
}

void VeskCardDelegate::drawWaiting()
{
    // dropWaitingContent may have emptied the list after the call was posted.
    if (m_waiting.empty())
        return;
    // A screenful in a few jobs rather than one per card: each start wakes a thread.
    const size_t jobs = std::min(m_waiting.size(), size_t(std::max(1, m_contentPool.maxThreadCount())));
    std::vector<std::vector<WaitingBody>> shares(jobs);
    // The cards are dealt out in turn, so the shares differ by one at most: ten cards in four jobs
    // give 3, 3, 2 and 2.
    for (size_t i = 0; i < m_waiting.size(); ++i)
        shares[i % jobs].push_back(std::move(m_waiting[i]));
    // What is left are moved-from entries. The list must also be empty because bodyImage posts the
    // next call when it holds exactly one entry.
    m_waiting.clear();
    for (std::vector<WaitingBody> &share : shares) {
        // The job owns its share and does not capture the delegate, so nothing it reads can change
        // on the other thread meanwhile.
        Async::run(
            m_contentPool, this,
            [share = std::move(share)] {
                std::vector<DrawnBody> drawn;
                drawn.reserve(share.size());
                for (const WaitingBody &waiting : share) {
                    // The chrome's pixels are shared with the cache on the delegate's thread, so
                    // the job paints into a deep copy.
                    DrawnBody made{waiting.key, waiting.contentKey, waiting.card.item.id, waiting.chrome.copy(), {}};
                    // No snippet is passed, because a widget must not be drawn on a pool thread.
                    // bodyImage keeps rich-text cards out of this list, so none of them loses its
                    // formatting here.
                    made.content = drawContent(waiting.size, waiting.card, waiting.look, waiting.theme,
                                               waiting.hasThumbnail ? &waiting.thumbnail : nullptr, waiting.ratio,
                                               waiting.dates, nullptr);
                    composeBody(made.body, made.content, waiting.size, waiting.card, waiting.look, waiting.theme);
                    drawn.push_back(std::move(made));
                }
                return std::make_shared<std::vector<DrawnBody>>(std::move(drawn));
            },
            [this](const std::shared_ptr<std::vector<DrawnBody>> &drawn) {
                for (DrawnBody &made : *drawn) {
                    // With the key gone, the card can be queued again if its images are later
                    // pushed out of the caches.
                    m_drawing.remove(made.key);
                    // Both costs are taken before the images are moved into the caches, as a
                    // moved-from image no longer has a size.
                    const int contentCost = int(made.content.image.sizeInBytes() / 1024);
                    const int bodyCost = int(made.body.sizeInBytes() / 1024);
                    m_contents.insert(made.contentKey, new Content(std::move(made.content)), contentCost);
                    m_bodies.insert(made.key, new QImage(std::move(made.body)), bodyCost);
                    // Emitted once both caches have been filled, so a repaint started by the
                    // signal can find the body.
                    Q_EMIT contentArrived(made.id);
                }
            });
    }
}

size_t VeskCardDelegate::contentKeyOf(const QSizeF &size, const VeskCard &card, const VeskCardLook &look,
                                      const NolvarisTheme &theme, const QImage *thumbnail, qreal ratio,
                                      const QPair<QString, QString> &dates)
{
    const auto level = [](double value) { return qint64(std::lround(value * 1000)); };
    // The hint counts here only as shown or not. Fading from 0.2 to 0.9 keeps the key, while going
    // from 0 to 0.2 changes it, because the line then takes room from the text around it.
    const size_t key = qHashMulti(qHash(card.item), size.width(), size.height(), theme.dark, ratio,
                                  thumbnail ? thumbnail->cacheKey() : 0, card.isSearching, level(look.kindSymbolHover),
                                  level(look.faceHover), look.hint > 0.001);
    return qHashMulti(key, card.retrievalHint.value_or(QString()), card.richTextData.value_or(QByteArray()), dates);
}

// Draws the face strip and the text block on a clear image of the card's size, without margin.
// `snippet` may be null, in which case rich text is drawn as plain text. The hint is not painted
// but its place is returned in Content.
VeskCardDelegate::Content VeskCardDelegate::drawContent(const QSizeF &size, const VeskCard &card,
                                                        const VeskCardLook &look, const NolvarisTheme &theme,
                                                        const QImage *thumbnail, qreal ratio,
                                                        const QPair<QString, QString> &dates,
                                                        VeskRichTextSnippet *snippet)
{
    Content content;
    content.image = QImage((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that all coordinates below are in points and not in pixels.
    content.image.setDevicePixelRatio(ratio);
    // A new QImage has undefined pixels, and what shows through here is the chrome beneath.
    content.image.fill(Qt::transparent);
    QPainter painter(&content.image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QRectF frame(QPointF(0, 0), size);
    const QPainterPath shape = BrowserPainting::roundedPath(frame, cardCorner);
    const double faceHeight = card.faceHeight();
    const QRectF face(0, 0, size.width(), faceHeight);
    // The face strip follows the card's rounded top corners.
    QPainterPath facePath;
    // The cut rounds the strip's top corners and leaves its foot square, where the text block
    // follows.
    facePath.addRect(face);
    facePath = facePath.intersected(shape);
    paintFace(painter, face, facePath, card, look.faceHover, theme, thumbnail, ratio);
    // The block stands 12 in from the sides and 8 below the face, and ends 9 above the card's
    // foot, which makes the 17. syncSymbolRect repeats the 12 and the 8 and must be changed with
    // them.
    paintTextBlock(painter, QRectF(12, faceHeight + 8, size.width() - 24, VeskCard::height - faceHeight - 17), card,
                   look, theme, ratio, dates, snippet, content.hint);
    // Closed before the image is handed on, since a QImage copied while it is being painted is
    // copied in full instead of shared.
    painter.end();
    return content;
}

void VeskCardDelegate::paintHintLine(QPainter &painter, const HintLine &hint, const VeskCard &card,
                                     const VeskCardLook &look, const NolvarisTheme &theme)
{
    if (!hint.shown)
        return;
    painter.save();
    // Multiplied into the opacity already set, so that the fade adds to it instead of replacing
    // it.
    painter.setOpacity(painter.opacity() * std::clamp(look.hint, 0.0, 1.0));
    // The text is read without a check: hint.shown is set when card.showsHint() holds, so that
    // must not be true for a card without a hint.
    drawLine(painter, hint.topLeft, hint.width, *card.retrievalHint, cardHintFont(),
             opacity(theme.accent, look.hintOpacity));
    painter.restore();
}

// Draws what lies under a card's content. No part of it comes from the item, so cards with the
// same size and look share one image. While moving, it is drawn over a single scratch image
// instead of being kept.
QImage VeskCardDelegate::chromeImage(const QSizeF &size, const VeskCardLook &look, const NolvarisTheme &theme,
                                     qreal ratio, bool moving) const
{
    const auto level = [](double value) { return qint64(std::lround(value * 1000)); };
    const size_t key = qHashMulti(size_t(0), size.width(), size.height(), theme.dark, ratio, level(look.shadowOpacity),
                                  level(look.shadowRadius), level(look.shadowY), level(look.dropPlateOpacity),
                                  level(look.dropPlateY), level(look.baseTint), level(look.accentTint),
                                  level(look.hoverTint));
    if (const QImage *cached = m_chromes.object(key))
        return *cached;
    // The margin is added and rounded in points before the ratio: a card of 200 by 250 at ratio 2
    // gives 288 by 338 points, or 576 by 676 pixels.
    const QSize pixels = (size + QSizeF(2 * bodyMargin, 2 * bodyMargin)).toSize() * ratio;
    QImage fresh;
    QImage *chrome = &fresh;
    // The scratch image can be used again once the body of the last card has copied its pixels and
    // let go of it; otherwise keptFor makes another.
    if (moving && keptFor(m_movingChrome, pixels, ratio))
        chrome = &m_movingChrome;
    else
        fresh = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    QImage &image = *chrome;
    image.setDevicePixelRatio(ratio);
    // The scratch image still holds the chrome drawn before, and fresh memory holds anything at
    // all.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.translate(bodyMargin, bodyMargin);
    const QRectF frame(QPointF(0, 0), size);
    if (look.shadowOpacity > 0.001) {
        int margin = 0;
        const QImage shadow = BrowserPainting::shadowImage(size, cardCorner, look.shadowRadius, ratio, &margin);
        painter.setOpacity(look.shadowOpacity);
        // The shadow image is larger than the card by `margin` on each side, so it starts outside
        // the card's corner, and shadowY then pushes it down.
        BrowserPainting::drawImageInBands(painter, QPointF(-margin, -margin + look.shadowY), shadow);
        // Without this the drop plate and the base would be as faint as the shadow.
        painter.setOpacity(1);
    }
    // The plate reaches 3 beyond the card on each side, so its corner is 15 + 3 = 18, which keeps
    // the two curves parallel.
    BrowserPainting::drawRoundedOutline(painter, frame.adjusted(-3, -3, 3, 3).translated(0, look.dropPlateY), 18,
                                        opacity(Qt::black, look.dropPlateOpacity), {});
    // The base: the material and its tints laid over each other, as one colour.
    QColor base = BrowserPainting::material(theme, Material::regular);
    base = overlay(base, opacity(theme.primary, look.baseTint));
    base = overlay(base, opacity(theme.accent, look.accentTint));
    base = overlay(base, opacity(theme.primary, look.hoverTint));
    BrowserPainting::drawRoundedOutline(painter, frame, cardCorner, base, {});
    // The painter must be done before the image is copied into the cache, or the copy would be a
    // full one instead of sharing the pixels.
    painter.end();
    // Shadow and tints change with each step of a motion, so keeping those images would crowd out
    // the ones that cards at rest share.
    if (chrome == &fresh)
        m_chromes.insert(key, new QImage(image), int(image.sizeInBytes() / 1024));
    return image;
}

namespace {

// Where a card's face strip is painted, and how.
struct FaceCanvas
{
    // The canvas holds references and lives no longer than the paintFace call that builds it.
    QPainter &painter;
    const QRectF &face;
    const QPainterPath &facePath;
    const NolvarisTheme &theme;
    qreal ratio;

    // The strip's fills, in bands low enough to stay on this thread.
    void inBands(const std::function<void()> &fill) const
    {
        // The area is one wider on each side, so the soft edge of the path is not cut off. `fill`
        // may run once for each band and should do nothing but paint.
        BrowserPainting::paintInBands(painter, face.toAlignedRect().adjusted(-1, -1, 1, 1), ratio, fill, 24);
    }
    // Spreads the colours evenly from the top left to the bottom right corner: three of them sit
    // at 0, 0.5 and 1. A single one goes to 0, as the division would otherwise be by zero.
    void fillDiagonal(std::initializer_list<QColor> stops) const
    {
        QLinearGradient gradient(face.topLeft(), face.bottomRight());
        const int count = int(stops.size());
        int i = 0;
        for (const QColor &stop : stops)
            gradient.setColorAt(count == 1 ? 0 : double(i++) / (count - 1), stop);
        inBands([&] { painter.fillPath(facePath, gradient); });
    }
};

// A picture face: the thumbnail filling the strip (the photo symbol while there is none), shaded at its foot.
void paintThumbnailFace(const FaceCanvas &canvas, const QImage *thumbnail)
{
    QPainter &painter = canvas.painter;
    const QRectF &face = canvas.face;
    const bool shown = thumbnail && !thumbnail->isNull();
    canvas.inBands([&] {
        painter.fillPath(canvas.facePath, opacity(canvas.theme.primary, 0.035));
        if (shown) {
            // The picture fills the strip, cut equally at its two longer ends.
            const QSizeF pixels = thumbnail->size();
            // The larger of the two ratios leaves no gap. A 400 by 400 picture in a strip of 200
            // by 100 takes 0.5 and not 0.25: it becomes 200 by 200 and loses 50 at the top and at
            // the foot.
            const double scale = std::max(face.width() / pixels.width(), face.height() / pixels.height());
            // Puts the centre of the picture on the centre of the strip, whatever the scale.
            QTransform place;
            place.translate(face.center().x(), face.center().y());
            place.scale(scale, scale);
            place.translate(-pixels.width() / 2, -pixels.height() / 2);
            // Used as a brush, the picture is cut by the path itself, which gives the rounded
            // corners smooth edges.
            QBrush picture(*thumbnail);
            picture.setTransform(place);
            painter.fillPath(canvas.facePath, picture);
        }
    });
    if (!shown)
        BrowserPainting::drawSymbol(painter, QStringLiteral("photo"), 28, canvas.theme.secondary, face.center(),
                                    canvas.ratio);
    // Darkens the lowest 48 points. The strip is square at its foot, so a plain rectangle does
    // without the path.
    QLinearGradient shade(0, face.bottom() - 48, 0, face.bottom());
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(1, opacity(Qt::black, 0.18));
    painter.fillRect(QRectF(face.left(), face.bottom() - 48, face.width(), 48), shade);
}

void paintFaceBackground(const FaceCanvas &canvas, VeskCardFace kind)
{
    const NolvarisTheme &theme = canvas.theme;
    switch (kind) {
    case VeskCardFace::secure:
        canvas.fillDiagonal({opacity(theme.accent, 0.12), opacity(theme.primary, 0.025)});
        break;
    case VeskCardFace::activity:
        canvas.fillDiagonal({opacity(theme.accent, 0.13), opacity(theme.primary, 0.025)});
        break;
    case VeskCardFace::document:
        canvas.fillDiagonal({opacity(theme.primary, 0.018), opacity(theme.primary, 0.055)});
        break;
    case VeskCardFace::link:
        canvas.fillDiagonal({opacity(theme.accent, 0.16), opacity(theme.accent, 0.055), opacity(theme.primary, 0.018)});
        break;
    case VeskCardFace::web:
        canvas.fillDiagonal({opacity(theme.accent, 0.1), opacity(theme.primary, 0.025)});
        break;
    case VeskCardFace::photo:
        canvas.inBands([&] { canvas.painter.fillPath(canvas.facePath, opacity(theme.primary, 0.035)); });
        break;
    case VeskCardFace::quote: {
        QLinearGradient gradient(canvas.face.topLeft(), canvas.face.bottomLeft());
        gradient.setColorAt(0, opacity(theme.primary, 0.018));
        gradient.setColorAt(1, opacity(theme.primary, 0.055));
        canvas.inBands([&] { canvas.painter.fillPath(canvas.facePath, gradient); });
        break;
    }
    // paintFace deals with a picture face before it gets here; the case keeps the switch complete.
    case VeskCardFace::thumbnail:
        break;
    }
}

// The hover target, the face's symbol: it glows, lifts and grows as the pointer comes.
struct FaceTarget
{
    // Works out the whole state of the symbol from `hover` at once. Colour and glow stop at full
    // strength, while lift and growth follow the value past 1, so an overshooting motion is still
    // seen. A hoverScale of 1.1 at half hover gives a growth of 1.05.
    FaceTarget(const VeskCardFaceStyle &style, const QString &symbol, double hover, const NolvarisTheme &theme)
        : style(style), symbol(symbol),
          colour(mixColour(style.primaryColours ? opacity(theme.primary, 0.35) : theme.secondary,
                           style.primaryColours ? opacity(theme.primary, style.hoverOpacity)
                                                : opacity(theme.accent, style.hoverOpacity),
                           hover)),
          glowColour(opacity(theme.accent, style.glowOpacity * std::clamp(hover, 0.0, 1.0))),
          lift(style.hoverOffsetX * hover, style.hoverOffsetY * hover), grow(1 + (style.hoverScale - 1) * hover)
    {
    }

    // Draws the symbol centred on `centre`.
    void draw(QPainter &painter, const QPointF &centre, qreal ratio) const
    {
        // The scaling is about the lifted centre, so the growth does not stretch the lift as well.
        const QPointF at = centre + lift;
        painter.save();
        scaleAbout(painter, at, grow);
        drawGlow(painter, symbol, style.symbolPoints, glowColour, style.glowRadius, at, ratio);
        BrowserPainting::drawSymbol(painter, symbol, style.symbolPoints, colour, at, ratio);
        painter.restore();
    }

    const VeskCardFaceStyle &style;
    const QString symbol;
    const QColor colour;
    const QColor glowColour;
    const QPointF lift;
    const double grow;
};

// A web page's face: three window dots, then the globe and "</>" in one row that lifts together.
void paintWebFace(const FaceCanvas &canvas, const FaceTarget &target)
{
    QPainter &painter = canvas.painter;
    const QRectF &face = canvas.face;
    const VeskCardFaceStyle &style = target.style;
    const double top = face.top() + 9;
    for (int i = 0; i < 3; ++i) {
        painter.setPen(Qt::NoPen);
        // The dots start 12, 22 and 32 from the left edge and grow fainter in that order.
        painter.setBrush(opacity(canvas.theme.primary, std::array{0.18, 0.12, 0.08}[size_t(i)]));
        painter.drawEllipse(QRectF(face.left() + 12 + i * 10, top, 5, 5));
    }
    const QFont code = NolvarisFonts::mono(17, QFont::DemiBold);
    const double codeWidth = QFontMetricsF(code).horizontalAdvance(QStringLiteral("</>"));
    const double rowWidth = style.symbolPoints + 7 + codeWidth;
    // The row is centred in the room left under the dots, between 8 below them and 9 above the
    // foot. In a strip from 0 to 100 that is between 22 and 91, so at 56.5.
    const QPointF rowCentre(face.center().x(), (top + 5 + 8 + face.bottom() - 9) / 2);
    const QPointF at = rowCentre + target.lift;
    painter.save();
    // Globe and text are scaled together about the middle of the row. Scaling each about its own
    // centre, as FaceTarget::draw does for a lone symbol, would change the gap between them.
    scaleAbout(painter, at, target.grow);
    // Counted from the row's left end, so that the globe, the gap of 7 and the text together are
    // centred.
    const QPointF globeCentre(at.x() - rowWidth / 2 + style.symbolPoints / 2, at.y());
    drawGlow(painter, target.symbol, style.symbolPoints, target.glowColour, style.glowRadius, globeCentre,
             canvas.ratio);
    BrowserPainting::drawSymbol(painter, target.symbol, style.symbolPoints, target.colour, globeCentre, canvas.ratio);
    painter.setFont(code);
    painter.setPen(target.colour);
    const QFontMetricsF codeMetrics(code);
    // Two points to spare keep rounding from cutting the last character.
    painter.drawText(QRectF(globeCentre.x() + style.symbolPoints / 2 + 7, at.y() - codeMetrics.height() / 2,
                            codeWidth + 2, codeMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("</>"));
    painter.restore();
}

struct FaceLabel
{
    QString text;
    QFont font;
    QColor colour;
};

// The lines beside the tile of an icon-row face.
QVector<FaceLabel> faceLabels(VeskCardFace kind, const VeskItem &item, const NolvarisTheme &theme)
{
    switch (kind) {
    case VeskCardFace::secure:
        return {{QStringLiteral("SECURE NOTE"), BrowserPainting::font(9.5, QFont::ExtraBold, 1.2), theme.tertiary},
                {QStringLiteral("Keychain protected"),
                 BrowserPainting::font(BrowserPainting::TextStyle::caption, QFont::DemiBold), theme.secondary}};
    case VeskCardFace::activity:
        return {{QStringLiteral("ACTIVITY"), BrowserPainting::font(10, QFont::ExtraBold, 1.1), theme.secondary},
                {QStringLiteral("NOLVARIS Mobile"), BrowserPainting::font(BrowserPainting::TextStyle::caption2),
                 theme.tertiary}};
    case VeskCardFace::document: {
        QVector<FaceLabel> labels{
            {item.formatBadge(), BrowserPainting::font(10, QFont::ExtraBold, 1.1), theme.secondary}};
        // Without a file name the badge stands alone, and paintIconRowFace centres what there is.
        if (const std::optional<QString> name = VeskCardFaceText::fileName(item))
            labels.append({*name, BrowserPainting::font(BrowserPainting::TextStyle::caption2), theme.tertiary});
        return labels;
    }
    case VeskCardFace::link: {
        QVector<FaceLabel> labels{{QStringLiteral("LINK"), BrowserPainting::font(9, QFont::Bold, 1.4), theme.tertiary}};
        if (const std::optional<QString> host = VeskCardFaceText::linkHost(item))
            labels.append({*host, BrowserPainting::font(BrowserPainting::TextStyle::caption, QFont::DemiBold),
                           theme.secondary});
        return labels;
    }
    // The other faces have no tile row and so no labels.
    default:
        return {};
    }
}

// An icon row: the tile with the target on it, the labels beside it and, for a link, the arrow at the end.
void paintIconRowFace(const FaceCanvas &canvas, const FaceTarget &target, VeskCardFace kind, const VeskItem &item)
{
    QPainter &painter = canvas.painter;
    const QRectF &face = canvas.face;
    const VeskCardFaceStyle &style = target.style;
    const double left = face.left() + 14;
    const double right = face.right() - 14;
    // The tile stands 14 in from the left and is centred in height; the labels are later placed
    // from its right edge.
    const QPointF tileCentre(left + style.tileSide / 2, face.center().y());
    const QRectF tile(tileCentre.x() - style.tileSide / 2, tileCentre.y() - style.tileSide / 2, style.tileSide,
                      style.tileSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(BrowserPainting::material(canvas.theme, Material::thin));
    BrowserPainting::paintInBands(painter, tile.toAlignedRect().adjusted(-1, -1, 1, 1), canvas.ratio, [&] {
        if (style.tile == VeskCardFaceStyle::Tile::circle)
            painter.drawEllipse(tile);
        else
            painter.drawPath(BrowserPainting::roundedPath(tile, style.tileRadius));
    }, 24);
    target.draw(painter, tileCentre, canvas.ratio);

    const QVector<FaceLabel> labels = faceLabels(kind, item, canvas.theme);
    double labelRight = right;
    if (kind == VeskCardFace::link) {
        const double arrow = 12;
        BrowserPainting::drawSymbol(painter, QStringLiteral("arrow.up.right"), arrow, canvas.theme.tertiary,
                                    QPointF(right - arrow / 2, face.center().y()), canvas.ratio);
        // The labels of a link end 8 before the arrow, 20 short of the usual edge, so a long host
        // name is elided and does not run into it.
        labelRight = right - arrow - 8;
    }
    double total = 0;
    for (const FaceLabel &label : labels)
        total += QFontMetricsF(label.font).height();
    // Three points go between the lines but not after the last: heights of 12 and 14 make 29, so
    // the first line starts 14.5 above the middle. With no labels the gap count would be -1, hence
    // the limit at 0.
    total += 3 * std::max<qsizetype>(0, labels.size() - 1);
    double y = face.center().y() - total / 2;
    const double textLeft = tile.right() + 12;
    for (const FaceLabel &label : labels) {
        // On a very narrow card the tile can leave no room, and the width must not turn negative.
        drawLine(painter, QPointF(textLeft, y), std::max(0.0, labelRight - textLeft), label.text, label.font,
                 label.colour);
        y += QFontMetricsF(label.font).height() + 3;
    }
}

} // namespace

void VeskCardDelegate::paintFace(QPainter &painter, const QRectF &face, const QPainterPath &facePath,
                                 const VeskCard &card, double hover, const NolvarisTheme &theme,
                                 const QImage *thumbnail, qreal ratio)
{
    // The card decides the kind once, and background, symbol, style and labels all follow from it.
    const VeskCardFace kind = card.cardFace();
    const FaceCanvas canvas{painter, face, facePath, theme, ratio};
    if (kind == VeskCardFace::thumbnail) {
        paintThumbnailFace(canvas, thumbnail);
        return;
    }
    paintFaceBackground(canvas, kind);

    const FaceTarget target(VeskCard::faceStyle(kind), VeskCard::faceSymbol(kind, card.item), hover, theme);
    switch (kind) {
    case VeskCardFace::photo:
        target.draw(painter, face.center(), ratio);
        return;
    case VeskCardFace::quote:
        // The quote mark keeps to the top left with an inset of 18. As the symbol is placed by its
        // centre, half its size is added.
        target.draw(
            painter,
            QPointF(face.left() + 18 + target.style.symbolPoints / 2, face.top() + 18 + target.style.symbolPoints / 2),
            ratio);
        return;
    case VeskCardFace::web:
        paintWebFace(canvas, target);
        return;
    default:
        // Secure, activity, document and link faces come here.
        paintIconRowFace(canvas, target, kind, card.item);
        return;
    }
}

QRectF VeskCardDelegate::syncSymbolRect(const QRectF &frame, const VeskCard &card) const
{
    // Just before the dates at the trailing end of the text block's header row.
    const double datesWidth = widthOfLines(QFontMetricsF(dateFont()), dateLines(card.item));
    // On a card 200 wide with dates 60 wide, the dates start at 128 and the centre is at 114. The
    // 16 point box then ends at 122, which leaves 6 before the dates.
    const QPointF centre = frame.topLeft() + QPointF(frame.width() - 12 - datesWidth - 14, card.faceHeight() + 8 + 7);
    return QRectF(centre - QPointF(8, 8), QSizeF(16, 16));
}

// Fills the block from the top: header row, title, then the place for the hint. The format label
// is fixed at the foot, and the excerpt gets what remains between. `y` is the first free height
// throughout, so the order of the steps matters.
void VeskCardDelegate::paintTextBlock(QPainter &painter, const QRectF &block, const VeskCard &card,
                                      const VeskCardLook &look, const NolvarisTheme &theme, qreal ratio,
                                      const QPair<QString, QString> &dates, VeskRichTextSnippet *snippet,
                                      HintLine &hint)
{
    // The caller's line is reset first, so that a card without a hint reports none.
    hint = {};
    const VeskItem &item = card.item;
    // Header row: kind symbol, then the sync arrows and the dates at the trailing end.
    const QFont datesFont = dateFont();
    const QFontMetricsF dateMetrics(datesFont);
    const double datesWidth = widthOfLines(dateMetrics, dates);
    const double datesHeight = 2 * dateMetrics.height() + 1;
    // The width was measured from this very text; the extra point keeps a rounding difference from
    // eliding it.
    drawLine(painter, QPointF(block.right() - datesWidth, block.top()), datesWidth + 1, dates.first, datesFont,
             theme.tertiary, Qt::AlignRight);
    drawLine(painter, QPointF(block.right() - datesWidth, block.top() + dateMetrics.height() + 1), datesWidth + 1,
             dates.second, datesFont, theme.tertiary, Qt::AlignRight);
    const double symbolSide = 13;
    const double h = look.kindSymbolHover;
    // At full hover the symbol moves 1.5 to the right and 2 up.
    const QPointF symbolCentre(block.left() + symbolSide / 2 + 1.5 * h, block.top() + symbolSide / 2 + 1 - 2 * h);
    const QString kindSymbol = card.kindSymbol();
    drawGlow(painter, kindSymbol, symbolSide, opacity(theme.accent, 0.3 * std::clamp(h, 0.0, 1.0)), 4, symbolCentre, ratio);
    BrowserPainting::drawSymbol(painter, kindSymbol, symbolSide,
                                mixColour(theme.secondary, opacity(theme.accent, 0.98), h), symbolCentre, ratio);

    // The header takes at least 16, so the kind symbol has its room even if the dates are lower
    // than that.
    double y = block.top() + std::max(16.0, datesHeight) + 5;

    // The format label sits at the bottom. The title and the hint of a search come first: where both leave no
    // room for the label, the label gives way.
    const QFont labelFont = BrowserPainting::font(10.5, QFont::DemiBold, 0.25);
    const QFontMetricsF labelMetrics(labelFont);
    const double labelTop = block.bottom() - labelMetrics.height();
    const bool showsHint = card.showsHint() && look.hint > 0.001;
    const QFontMetricsF hintMetrics(cardHintFont());

    const QFont titleFont = BrowserPainting::font(card.titlePoints(), QFont::Bold);
    const QFontMetricsF titleMetrics(titleFont);
    // With a hint the title may use the room down to 3 above the hint's line, even over the
    // label's place. Without one it must end 4 above the label.
    const double titleLimit = showsHint ? block.bottom() - 3 - hintMetrics.height() : labelTop - 4;
    // Room for 50 at a line spacing of 20 gives 2 lines, room for 30 gives 1. Even with no room at
    // all, one line of the title is drawn.
    const int titleLines = std::clamp(int((titleLimit - y) / titleMetrics.lineSpacing()), 1, 2);
    painter.setFont(titleFont);
    painter.setPen(theme.primary);
    for (const QString &line : BrowserPainting::wrappedLines(item.displayTitle(), titleFont, block.width(), titleLines)) {
        painter.drawText(QRectF(block.left(), y, block.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignTop, line);
        y += titleMetrics.lineSpacing();
    }

    if (showsHint) {
        // Drawn over the card's kept face, so it fades without the face being made again.
        y += 3;
        // Only the place is noted here; composeBody has the text drawn. Moving `y` on keeps the
        // label and the excerpt clear of it.
        hint = {true, QPointF(block.left(), y), block.width()};
        y += hintMetrics.height();
    }

    // The label needs a gap of 4 above it; half a point is forgiven, so that rounding does not
    // make it disappear.
    const bool label = y + 4 <= labelTop + 0.5;
    if (label)
        drawLine(painter, QPointF(block.left(), labelTop), block.width(), card.formatLabel(), labelFont, theme.secondary);
    const double limit = label ? labelTop - 4 : block.bottom();

    // The excerpt.
    QString excerpt;
    QFont excerptFont;
    bool secure = false;
    // Checked before the kinds below, so a protected item shows this fixed line and not its own
    // text.
    if (item.isLegacyProtected()) {
        secure = true;
        excerpt = QStringLiteral("Protected in Keychain");
        excerptFont = BrowserPainting::font(11.5, QFont::Medium);
    } else if (item.kind == VeskKind::text && item.text && card.richTextData && snippet && limit - (y + 4) >= 28) {
        // The note's own formatting, 28 to 32 high; where that does not fit, its plain text below.
        const double top = y + 4;
        const double height = std::min(32.0, limit - top);
        // The snippet still holds the palette, text and size of the last card, so all three are
        // set each time before it is rendered.
        snippet->setPalette(theme.palette());
        snippet->setRtfData(*card.richTextData);
        snippet->resize(int(block.width()), int(height));
        // Only the child widgets are rendered, without the snippet's own background, so the card's
        // base stays visible behind the text.
        snippet->render(&painter, QPointF(block.left(), top).toPoint(), QRegion(), QWidget::DrawChildren);
        return;
    } else if (item.kind == VeskKind::text && item.text) {
        excerpt = *item.text;
        excerptFont = BrowserPainting::font(12);
    } else if (item.kind == VeskKind::url && item.urlString) {
        excerpt = *item.urlString;
        excerptFont = NolvarisFonts::mono(11.5);
    }
    // A kind with no text to show, or an empty text, ends after the title and the label.
    if (excerpt.isEmpty() && !secure)
        return;
    const QFontMetricsF excerptMetrics(excerptFont);
    y += 4;
    // Whole lines only: 29.5 of room at a spacing of 15 counts as 30 and gives 2. The half point
    // makes up for rounding, and a protected item gets a single line.
    const int lines = std::min(secure ? 1 : 2, int((limit - y + 0.5) / excerptMetrics.lineSpacing()));
    if (lines < 1)
        return;
    double x = block.left();
    if (secure) {
        BrowserPainting::drawSymbol(painter, QStringLiteral("key.fill"), 11.5, theme.secondary,
                                    QPointF(x + 6, y + excerptMetrics.height() / 2), ratio);
        // The key takes 12 and a gap of 5, and the text to its right gets that much less width.
        x += 12 + 5;
    }
    painter.setFont(excerptFont);
    painter.setPen(theme.secondary);
    for (const QString &line : BrowserPainting::wrappedLines(excerpt, excerptFont, block.right() - x, lines)) {
        painter.drawText(QRectF(x, y, block.right() - x, excerptMetrics.height()), Qt::AlignLeft | Qt::AlignTop, line);
        y += excerptMetrics.lineSpacing();
    }
}

// Draws a capsule in the top right corner of the frame that grows and fades in with `shown`.
void VeskCardDelegate::paintBadge(QPainter &painter, const QRectF &frame, VeskCardBadge badge, double shown,
                                  const NolvarisTheme &theme, qreal ratio) const
{
    const bool broughtBack = badge == VeskCardBadge::broughtBack;
    const QString text = broughtBack ? QStringLiteral("Brought Back") : QStringLiteral("Closest");
    const QString symbol = broughtBack ? QStringLiteral("arrow.uturn.backward") : QStringLiteral("sparkles");
    const QColor colour = broughtBack ? theme.accent : theme.secondary;
    const QFont font = BrowserPainting::font(BrowserPainting::TextStyle::caption2, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const double symbolSide = 10;
    // Padding, symbol, gap, text and padding: a text 60 wide makes 9 + 10 + 5 + 60 + 9 = 93. The
    // positions below use the same numbers.
    const double width = 9 + symbolSide + 5 + metrics.horizontalAdvance(text) + 9;
    const double height = std::max(symbolSide, metrics.height()) + 10;
    const QRectF capsule(frame.right() - 8 - width, frame.top() + 8, width, height);
    painter.save();
    // The opacity is clamped and the scale is not, so a value above 1 makes the badge swell
    // without other effect. The small floor keeps the transform from collapsing to nothing.
    painter.setOpacity(painter.opacity() * std::clamp(shown, 0.0, 1.0));
    scaleAbout(painter, capsule.center(), std::max(0.00001, shown));
    const QPainterPath path = BrowserPainting::roundedPath(capsule, height / 2);
    painter.fillPath(path, BrowserPainting::material(theme, Material::thick));
    if (broughtBack)
        painter.strokePath(path, QPen(opacity(theme.accent, 0.16), 0.8));
    BrowserPainting::drawSymbol(painter, symbol, symbolSide, colour,
                                QPointF(capsule.left() + 9 + symbolSide / 2, capsule.center().y()), ratio);
    painter.setFont(font);
    painter.setPen(colour);
    // The box is as wide as the whole capsule, more than the measured text needs; with the text
    // set to the left the surplus has no effect.
    painter.drawText(QRectF(capsule.left() + 9 + symbolSide + 5, capsule.top(), width, height),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
}
