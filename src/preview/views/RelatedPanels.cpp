/*
 * Builds the preview's two lists of neighbouring memories, the versions panel and the related
 * panel, with rows that paint themselves. makeRelatedPanels asks the store for both lists, builds
 * panels from answers that come at once and adds later ones to the same holder. An empty list
 * yields no panel. The rows share one base class that turns pointer movement into an animated
 * hover value and runs the row's action on a click or key; the two subclasses only measure and
 * paint. A row's action selects its memory in the store, provided the store still exists.
 */
#include "preview/views/RelatedPanels.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "capture/CaptureText.h"
#include "capture/FileNameTitles.h"
#include "ui/BrowserPainting.h"
#include "preview/PreviewRules.h"
#include "ui/ThemedWidgets.h"
#include "store/VeskStore.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <memory>
#include <optional>

namespace {

// Measuring and painting both go through this, so a row's height follows the text factor just as
// its text does: 13 at a factor of 1.2 gives 15.6.
QFont relatedScaledFont(double base, double factor, QFont::Weight weight)
{
    return NolvarisFonts::ui(base * factor, weight);
}

void drawRelatedSymbol(QPainter &painter, const QString &name, const QPointF &centre, double side, const QColor &colour,
                       qreal ratio)
{
    const QPixmap glyph = Artwork::symbol(name, side, colour, ratio);
    // The pixmap's size is in device pixels, so it is divided by its ratio before centring: 48
    // pixels at a ratio of 2 take up 24 points. Without the division the glyph would be off centre
    // on scaled displays.
    const QSizeF size = QSizeF(glyph.size()) / glyph.devicePixelRatio();
    painter.drawPixmap(QPointF(centre.x() - size.width() / 2, centre.y() - size.height() / 2), glyph);
}

double relatedMix(double rest, double hovered, double progress)
{
    return rest + (hovered - rest) * progress;
}

// A panel's heading row: its own painted labels in a row.
QLabel *relatedHeadingText(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = ThemedWidgets::textLabel(text, font, colour, parent);
    // Keeps the heading's words from being selected or reacting to the mouse as text.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

// Rows

RelatedRow::RelatedRow(const VeskItem &item, double textFactor, std::function<void()> action, int hoverMs,
                       const QEasingCurve &hoverCurve, QWidget *parent)
    : QWidget(parent), m_item(item), m_factor(textFactor), m_action(std::move(action)),
      m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(hoverMs);
    m_animation->setEasingCurve(hoverCurve);
    // m_hover is the painted progress, 0 at rest and 1 when hovered, and is written only as the
    // animation runs. m_hovering is the target, which changes at once.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hover = value.toDouble();
        update();
    });
    setCursor(Qt::PointingHandCursor);
    // The row can be reached with Tab, but clicking it does not move the focus there.
    setFocusPolicy(Qt::TabFocus);
    // The height is fixed at the size hint, while the width follows the panel; the 240 in the
    // rows' hints is only a preference.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(item.displayTitle());
    // The painted title may be shortened, so the tooltip gives it in full.
    setToolTip(item.displayTitle());
}

void RelatedRow::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_animation->stop();
    m_animation->setStartValue(m_hover);
    m_animation->setEndValue(hovering ? 1.0 : 0.0);
    m_animation->start();
    // Repaints straight away, because RelatedVeskRow also picks colours from m_hovering itself,
    // which has changed before the first animation step.
    update();
}

void RelatedRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void RelatedRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void RelatedRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts on release, not on press. Qt keeps sending the mouse to the row while the button is
    // held, so a release outside it arrives here too and is ignored, which lets the user drag off
    // to change their mind.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
        m_action();
}

void RelatedRow::keyPressEvent(QKeyEvent *event)
{
    // Return, Enter on the keypad and Space do what a click does. Other keys, and these too when
    // there is no action, go to the base class so that parent widgets can handle them.
    const bool activates = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (activates && m_action)
        m_action();
    else
        QWidget::keyPressEvent(event);
}

// Versions panel rows

RelatedVersionRow::RelatedVersionRow(const VeskItem &item, double textFactor, std::function<void()> action,
                                     QWidget *parent)
    : RelatedRow(item, textFactor, std::move(action), 160, QEasingCurve::OutQuad, parent)
{
    setObjectName(QStringLiteral("RelatedVersionRow"));
}

// Used for the size hint and for painting; both must use the same font, or the two lines would no
// longer fit the row's height.
QFont RelatedVersionRow::titleFont() const
{
    return relatedScaledFont(13, m_factor, QFont::DemiBold);
}

QSize RelatedVersionRow::sizeHint() const
{
    const QFontMetrics title(titleFont());
    const QFontMetrics date(relatedScaledFont(12, m_factor, QFont::Normal));
    const int text = title.height() + 2 + date.height();
    // The padding is 7 above and below, and the content is at least as tall as the 25-point badge.
    // A title of 18 and a date of 16 make 36 with the gap, so the row is 50 high; very small text
    // leaves it at 39.
    return {240, 7 * 2 + std::max(25, text)};
}

void RelatedVersionRow::paintEvent(QPaintEvent *)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QPainter painter(this);
    ThemedWidgets::paintRoundedFrame(painter, rect(), 10,
                                     NolvarisTheme::withOpacity(theme.accent, relatedMix(0.025, 0.065, m_hover)),
                                     NolvarisTheme::withOpacity(theme.accent, relatedMix(0.07, 0.16, m_hover)), 0.8);

    const double middle = height() / 2.0;
    // Badge and arrow are placed from the two edges first, and the text gets what remains between
    // them. The badge keeps its 25 points whatever the text factor.
    const QRectF badge(8, middle - 12.5, 25, 25);
    QPainterPath badgeShape;
    badgeShape.addRoundedRect(badge, 7, 7);
    painter.fillPath(badgeShape, NolvarisTheme::withOpacity(theme.accent, 0.075));
    drawRelatedSymbol(painter, QStringLiteral("doc.on.doc"), badge.center(), 10.5,
                      NolvarisTheme::withOpacity(theme.accent, 0.82), devicePixelRatioF());

    const QFont arrowFont = relatedScaledFont(12, m_factor, QFont::DemiBold);
    // The arrow grows with the text, unlike the badge. With a font height of 15 it is 12 wide, and
    // in a row 300 wide it starts at 280.
    const double arrowSide = QFontMetricsF(arrowFont).height() * 0.8;
    const double arrowLeft = width() - 8 - arrowSide;
    drawRelatedSymbol(painter, QStringLiteral("arrow.up.forward"), QPointF(arrowLeft + arrowSide / 2, middle), arrowSide,
                      NolvarisTheme::withOpacity(theme.accent, relatedMix(0.48, 0.86, m_hover)), devicePixelRatioF());

    const double textLeft = badge.right() + 9;
    // In that same row the text starts at 42, after the badge's right edge at 33 and a gap of 9,
    // and is 234 wide. The lower limit of 0 keeps a very narrow row from passing a negative width
    // to the shortening and the drawing.
    const double textWidth = std::max(0.0, arrowLeft - 4 - textLeft);
    const QFont title = titleFont();
    const QFont dateFont = relatedScaledFont(12, m_factor, QFont::Normal);
    const QFontMetricsF titleMetrics(title);
    const QFontMetricsF dateMetrics(dateFont);
    // The two lines and their gap are centred as one block. The gap of 2 is the one sizeHint()
    // counts.
    const double block = titleMetrics.height() + 2 + dateMetrics.height();
    double top = middle - block / 2;
    painter.setFont(title);
    painter.setPen(theme.primary);
    // A long title is shortened in the middle, so its ending stays visible, where similar names
    // often differ. The date below is cut at its end.
    painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_item.displayTitle(), Qt::ElideMiddle, textWidth));
    top += titleMetrics.height() + 2;
    painter.setFont(dateFont);
    painter.setPen(theme.tertiary);
    painter.drawText(QRectF(textLeft, top, textWidth, dateMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     dateMetrics.elidedText(CaptureText::abbreviatedDateTime(m_item.createdAt), Qt::ElideRight, textWidth));
}

// Related-memory rows

namespace {
// Room kept around a related row's body for its lift and its shadow.
constexpr double kRelatedLiftRoom = 3;
// This one is kept below the body and the lift room above it; sizeHint() adds both and paintEvent
// takes both off again.
constexpr double kRelatedShadowRoom = 5;
} // namespace

RelatedVeskRow::RelatedVeskRow(const VeskItem &item, double textFactor, std::function<void()> action, QWidget *parent)
    : RelatedRow(item, textFactor, std::move(action), 300, QEasingCurve::OutBack, parent)
{
    setObjectName(QStringLiteral("RelatedVeskRow"));
}

QString RelatedVeskRow::kindWord(VeskKind kind)
{
    return FileNameTitles::kindWord(kind);
}

QFont RelatedVeskRow::titleFont() const
{
    return relatedScaledFont(13, m_factor, QFont::Medium);
}

QSize RelatedVeskRow::sizeHint() const
{
    const QFontMetrics title(titleFont());
    const QFontMetrics word(relatedScaledFont(12, m_factor, QFont::Normal));
    const int text = title.height() + 1 + word.height();
    // Padding of 6 above and below, the content, then 8 for lift and shadow. A title of 18 and a
    // word of 16 make 35 with the gap, so the row asks for 55, of which the body takes 47.
    return {240, int(6 * 2 + std::max(24, text) + kRelatedLiftRoom + kRelatedShadowRoom)};
}

void RelatedVeskRow::paintEvent(QPaintEvent *)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // This row's easing runs past its target, so m_hover goes a little above 1 when the pointer
    // enters and below 0 when it leaves. The overshoot above 1 is kept for the movement, while the
    // lower limit prevents negative opacities and a row that sinks below its place.
    const double hover = std::clamp(m_hover, 0.0, 1.2);
    // Hovered, the row grows a little, rises 3 points and casts a soft shadow.
    QRectF body = QRectF(rect()).adjusted(0.4, kRelatedLiftRoom, -0.4, -kRelatedShadowRoom);
    const double scale = 1 + 0.014 * hover;
    const QPointF centre = body.center();
    // Scales about the body's centre and lifts it in one go. The painter applies the last call
    // first: the centre moves to the origin, the scale is applied there, and the result moves
    // back, up to 3 points higher. Another order would scale about the row's corner and shift the
    // body sideways.
    painter.translate(centre.x(), centre.y() - 3 * hover);
    painter.scale(scale, scale);
    painter.translate(-centre.x(), -centre.y());
    QPainterPath shape;
    shape.addRoundedRect(body, 10, 10);
    if (hover > 0.01) {
        // Three nested shapes of the same faint black, largest first, overlap towards the body and
        // so darken there, giving a soft edge without a blur. At full hover one has an alpha of 8
        // out of 255, from 255 * 0.1 / 3 cut to a whole number. Limiting hover to 1 keeps the
        // overshoot from deepening the shadow.
        for (int ring = 3; ring >= 1; --ring) {
            QPainterPath shadow;
            shadow.addRoundedRect(body.translated(0, 4 * hover).adjusted(-ring, -ring + 1, ring, ring), 10 + ring, 10 + ring);
            painter.fillPath(shadow, QColor(0, 0, 0, int(255 * 0.1 * std::min(hover, 1.0) / 3)));
        }
    }
    // Covers the part of the shadow that lies under the body. The tint that follows is almost
    // transparent, so without this fill the shadow would show through the row.
    painter.fillPath(shape, theme.windowBackground);
    painter.fillPath(shape, NolvarisTheme::withOpacity(theme.primary, relatedMix(0.018, 0.04, hover)));
    // The accent outline appears as soon as the pointer enters and, once it has left, stays until
    // the hover value has fallen to half, so the switch of colour comes in the middle of the fade.
    if (m_hovering || hover > 0.5) {
        painter.setPen(QPen(NolvarisTheme::withOpacity(theme.accent, 0.2), 0.9));
    } else {
        painter.setPen(QPen(NolvarisTheme::withOpacity(theme.primary, 0.055), 0.7));
    }
    painter.drawPath(shape);
    if (hover > 0.01) {
        QLinearGradient sheen(body.topLeft(), body.bottomRight());
        // Opacities are scaled by hover limited to 1, so the sheen fades in with the row and holds
        // steady through the overshoot. At full hover the white corner has an alpha of 10 out of
        // 255.
        sheen.setColorAt(0, QColor(255, 255, 255, int(255 * 0.04 * std::min(hover, 1.0))));
        sheen.setColorAt(0.5, Qt::transparent);
        sheen.setColorAt(1, NolvarisTheme::withOpacity(theme.accent, 0.02 * std::min(hover, 1.0)));
        painter.fillPath(shape, sheen);
    }

    // From here on positions are given for the body at rest. The painter's transform is still in
    // force, so symbol, arrow and text lift and grow together with it.
    const double middle = body.center().y();
    const QRectF glyphFrame(body.left() + 9, middle - 12, 24, 24);
    QPainterPath glyphShape;
    glyphShape.addRoundedRect(glyphFrame, 7, 7);
    painter.fillPath(glyphShape, BrowserPainting::material(theme, BrowserPainting::Material::thin));
    drawRelatedSymbol(painter, preview::kindSymbolName(m_item.kind), glyphFrame.center(), 11, theme.secondary, devicePixelRatioF());

    const QFont arrowFont = relatedScaledFont(12, m_factor, QFont::Normal);
    const double arrowSide = QFontMetricsF(arrowFont).height() * 0.8;
    const double arrowLeft = body.right() - 9 - arrowSide;
    // The colour follows the pointer's state directly and changes at once, while the arrow's
    // position follows the animation.
    const QColor arrowColour = m_hovering ? NolvarisTheme::withOpacity(theme.accent, 0.82)
                                          : NolvarisTheme::withOpacity(theme.secondary, 0.72);
    drawRelatedSymbol(painter, QStringLiteral("arrow.up.forward"),
                      QPointF(arrowLeft + arrowSide / 2 + 1.5 * hover, middle - 1.5 * hover), arrowSide, arrowColour,
                      devicePixelRatioF());

    const double textLeft = glyphFrame.right() + 9;
    // Measured to the arrow's resting place, not to its shifted one, so a shortened title keeps
    // the same letters while the arrow moves up to the right.
    const double textWidth = std::max(0.0, arrowLeft - 4 - textLeft);
    const QFont title = titleFont();
    const QFont wordFont = relatedScaledFont(12, m_factor, QFont::Normal);
    const QFontMetricsF titleMetrics(title);
    const QFontMetricsF wordMetrics(wordFont);
    double top = middle - (titleMetrics.height() + 1 + wordMetrics.height()) / 2;
    painter.setFont(title);
    painter.setPen(theme.primary);
    painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_item.displayTitle(), Qt::ElideRight, textWidth));
    top += titleMetrics.height() + 1;
    painter.setFont(wordFont);
    painter.setPen(theme.tertiary);
    painter.drawText(QRectF(textLeft, top, textWidth, wordMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     kindWord(m_item.kind));
}

// Panels

namespace {

// A panel's column: its heading on top, then its rows.
QVBoxLayout *panelColumn(QWidget *panel, const QString &objectName, const QMargins &margins)
{
    panel->setObjectName(objectName);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(margins);
    column->setSpacing(8);
    return column;
}

// One row a memory below the heading; a row selects its memory while the store lives.
template <typename Row>
QList<Row *> addSelectingRows(QVBoxLayout *column, int spacing, VeskStore &store, const QVector<VeskItem> &memories,
                              double textFactor, QWidget *panel)
{
    // The rows get a layout of their own so that their spacing can differ from the 8 points
    // between the panel's other parts.
    auto *rows = new QVBoxLayout();
    rows->setSpacing(spacing);
    QList<Row *> made;
    // The rows can outlive the store. The guarded pointer turns null when the store is destroyed,
    // and a click then does nothing.
    QPointer<VeskStore> shared(&store);
    for (const VeskItem &memory : memories) {
        // The id is copied into the action because `memory` refers into a list that the caller may
        // have released by the time the row is clicked.
        const QUuid id = memory.id;
        auto *row = new Row(memory, textFactor, [shared, id] {
            if (shared)
                shared->select(id);
        }, panel);
        made << row;
        rows->addWidget(row);
    }
    column->addLayout(rows);
    // The rows are returned in the order of the memories; the panel parents them, so the list
    // holds borrowed pointers.
    return made;
}

} // namespace

// Asks the store directly and waits for the list, where makeRelatedPanels takes lists that may
// come later. Both end in listing(), so this too returns null when there is nothing to show.
RelatedVersionsPanel *RelatedVersionsPanel::make(VeskStore &store, const VeskItem &item, const NolvarisTheme &theme,
                                                 double textFactor, QWidget *parent)
{
    return listing(store, store.versions(item, 6), theme, textFactor, parent);
}

RelatedVersionsPanel *RelatedVersionsPanel::listing(VeskStore &store, const QVector<VeskItem> &versions,
                                                    const NolvarisTheme &theme, double textFactor, QWidget *parent)
{
    // Callers must expect null here. In return the constructor can count on at least one version,
    // and no heading ever stands above an empty list.
    if (versions.isEmpty())
        return nullptr;
    return new RelatedVersionsPanel(store, versions, theme, textFactor, parent);
}

RelatedVersionsPanel::RelatedVersionsPanel(VeskStore &store, const QVector<VeskItem> &versions,
                                           const NolvarisTheme &theme, double textFactor, QWidget *parent)
    : QWidget(parent)
{
    auto *column = panelColumn(this, QStringLiteral("RelatedVersionsPanel"), QMargins(10, 10, 10, 10));
    // The count keeps to the trailing edge; in a narrow pane it moves below the title.
    auto *header = new ThemedWidgets::FlowRow(6, 2, this);
    const QFont headingFont = relatedScaledFont(13, textFactor, QFont::DemiBold);
    header->addWidget(ThemedWidgets::symbolLabel(QStringLiteral("square.stack.3d.up"),
                                                 QFontMetricsF(headingFont).height() * 0.9,
                                                 NolvarisTheme::withOpacity(theme.accent, 0.78), this));
    header->addWidget(
        new ThemedWidgets::ElidedLabel(QStringLiteral("Related Versions"), headingFont, theme.primary, this));
    // The extra one counts the memory these versions belong to: three found versions read "4
    // passes". Because the list is never empty, the smallest count is 2.
    auto *count = relatedHeadingText(QStringLiteral("%1 passes").arg(versions.size() + 1),
                                     relatedScaledFont(12, textFactor, QFont::Normal), theme.tertiary, this);
    count->setObjectName(QStringLiteral("RelatedVersionsCount"));
    header->addWidget(count, true);
    column->addWidget(header);
    auto *subtitle = relatedHeadingText(QStringLiteral("These look like iterations of the same work."),
                                        relatedScaledFont(12, textFactor, QFont::Normal), theme.secondary, this);
    // Lets the sentence take a second line in a narrow pane instead of forcing the panel wider.
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    m_rows = addSelectingRows<RelatedVersionRow>(column, 5, store, versions, textFactor, this);
}

void RelatedVersionsPanel::paintEvent(QPaintEvent *)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QPainter painter(this);
    ThemedWidgets::paintRoundedFrame(painter, rect(), 13, NolvarisTheme::withOpacity(theme.accent, 0.028),
                                     NolvarisTheme::withOpacity(theme.accent, 0.1), 0.8);
}

RelatedVesksPanel *RelatedVesksPanel::make(VeskStore &store, const VeskItem &item, const NolvarisTheme &theme,
                                           double textFactor, QWidget *parent)
{
    return listing(store, store.relatedItems(item, 3), theme, textFactor, parent);
}

// Follows the same rule as the versions panel: an empty list gives null, so no heading appears
// without rows.
RelatedVesksPanel *RelatedVesksPanel::listing(VeskStore &store, const QVector<VeskItem> &related,
                                              const NolvarisTheme &theme, double textFactor, QWidget *parent)
{
    if (related.isEmpty())
        return nullptr;
    return new RelatedVesksPanel(store, related, theme, textFactor, parent);
}

RelatedVesksPanel::RelatedVesksPanel(VeskStore &store, const QVector<VeskItem> &related, const NolvarisTheme &theme,
                                     double textFactor, QWidget *parent)
    : QWidget(parent)
{
    auto *column = panelColumn(this, QStringLiteral("RelatedVesksPanel"), QMargins(9, 8, 9, 8));
    // The three sit together at the leading edge; in a narrow pane the last one moves below.
    auto *header = new ThemedWidgets::FlowRow(6, 2, this);
    const QFont symbolFont = relatedScaledFont(13, textFactor, QFont::Normal);
    header->addWidget(ThemedWidgets::symbolLabel(QStringLiteral("sparkles"), QFontMetricsF(symbolFont).height() * 0.9,
                                                 theme.secondary, this));
    header->addWidget(relatedHeadingText(QStringLiteral("This reminds me of\u2026"),
                                         relatedScaledFont(13, textFactor, QFont::DemiBold), theme.secondary, this));
    header->addWidget(relatedHeadingText(QStringLiteral("meaning + memory"),
                                         relatedScaledFont(12, textFactor, QFont::Normal), theme.secondary, this));
    column->addWidget(header);
    // The rows keep room for their lift and shadow, which stands for most of the gap between them.
    m_rows = addSelectingRows<RelatedVeskRow>(column, 0, store, related, textFactor, this);
}

void RelatedVesksPanel::paintEvent(QPaintEvent *)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QPainter painter(this);
    ThemedWidgets::paintRoundedFrame(painter, rect(), 12, NolvarisTheme::withOpacity(theme.primary, 0.022),
                                     NolvarisTheme::withOpacity(theme.primary, 0.055), 0.7);
}

QWidget *makeRelatedPanels(VeskStore &store, const VeskItem &item, const NolvarisTheme &theme, double textFactor,
                           QWidget *parent)
{
    // Each list may be answered at once, or later from a worker: the versions once the index of names is built,
    // the related memories once scored on the search thread. A panel that comes later joins the holder in its
    // place (versions first), and the holder shows once it has a panel.
    struct Arrival
    {
        // True while the store's call has not yet returned. The callback uses it to tell an
        // immediate answer from a later one.
        bool waiting = true;
        // Stays empty until an immediate answer comes, so "not answered yet" remains distinct from
        // "answered with nothing found", which is an empty list.
        std::optional<QVector<VeskItem>> atOnce;
    };
    struct Holder
    {
        // Guarded because the pane may destroy the holder before an answer arrives; the callback
        // then finds null and stops.
        QPointer<QWidget> widget;
        QWidget *versions = nullptr;
    };
    // These are shared with the callbacks, which may run after this function has returned, when
    // its local variables are gone.
    const auto holder = std::make_shared<Holder>();
    const auto versionsArrival = std::make_shared<Arrival>();
    const auto relatedArrival = std::make_shared<Arrival>();
    QPointer<VeskStore> shared(&store);
    // Versions go in at position 0 and related memories at the end, so the order on screen is the
    // same whichever answer comes first. Call it only while the holder exists, as it uses the
    // holder's layout unchecked. Showing the holder matters when it was hidden for want of a
    // panel.
    const auto place = [holder](QWidget *panel, bool first) {
        auto *column = static_cast<QVBoxLayout *>(holder->widget->layout());
        if (first)
            column->insertWidget(0, panel);
        else
            column->addWidget(panel);
        holder->widget->show();
    };
    store.versionsThen(item, 6, parent, [versionsArrival, holder, place, shared, theme, textFactor](const QVector<VeskItem> &found) {
        if (versionsArrival->waiting) {
            // The holder does not exist yet at this point, so an immediate answer is only stored
            // and its panel is built further down.
            versionsArrival->atOnce = found;
            return;
        }
        // A late answer is dropped when the holder or the store has gone: the panel would have
        // nowhere to go, or its rows nothing to select in.
        if (!holder->widget || !shared)
            return;
        if (RelatedVersionsPanel *panel = RelatedVersionsPanel::listing(*shared, found, theme, textFactor, holder->widget))
            place(panel, true);
    });
    // Must come directly after the call. Cleared before it, an immediate answer would look for a
    // holder that is not there and be lost; left set, a late answer would be stored after the last
    // time it is read.
    versionsArrival->waiting = false;
    store.relatedItemsThen(item, 3, parent, [relatedArrival, holder, place, shared, theme, textFactor](const QVector<VeskItem> &found) {
        if (relatedArrival->waiting) {
            relatedArrival->atOnce = found;
            return;
        }
        if (!holder->widget || !shared)
            return;
        if (RelatedVesksPanel *panel = RelatedVesksPanel::listing(*shared, found, theme, textFactor, holder->widget))
            place(panel, false);
    });
    relatedArrival->waiting = false;
    RelatedVersionsPanel *versions =
        versionsArrival->atOnce ? RelatedVersionsPanel::listing(store, *versionsArrival->atOnce, theme, textFactor, parent)
                                : nullptr;
    RelatedVesksPanel *related =
        relatedArrival->atOnce ? RelatedVesksPanel::listing(store, *relatedArrival->atOnce, theme, textFactor, parent) : nullptr;
    // Null means that both answers are in and both are empty. While one is outstanding an empty
    // holder is still returned, since a panel may have to join it.
    if (!versions && !related && versionsArrival->atOnce && relatedArrival->atOnce)
        return nullptr;
    auto *both = new QWidget(parent);
    both->setObjectName(QStringLiteral("RelatedPanels"));
    auto *column = new QVBoxLayout(both);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The order of this list puts versions above related memories, matching what `place` does for
    // late panels. The panels were first parented to the pane and move into the holder here.
    for (QWidget *panel : {static_cast<QWidget *>(versions), static_cast<QWidget *>(related)}) {
        if (panel) {
            panel->setParent(both);
            column->addWidget(panel);
        }
    }
    // Only an outstanding answer needs the holder later on. Suppose two versions came at once and
    // the related memories are pending: the holder shows with the versions panel and the other is
    // added beneath it. With no panel yet it is hidden, so that it takes no room in the pane's
    // layout, until `place` shows it.
    if (!versionsArrival->atOnce || !relatedArrival->atOnce) {
        holder->widget = both;
        both->setVisible(versions || related);
    }
    return both;
}
