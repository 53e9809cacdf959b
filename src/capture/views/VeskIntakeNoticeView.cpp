/*
 * Builds and paints a floating card from one notice: a small symbol, a wrapping title and an
 * optional detail line on a translucent rounded panel with a shadow. The constructor copies the
 * notice and creates the child widgets once; with no setter, a different notice needs a new card.
 * The symbol is painted from the notice's kind and the panel by the card's own paint event,
 * beneath the children. The detail label keeps its full text and shortens it afresh as its width
 * or font changes, while showsDetail decides both its visibility and the accessible name.
 */
#include "capture/views/VeskIntakeNoticeView.h"

#include "ui/BrowserPainting.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// A font of the given size in design points (one point is one device-independent pixel).
QFont fontOfPoints(const QWidget *widget, double points, QFont::Weight weight)
{
    QFont font = widget->font();
    const double dpi = widget->logicalDpiY() > 0 ? widget->logicalDpiY() : 96.0;
    // Qt turns a point size into pixels by multiplying by dpi / 72, so the inverse is applied
    // here. At 96 dpi, 12.5 design points become 9.375 font points, which are drawn 12.5 pixels
    // high.
    font.setPointSizeF(points * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}

// The kind's symbol, drawn in the tint: a check in a circle, a turning arrow in a circle, a stack, or
// (for what was not kept) an exclamation mark in the warning colour.
class NoticeIcon : public QWidget
{
public:
    NoticeIcon(VeskIntakeNoticeKind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
    {
        setFixedSize(16, 16);
        // The symbol carries no accessible name of its own; the card's name speaks for the whole
        // notice.
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tint = VeskIntakeNoticeView::tint();
        // Inset by one pixel so the smoothed edge of the circle is not clipped. This leaves a 14
        // by 14 box starting at (1, 1), and the marks below are placed as fractions of it.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // Drawing the marks in the palette's base colour makes them look cut out of the tinted
        // disc.
        QPen cut(palette().color(QPalette::Base), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        switch (m_kind) {
        case VeskIntakeNoticeKind::captured: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawEllipse(box);
            painter.setPen(cut);
            QPainterPath check;
            // In the 14-pixel box the check runs from about (4.9, 8.3) down to (7.2, 10.5) and up
            // to (11.1, 5.8).
            check.moveTo(box.left() + box.width() * 0.28, box.top() + box.height() * 0.52);
            check.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
            check.lineTo(box.left() + box.width() * 0.72, box.top() + box.height() * 0.34);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(check);
            break;
        }
        case VeskIntakeNoticeKind::duplicate: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawEllipse(box);
            painter.setPen(cut);
            painter.setBrush(Qt::NoBrush);
            const QRectF turn(box.left() + box.width() * 0.36, box.top() + box.height() * 0.28, box.width() * 0.36,
                              box.height() * 0.40);
            QPainterPath arrow;
            // Starts at the bottom centre, exactly where the arc begins, so arcTo adds no joining
            // line.
            arrow.moveTo(turn.center().x(), turn.bottom());
            // Qt measures angles counter-clockwise from three o'clock. From -90 a sweep of 180
            // runs from the bottom through the right side to the top, which gives the right half
            // of the oval; the line after it leads left to the arrow's head.
            arrow.arcTo(turn, -90, 180);
            arrow.lineTo(box.left() + box.width() * 0.30, turn.top());
            painter.drawPath(arrow);
            QPainterPath head;
            const QPointF tip(box.left() + box.width() * 0.28, turn.top());
            head.moveTo(tip + QPointF(3, -3));
            head.lineTo(tip);
            head.lineTo(tip + QPointF(3, 3));
            painter.drawPath(head);
            break;
        }
        case VeskIntakeNoticeKind::unsaved: {
            // An exclamation mark in a circle of the warning colour.
            painter.setPen(Qt::NoPen);
            painter.setBrush(VeskIntakeNoticeView::warningTint());
            painter.drawEllipse(box);
            painter.setPen(cut);
            const double x = box.center().x();
            painter.drawLine(QPointF(x, box.top() + box.height() * 0.26), QPointF(x, box.top() + box.height() * 0.56));
            // A point drawn with a round-capped pen becomes a dot as wide as the pen, here 1.7
            // pixels.
            painter.drawPoint(QPointF(x, box.top() + box.height() * 0.74));
            break;
        }
        case VeskIntakeNoticeKind::progress: {
            // An arrow down into a tray, in a circle.
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawEllipse(box);
            painter.setPen(cut);
            painter.setBrush(Qt::NoBrush);
            const double x = box.center().x();
            painter.drawLine(QPointF(x, box.top() + box.height() * 0.24), QPointF(x, box.top() + box.height() * 0.58));
            QPainterPath head;
            head.moveTo(x - box.width() * 0.16, box.top() + box.height() * 0.44);
            head.lineTo(x, box.top() + box.height() * 0.60);
            head.lineTo(x + box.width() * 0.16, box.top() + box.height() * 0.44);
            painter.drawPath(head);
            painter.drawLine(QPointF(box.left() + box.width() * 0.28, box.top() + box.height() * 0.74),
                             QPointF(box.right() - box.width() * 0.28, box.top() + box.height() * 0.74));
            break;
        }
        case VeskIntakeNoticeKind::version: {
            painter.setPen(QPen(palette().color(QPalette::Base), 1));
            painter.setBrush(tint);
            // Draws from back to front so that the nearer sheets cover the farther ones. The
            // offsets are 5, 2.5 and 0: the back sheet is a 9-pixel square at (6, 1) and the front
            // one at (1, 6), so together they just fill the 14-pixel box. The base-coloured
            // outline keeps them apart.
            for (int layer = 2; layer >= 0; --layer) {
                const double offset = layer * 2.5;
                painter.drawRoundedRect(QRectF(box.left() + offset, box.top() + 5 - offset, box.width() - 5,
                                               box.height() - 5),
                                        2, 2);
            }
            break;
        }
        }
    }

private:
    VeskIntakeNoticeKind m_kind;
};

} // namespace

// One line of text shortened in its middle to the width it gets; asks for its full width.
class VeskElidedLabel : public QLabel
{
public:
    VeskElidedLabel(const QString &full, QWidget *parent) : QLabel(parent), m_full(full)
    {
        // Line feeds become spaces because the label is measured and shortened as a single line.
        m_full.replace(QLatin1Char('\n'), QLatin1Char(' '));
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        relayout();
    }
    QSize sizeHint() const override
    {
        // Measured from the full text, not the shortened one on show. Otherwise a label once
        // squeezed would ask for its squeezed width and not grow back when room returns. It also
        // means that setting the text during a resize does not change the size asked for.
        return QSize(fontMetrics().horizontalAdvance(m_full) + 2, fontMetrics().height());
    }
    // Three ellipses wide, so a long detail can be squeezed and does not force the card to its
    // full width.
    QSize minimumSizeHint() const override { return QSize(fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3, fontMetrics().height()); }
    void relayout() { setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(width(), 1))); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        relayout();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        // The constructor of the card sets the font after the label is made, so the text has to be
        // measured again with the new metrics.
        if (event->type() == QEvent::FontChange)
            relayout();
    }

private:
    QString m_full;
};

QColor VeskIntakeNoticeView::tint()
{
    return QColor::fromRgbF(0.32f, 0.70f, 1.0f, 1.0f);
}

QColor VeskIntakeNoticeView::warningTint()
{
    return QColor::fromRgbF(1.0f, 0.62f, 0.04f, 1.0f);
}

VeskIntakeNoticeView::VeskIntakeNoticeView(const VeskIntakeNotice &notice, QWidget *parent)
    : QWidget(parent), m_notice(notice)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(9);

    m_icon = new NoticeIcon(notice.kind, this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(notice.title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(fontOfPoints(this, 12.5, QFont::DemiBold));
    column->addWidget(m_title);

    // The label is made even without a detail, with an empty text, and hidden further down.
    // m_detail is therefore set for the card's whole life.
    m_detail = new VeskElidedLabel(m_notice.detail.value_or(QString()), this);
    m_detail->setFont(fontOfPoints(this, 11, QFont::Normal));
    QPalette secondary = m_detail->palette();
    QColor text = secondary.color(QPalette::WindowText);
    // The detail takes the theme's own text colour at 62 percent opacity, so it stays fainter than
    // the title on light and dark palettes.
    text.setAlphaF(0.62f);
    secondary.setColor(QPalette::WindowText, text);
    m_detail->setPalette(secondary);
    m_detail->setVisible(showsDetail());
    column->addWidget(m_detail);
    row->addLayout(column, 1);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 26));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    // The widget takes ownership of the effect. The effect applies to the card with its children,
    // so the shadow follows what they paint together.
    setGraphicsEffect(shadow);

    // Read as one element: the title and the detail together.
    setAccessibleName(showsDetail() ? notice.title + QStringLiteral(", ") + *notice.detail : notice.title);
}

bool VeskIntakeNoticeView::showsDetail() const
{
    // A detail that is present but empty counts as none, which keeps a blank line out of the card
    // and a trailing comma out of the accessible name.
    return m_notice.detail && !m_notice.detail->isEmpty();
}

QString VeskIntakeNoticeView::shownDetail() const
{
    return showsDetail() ? m_detail->text() : QString();
}

void VeskIntakeNoticeView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.8 pen width, so the whole outline falls inside the widget instead of
    // being cut at its edge.
    const QRectF card = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.86f);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.08f);
    painter.setPen(QPen(outline, 0.8));
    painter.setBrush(material);
    // In bands low enough that the fill and outline stay on this thread.
    BrowserPainting::paintInBands(painter, event->rect(), devicePixelRatioF(),
                                  [&] { painter.drawRoundedRect(card, 12, 12); }, 24);
}
