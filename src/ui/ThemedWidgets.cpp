/*
 * Supplies widgets and helpers that paint or lay themselves out in the theme's colours. Two event
 * filters change how existing controls answer the wheel and a press. ElidedLabel and FittedText
 * keep their full text apart from the shown one and shorten it anew as their width changes. Frames
 * go through drawRoundedFrame, which either draws from corners or hands a small frame to drawKept
 * and its image cache. FlowRow uses one routine, arrange, both to measure and to place its
 * widgets, so the height it reports fits the lines it makes.
 */
#include "ui/ThemedWidgets.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/BrowserPainting.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace ThemedWidgets {

namespace {

// Hands an unfocused control's wheel events to the scrolling column around it.
class WheelPasser : public QObject
{
public:
    using QObject::QObject;

    // Returning false lets the control handle the event as usual; true ends it here. An unfocused
    // control thus never changes its value by the wheel, even when no scroll area is found around
    // it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *control = static_cast<QWidget *>(watched);
        if (event->type() != QEvent::Wheel || control->hasFocus())
            return false;
        QWidget *ancestor = control->parentWidget();
        while (ancestor && !qobject_cast<QAbstractScrollArea *>(ancestor))
            ancestor = ancestor->parentWidget();
        if (auto *column = qobject_cast<QAbstractScrollArea *>(ancestor)) {
            const auto *wheel = static_cast<QWheelEvent *>(event);
            QWidget *viewport = column->viewport();
            // The position in a wheel event is local to its receiver, so a copy is made with the
            // point mapped to the viewport; the global point and the rest carry over unchanged.
            // sendEvent delivers at once, so the copy can live on the stack.
            QWheelEvent passed(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                               wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                               wheel->phase(), wheel->inverted(), wheel->source());
            QCoreApplication::sendEvent(viewport, &passed);
        }
        event->accept();
        return true;
    }
};

// Moves a slider's handle to the place a press on its track names; the press then goes on as a drag of
// the handle from there.
class ClickJumper : public QObject
{
public:
    using QObject::QObject;

    // Returns false on every path, so the slider still gets the press. By then the handle lies
    // under the pointer, and the slider takes the press as the start of a drag.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *slider = static_cast<QSlider *>(watched);
        if (event->type() != QEvent::MouseButtonPress || !slider->isEnabled()
            || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        // The style places handle and groove from this option alone, so it has to describe the
        // slider's present state; a field left at its default could put the handle somewhere other
        // than where it is seen.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.singleStep = slider->singleStep();
        option.pageStep = slider->pageStep();
        // A horizontal slider runs backwards if exactly one of inverted appearance and
        // right-to-left layout applies. A vertical one has its maximum at the top unless inverted,
        // which the style counts as upside down.
        option.upsideDown = slider->orientation() == Qt::Horizontal
            ? slider->invertedAppearance() != (option.direction == Qt::RightToLeft)
            : !slider->invertedAppearance();
        option.tickPosition = slider->tickPosition();
        option.tickInterval = slider->tickInterval();
        option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
        QStyle *style = slider->style();
        const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        // A press on the handle itself must not move it, or grabbing it off centre would change
        // the value.
        if (handle.contains(at))
            return false;
        const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
        const bool horizontal = slider->orientation() == Qt::Horizontal;
        const int length = horizontal ? handle.width() : handle.height();
        const int start = horizontal ? groove.x() : groove.y();
        const int span = (horizontal ? groove.width() : groove.height()) - length;
        // Half the handle is taken off so that its middle, not its edge, lands under the pointer.
        // With a groove of 200 from 0 and a handle of 20, a press at 100 gives place 90 of a span
        // of 180, the middle of the range.
        const int place = (horizontal ? at.x() : at.y()) - start - length / 2;
        slider->setSliderPosition(
            QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(), place, span, option.upsideDown));
        // With tracking off, setting the position moves the handle but leaves the value behind;
        // the action brings the value along.
        slider->triggerAction(QAbstractSlider::SliderMove);
        return false;
    }
};

} // namespace

void jumpToClickedPlace(QSlider *slider)
{
    // The slider is the filter's parent, so both go together.
    slider->installEventFilter(new ClickJumper(slider));
}

void passWheelUnlessFocused(QWidget *control)
{
    // Strong focus comes by tab or click but not by the wheel. A control that took focus from the
    // wheel would stop passing the events on.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelPasser(control));
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Markup in the text is shown as typed rather than interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
    return label;
}

QLabel *symbolLabel(const QString &symbol, double points, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Rendered once, for this colour and the label's pixel ratio at this moment; unlike a view
    // that paints itself, it does not follow later changes of either.
    label->setPixmap(Artwork::symbol(symbol, points, colour, label->devicePixelRatioF()));
    label->setFixedSize(int(std::ceil(points)), int(std::ceil(points)));
    label->setProperty("symbol", symbol);
    return label;
}

ElidedLabel::ElidedLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
    : QLabel(text, parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    setPalette(palette);
}

QSize ElidedLabel::sizeHint() const
{
    // Measured on the full text, not the shown one. Otherwise a label once shortened would ask
    // only for its shortened width and never grow back.
    return {fontMetrics().horizontalAdvance(m_full) + 1, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Leaves room for the first two letters and an ellipsis, so a layout may squeeze the label
    // without its text vanishing.
    return {fontMetrics().horizontalAdvance(m_full.left(2) + QChar(0x2026)), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    shorten();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        shorten();
}

void ElidedLabel::shorten()
{
    // Starts from the full text each time, so letters return when the label widens. The text is
    // set only if it differs, which spares a new layout on every step of a resize.
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width());
    if (shown != text())
        setText(shown);
}

FittedText::FittedText(const QString &text, const QFont &font, const QColor &colour, QWidget *parent,
                       int maximumLines)
    : QTextEdit(parent), m_text(text), m_maximumLines(maximumLines)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selectable, but read-only text shows no blinking caret.
    setCursorWidth(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    document()->setDocumentMargin(0);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, colour);
    setPalette(palette);
    setPlainText(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Connected after the first text is set, hence the direct call below. From then on, whatever
    // changes the document's size also refits the height.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    fitHeight();
}

QSize FittedText::sizeHint() const
{
    // The height is the one fitHeight has fixed; only the width is a suggestion, and the expanding
    // policy lets it grow.
    return {80, height()};
}

QSize FittedText::minimumSizeHint() const
{
    return {20, height()};
}

void FittedText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // The text is shortened first, because the height is then taken from what is actually shown.
    shorten();
    fitHeight();
}

void FittedText::setShortenedInTheMiddle(bool middle)
{
    m_middle = middle;
    shorten();
}

// Counts the lines a text would take without touching the document, so shorten can try many
// candidates unseen. Font and wrap mode have to match those of the editor, or the count would
// differ from what is displayed.
int FittedText::linesAt(const QString &text, double width) const
{
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

void FittedText::shorten()
{
    // Zero or fewer maximum lines means no limit. Without a width yet there is nothing to measure
    // against; resizeEvent calls again later.
    if (m_maximumLines <= 0 || viewport()->width() <= 0)
        return;
    const double width = viewport()->width();
    // In the middle: half the letters kept from each end; at the end: the beginning, without the blanks
    // before the ellipsis.
    const auto shortened = [this](qsizetype kept) {
        // The odd letter goes to the beginning: 5 kept of "abcdefgh" give 3 from the left and 2
        // from the right, "abc…gh".
        if (m_middle)
            return m_text.left(kept - kept / 2) + QChar(0x2026) + m_text.right(kept / 2);
        QString beginning = m_text.left(kept);
        while (!beginning.isEmpty() && beginning.back().isSpace())
            beginning.chop(1);
        return beginning + QChar(0x2026);
    };
    QString shown = m_text;
    if (linesAt(m_text, width) > m_maximumLines) {
        // The most letters that still fit.
        qsizetype fits = 0;
        qsizetype low = 1, high = m_text.size() - 1;
        // A binary search, which relies on more letters never taking fewer lines. For 10 letters
        // with room for 6 it tries 5 (fits), 7 (too long) and 6 (fits), then stops with 6. The
        // search ends at one letter less than the whole, already known not to fit. If not even one
        // letter fits, the ellipsis stands alone.
        while (low <= high) {
            const qsizetype kept = (low + high) / 2;
            if (linesAt(shortened(kept), width) <= m_maximumLines) {
                fits = kept;
                low = kept + 1;
            } else {
                high = kept - 1;
            }
        }
        shown = shortened(fits);
    }
    // Setting the text resets the document and any selection in it, so an unchanged result is left
    // alone.
    if (shown != toPlainText())
        setPlainText(shown);
}

void FittedText::fitHeight()
{
    // Before the viewport has a width, 300 points stand in so that a first height can be worked
    // out.
    document()->setTextWidth(viewport()->width() > 0 ? viewport()->width() : 300);
    // Despite its name, this holds a height in points, not a number of lines. With a line spacing
    // of 16 and at most 3 lines, a document 80 high is held to 48; an empty one still gets one
    // line's height.
    int lines = int(std::ceil(document()->size().height()));
    if (m_maximumLines > 0)
        lines = std::min(lines, int(std::ceil(QFontMetricsF(font()).lineSpacing() * m_maximumLines)));
    const int wanted = std::max(lines, QFontMetrics(font()).height());
    // Fixing the height resizes the widget, and resizeEvent comes back here. The comparison ends
    // that circle once the height is right.
    if (height() != wanted)
        setFixedHeight(wanted);
}

void paintRoundedFrame(QPainter &painter, const QRectF &bounds, double radius, const QColor &fill,
                       const QColor &stroke, double strokeWidth)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its path, so the path is drawn in by half the stroke: with a stroke of 1 it
    // lies 0.5 inside and the line's outer edge meets the bounds.
    const double inset = strokeWidth / 2;
    const QPainterPath path = BrowserPainting::roundedPath(bounds.adjusted(inset, inset, -inset, -inset), radius);
    if (fill.alpha() > 0)
        painter.fillPath(path, fill);
    if (stroke.alpha() > 0) {
        painter.setPen(QPen(stroke, strokeWidth));
        painter.drawPath(path);
    }
}

// Paints once per key, pixel size and ratio, and afterwards copies the kept image to the painter's
// origin. The key must therefore name everything else that `paint` depends on, or a picture made
// for other values would be shown.
void drawKept(QPainter &painter, const QSize &size, qreal ratio, const QString &key,
              const std::function<void(QPainter &)> &paint)
{
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    // Weighed in kilobytes: a few dozen frames of a wide pane.
    static QCache<QString, QImage> kept(32 * 1024);
    // The ratio is part of the key because equal pixels can mean different drawings: 100 points at
    // ratio 2 and 200 points at ratio 1 are both 200 pixels wide, yet a radius of 4 covers 8
    // pixels in one and 4 in the other.
    const QString fullKey = QStringLiteral("%1|%2x%3@%4").arg(key).arg(pixels.width()).arg(pixels.height()).arg(ratio);
    const QImage *image = kept.object(fullKey);
    if (!image) {
        auto *made = new QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        made->setDevicePixelRatio(ratio);
        made->fill(Qt::transparent);
        {
            // Made in bands too, so that even the first paint of a size keeps to this thread.
            QPainter onImage(made);
            paintInBands(onImage, QRect(QPoint(), size), ratio, [&] { paint(onImage); });
        }
        image = made;
        kept.insert(fullKey, made, int(std::max<qsizetype>(1, made->sizeInBytes() / 1024)));
    }
    // Copied as it is: a smooth transform would take the slow path of the raster engine.
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(0, 0), *image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void drawRoundedFrame(QPainter &painter, const QSize &size, qreal ratio, double radius, const QColor &fill,
                      const QColor &stroke, double strokeWidth)
{
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    // The corner reaches past the curve and its stroke: the row and column after it are straight.
    const int corner = int(std::ceil((radius + strokeWidth) * ratio)) + 1;
    // Two corners and one straight pixel between them. A radius of 4 without stroke at ratio 2
    // gives corners of 9 and a side of 19. A frame 8 points wide has only 16 pixels there, so its
    // corners would overlap and it is kept as a whole instead.
    const int side = 2 * corner + 1;
    if (pixels.width() < side || pixels.height() < side) {
        // Names the values the painting below uses; drawKept adds the size and the ratio itself.
        const QString key = QStringLiteral("frame|%1|%2|%3|%4")
                                .arg(radius)
                                .arg(quint64(fill.rgba64()), 0, 16)
                                .arg(quint64(stroke.rgba64()), 0, 16)
                                .arg(strokeWidth);
        drawKept(painter, size, ratio, key, [&](QPainter &onImage) {
            paintRoundedFrame(onImage, QRectF(QPointF(), QSizeF(size)), radius, fill, stroke, strokeWidth);
        });
        return;
    }
    const double inset = strokeWidth / 2;
    const QPen pen(stroke, strokeWidth);
    // The outline takes a list of pens: a fully transparent stroke passes none, otherwise the list
    // is the single local pen, which outlives the call.
    BrowserPainting::drawRoundedOutline(painter, QRectF(QPointF(), QSizeF(size)).adjusted(inset, inset, -inset, -inset),
                                        radius, fill, stroke.alpha() > 0 ? std::span<const QPen>(&pen, 1)
                                                                         : std::span<const QPen>());
}

RoundedPanel::RoundedPanel(double radius, QColor fill, QColor stroke, QWidget *parent, double strokeWidth)
    : QWidget(parent), m_radius(radius), m_fill(fill), m_stroke(stroke), m_strokeWidth(strokeWidth)
{
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A capsule's radius is half the height of the inset outline, not of the widget: 20 high with
    // a stroke of 1 leaves an outline of 19 and a radius of 9.5.
    const double radius = m_capsule ? (height() - m_strokeWidth) / 2 : m_radius;
    drawRoundedFrame(painter, size(), devicePixelRatioF(), radius, m_fill, m_stroke, m_strokeWidth);
}

Divider::Divider(double opacity, QWidget *parent) : QWidget(parent), m_opacity(opacity)
{
    setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), NolvarisTheme::withOpacity(NolvarisTheme::of(this).separator, m_opacity));
}

HeaderIcon::HeaderIcon(const QString &symbol, QWidget *parent) : QWidget(parent), m_symbol(symbol)
{
    setFixedSize(sizeHint());
    setObjectName(QStringLiteral("PreviewHeaderIcon"));
}

// Swells the icon at once, holds it for 35 ms, then lets it settle over 360 ms. An animation still
// settling from an earlier pulse is stopped first, as its next step would overwrite the full
// pulse.
void HeaderIcon::startIconArrivalPulse()
{
    if (m_settle)
        m_settle->stop();
    m_pulse = 1;
    update();
    QTimer::singleShot(35, this, [this] {
        // Built at the first pulse and used again afterwards, so the connection is made just once.
        if (!m_settle) {
            m_settle = new QVariantAnimation(this);
            m_settle->setDuration(360);
            m_settle->setEasingCurve(QEasingCurve::OutCubic);
            connect(m_settle, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                m_pulse = value.toDouble();
                update();
            });
        }
        m_settle->setStartValue(1.0);
        m_settle->setEndValue(0.0);
        m_settle->start();
    });
}

void HeaderIcon::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_pulsesOnShow)
        startIconArrivalPulse();
}

void HeaderIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const QPointF centre = QRectF(rect()).center();
    // Everything below grows with the pulse. At 0 the tile is 30 wide with a glow reaching 3
    // beyond it; at 1 the scale is 1.22, the tile 36.6 and the reach 6.
    const double scale = 1.0 + 0.22 * m_pulse;
    const double side = 30 * scale;
    const QRectF tile(centre.x() - side / 2, centre.y() - side / 2, side, side);
    // The glow: from a small, faint shadow at rest to a wide, bright one while swollen.
    const double glowRadius = 3 + 3 * m_pulse;
    const double glowOpacity = 0.18 + 0.29 * m_pulse;
    QRadialGradient glow(centre, side / 2 + glowRadius);
    glow.setColorAt(0.55, NolvarisTheme::withOpacity(theme.accent, glowOpacity));
    glow.setColorAt(1.0, NolvarisTheme::withOpacity(theme.accent, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, side / 2 + glowRadius, side / 2 + glowRadius);
    const QPainterPath path = BrowserPainting::roundedPath(tile, 9 * scale);
    const QColor window = palette().color(QPalette::Window);
    // The opaque window colour goes down first, so that the glow does not shine through the thin
    // accent tint above it.
    painter.fillPath(path, window);
    painter.fillPath(path, NolvarisTheme::withOpacity(theme.accent, 0.11));
    BrowserPainting::drawSymbol(painter, m_symbol, 18 * scale, theme.accent, centre, devicePixelRatioF());
}

KindBadge::KindBadge(const QString &text, const QFont &font, QColor fill, QColor foreground, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(font), m_fill(fill), m_foreground(foreground)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize KindBadge::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    return {9 + metrics.horizontalAdvance(m_text) + 9, 4 + metrics.height() + 4};
}

void KindBadge::paintEvent(QPaintEvent *)
{
    // A badge squeezed below its full width paints nothing rather than a cut-off text.
    if (width() < sizeHint().width())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRectF frame(0, (height() - sizeHint().height()) / 2.0, sizeHint().width(), sizeHint().height());
    painter.fillPath(BrowserPainting::roundedPath(frame, frame.height() / 2), m_fill);
    painter.setFont(m_font);
    painter.setPen(m_foreground);
    painter.drawText(frame, Qt::AlignCenter, m_text);
}

TagChip::TagChip(const QString &tag, bool manual, const QFont &font, QWidget *parent)
    : QWidget(parent), m_tag(tag), m_manual(manual), m_font(font)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Surface all memories tagged #") + tag);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TagChip::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    // Must agree with paintEvent and removeMarkRect: 8 points at either end, and for a manual tag
    // a gap of 5 and a mark of 8 after the text.
    int width = 8 + metrics.horizontalAdvance(QStringLiteral("#") + m_tag) + 8;
    if (m_manual)
        width += 5 + 8;
    return {width, metrics.height() + 8};
}

QRect TagChip::removeMarkRect() const
{
    if (!m_manual)
        return {};
    // The mark lies from 16 to 8 points before the right end. The area reaches 3 further on both
    // sides and over the full height, so it is easier to hit.
    return QRect(width() - 8 - 8 - 3, 0, 8 + 6, height());
}

void TagChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const QRectF frame = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    const QPainterPath path = BrowserPainting::roundedPath(frame, frame.height() / 2);
    painter.fillPath(path, NolvarisTheme::withOpacity(theme.accent, 0.09));
    painter.setPen(QPen(NolvarisTheme::withOpacity(theme.accent, 0.18), 0.8));
    painter.drawPath(path);
    painter.setFont(m_font);
    painter.setPen(theme.accent);
    const QFontMetrics metrics(m_font);
    const QString label = QStringLiteral("#") + m_tag;
    painter.drawText(QRectF(8, 0, metrics.horizontalAdvance(label) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     label);
    if (m_manual) {
        const double x = 8 + metrics.horizontalAdvance(label) + 5;
        BrowserPainting::drawSymbol(painter, QStringLiteral("xmark"), 8, theme.secondary,
                                    QPointF(x + 4, height() / 2.0), devicePixelRatioF());
    }
}

void TagChip::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the chip does nothing, so a press can be taken back by dragging away.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (m_manual && removeMarkRect().contains(event->position().toPoint()))
        Q_EMIT removeRequested(m_tag);
    else
        Q_EMIT searchRequested(m_tag);
}

SegmentedPicker::SegmentedPicker(const QStringList &titles, const QFont &font, QWidget *parent)
    : QWidget(parent), m_titles(titles), m_font(font)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Changes the shown choice without emitting `chosen`, which is left to clicks; code can set the
// index without answering its own signal. An index outside the titles leaves no segment raised.
void SegmentedPicker::setCurrentIndex(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    update();
}

QSize SegmentedPicker::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    int widest = 0;
    for (const QString &title : m_titles)
        widest = std::max(widest, metrics.horizontalAdvance(title));
    // Segments share the width of the widest title plus 16, with 2 points of border at either end:
    // three titles of at most 40 points take 3 * 56 + 4 = 172.
    return {int(m_titles.size()) * (widest + 16) + 4, std::max(22, metrics.height() + 8)};
}

QRect SegmentedPicker::segmentRect(int index) const
{
    if (m_titles.isEmpty())
        return {};
    // Kept fractional so that rounding does not add up along the row: at a width of 105 with three
    // titles a segment is 33.67, and the left edges fall at 2, 35 and 69.
    const double segment = double(width() - 4) / double(m_titles.size());
    return QRect(int(2 + index * segment), 2, int(segment), height() - 4);
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme.controlBorder, 1));
    painter.setBrush(NolvarisTheme::withOpacity(theme.primary, 0.06));
    painter.drawRoundedRect(outer, 6, 6);
    painter.setFont(m_font);
    for (int i = 0; i < m_titles.size(); ++i) {
        const QRect area = segmentRect(i);
        if (i == m_current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.dark ? QColor(255, 255, 255, 60) : QColor(255, 255, 255));
            painter.drawRoundedRect(QRectF(area), 4.5, 4.5);
        } else if (i > 0 && i - 1 != m_current) {
            // A separator stands only between two unselected neighbours. With the second of four
            // segments chosen, just the line between the third and fourth remains.
            painter.setPen(QPen(NolvarisTheme::withOpacity(theme.primary, 0.14), 1));
            painter.drawLine(QPointF(area.left() + 0.5, area.top() + 4), QPointF(area.left() + 0.5, area.bottom() - 3));
        }
        painter.setPen(i == m_current ? theme.primary : theme.secondary);
        painter.drawText(area, Qt::AlignCenter, m_titles.at(i));
    }
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_titles.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            if (i != m_current) {
                // Set before the signal, so whoever hears it already finds the new index in place.
                // A click on the current segment is not reported.
                setCurrentIndex(i);
                Q_EMIT chosen(i);
            }
            return;
        }
    }
}

FlowRow::FlowRow(int spacing, int lineSpacing, QWidget *parent)
    : QWidget(parent), m_spacing(spacing), m_lineSpacing(lineSpacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes a layout ask heightForWidth, since the height depends on how many lines the width
    // forces.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FlowRow::addWidget(QWidget *widget, bool trailing)
{
    widget->setParent(this);
    m_entries.append({widget, trailing});
    updateGeometry();
}

// Breaks the visible widgets into lines, then walks the lines to sum up heights and, with `apply`,
// to place the widgets. Gives the total height and the number of lines; without `apply` nothing is
// moved.
std::pair<int, int> FlowRow::arrange(int width, bool apply) const
{
    struct Placed
    {
        const Entry *entry;
        QSize size;
    };
    QList<QList<Placed>> lines;
    int x = 0;
    for (const Entry &entry : m_entries) {
        if (entry.widget->isHidden())
            continue;
        const QSize size = entry.widget->sizeHint().expandedTo(entry.widget->minimumSizeHint());
        // The test on x keeps a widget wider than the row on a line of its own instead of opening
        // another. With a width of 100 and spacing 6, widgets of 40, 40 and 30 break before the
        // third, as 92 + 30 passes 100.
        if (lines.isEmpty() || (x > 0 && x + size.width() > width)) {
            lines.append(QList<Placed>());
            x = 0;
        }
        lines.last().append({&entry, size});
        x += size.width() + m_spacing;
    }
    int y = 0;
    for (const QList<Placed> &line : lines) {
        int height = 0;
        for (const Placed &placed : line)
            height = std::max(height, placed.size.height());
        if (apply) {
            int trailingWidth = 0;
            for (const Placed &placed : line)
                if (placed.entry->trailing)
                    trailingWidth += placed.size.width() + m_spacing;
            int left = 0;
            // Each trailing widget was counted with a spacing, one more than lies between them, so
            // one is given back. At width 200 and spacing 6, trailing widgets of 30 and 20 start
            // at 144 and 180 and end flush at 200.
            int right = std::max(0, width - trailingWidth + m_spacing);
            for (const Placed &placed : line) {
                // A reference, so that each side advances its own position. A trailing widget
                // alone on its line starts at the left like any other.
                int &at = placed.entry->trailing && line.size() > 1 ? right : left;
                const int top = y + (height - placed.size.height()) / 2;
                placed.entry->widget->setGeometry(at, top, std::min(placed.size.width(), width), placed.size.height());
                at += placed.size.width() + m_spacing;
            }
        }
        y += height + m_lineSpacing;
    }
    // The loop adds a line spacing after the last line too, which is taken off here: two lines of
    // 20 with spacing 4 make 44, not 48. With no visible widgets the height is 0.
    return {lines.isEmpty() ? 0 : y - m_lineSpacing, int(lines.size())};
}

int FlowRow::lineCount(int width) const
{
    return arrange(width, false).second;
}

int FlowRow::heightForWidth(int width) const
{
    return arrange(width, false).first;
}

QSize FlowRow::sizeHint() const
{
    // The preferred width puts the visible widgets on a single line; the spacing after the last
    // one is taken off below.
    int width = 0;
    for (const Entry &entry : m_entries)
        if (!entry.widget->isHidden())
            width += entry.widget->sizeHint().width() + m_spacing;
    width = std::max(0, width - m_spacing);
    return {width, heightForWidth(width)};
}

QSize FlowRow::minimumSizeHint() const
{
    // The row may shrink to its widest visible widget. The height goes with that narrow width,
    // where the lines are most numerous.
    int widest = 0;
    for (const Entry &entry : m_entries)
        if (!entry.widget->isHidden())
            widest = std::max(widest, entry.widget->sizeHint().width());
    return {widest, heightForWidth(widest)};
}

void FlowRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Here the widgets are actually placed; the measuring calls leave them where they are.
    arrange(width(), true);
}

} // namespace ThemedWidgets
