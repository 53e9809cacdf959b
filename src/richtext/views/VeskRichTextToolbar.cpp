/*
 * Builds a row of formatting buttons over a text controller and paints them. Clicks go to the
 * controller; its stateChanged signal comes back to refresh, which asks one flag per button and
 * highlights those that hold. The buttons and their flags sit in two lists matched by position, so
 * both must grow together. The button base class paints the frame and highlight and leaves the
 * label's size and drawing to its subclasses. The size menu is filled anew at each opening from
 * the sizes given at construction.
 */
#include "richtext/views/VeskRichTextToolbar.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "richtext/views/VeskRichTextController.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double formatButtonHeight = 24.0;
constexpr double formatButtonPadding = 5.0;

// Used both to measure and to draw a text label; the two must agree or the text would not fit its
// box.
QFont formatLabelFont()
{
    return NolvarisFonts::ui(12, QFont::Medium);
}

QString pointSizeTitle(long size)
{
    return QString::number(size) + QStringLiteral(" pt");
}

// A hairline 18 high between groups of controls, in the scheme's separator colour.
class ToolbarDivider : public QWidget
{
public:
    explicit ToolbarDivider(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(1, 18);
        setObjectName(QStringLiteral("FormatDivider"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), NolvarisTheme::of(this).separator);
    }
};

QWidget *toolbarDivider(QWidget *parent)
{
    return new ToolbarDivider(parent);
}

} // namespace

FormatButton::FormatButton(QWidget *parent) : QAbstractButton(parent)
{
    // Hover makes Qt repaint the button when the pointer enters or leaves, which the fill in
    // paintEvent depends on. Focus comes by Tab only, so a click leaves the keyboard focus where
    // it was, for example in the text being formatted.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FormatButton::setActive(bool active)
{
    // refresh calls this for each button on every state change; the test spares the unchanged ones
    // a repaint.
    if (m_active == active)
        return;
    m_active = active;
    update();
}

// Adds the padding on both sides and rounds up so the label is not squeezed: an icon label 18 wide
// gives a button 28 wide and 24 high.
QSize FormatButton::sizeHint() const
{
    const QSizeF label = labelSize();
    return QSize(int(std::ceil(label.width() + 2 * formatButtonPadding)), int(formatButtonHeight));
}

void FormatButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // Half a pixel inwards, so that the 1 wide border centred on this line stays inside the
    // widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The later choice wins: a pressed button shows the pressed fill even while the pointer is
    // over it. A disabled one gets no hover fill.
    QColor fill = theme.dark ? theme.controlFill : QColor(255, 255, 255);
    if (underMouse() && isEnabled())
        fill = NolvarisTheme::withOpacity(theme.primary, theme.dark ? 0.12 : 0.07);
    if (isDown())
        fill = NolvarisTheme::withOpacity(theme.primary, theme.dark ? 0.18 : 0.12);
    QPainterPath capsule;
    capsule.addRoundedRect(frame, 6, 6);
    painter.fillPath(capsule, fill);
    painter.setPen(QPen(theme.controlBorder, 1.0));
    painter.drawPath(capsule);

    const QSizeF label = labelSize();
    // The label box is centred in the button, and the active highlight fills exactly this box, so
    // labelSize has to include the room wanted around the glyphs.
    const QRectF box(QPointF((width() - label.width()) / 2.0, (height() - label.height()) / 2.0), label);
    if (m_active) {
        QPainterPath highlight;
        highlight.addRoundedRect(box, 4, 4);
        painter.fillPath(highlight, NolvarisTheme::withOpacity(theme.accent, 0.2));
        painter.setPen(QPen(NolvarisTheme::withOpacity(theme.accent, 0.45), 0.8));
        painter.drawPath(highlight);
    }
    QColor foreground = m_active ? theme.accent : theme.primary;
    if (!isEnabled())
        foreground = NolvarisTheme::withOpacity(foreground, 0.4);
    drawLabel(painter, box, foreground);
}

VeskFormatIcon::VeskFormatIcon(const QString &systemName, bool active, QWidget *parent)
    : FormatButton(parent), m_systemName(systemName)
{
    setActive(active);
}

// Larger than the 14 wide symbol drawn in it, leaving 2 at each side and 1 above and below for the
// highlight.
QSizeF VeskFormatIcon::labelSize() const
{
    return QSizeF(18, 16);
}

void VeskFormatIcon::drawLabel(QPainter &painter, const QRectF &box, const QColor &foreground) const
{
    const double side = 14.0;
    // Asked for at the widget's pixel ratio so it stays sharp on scaled screens; the position is
    // reckoned in logical units.
    const QPixmap symbol = Artwork::symbol(m_systemName, side, foreground, devicePixelRatioF());
    painter.drawPixmap(QPointF(box.center().x() - side / 2.0, box.center().y() - side / 2.0), symbol);
}

VeskFormatText::VeskFormatText(const QString &text, bool active, QWidget *parent) : FormatButton(parent)
{
    setText(text);
    setActive(active);
}

QSizeF VeskFormatText::labelSize() const
{
    const QFontMetricsF metrics(formatLabelFont());
    // The extra 6 and 2 are the highlight's margin around the text, 3 at each side and 1 above and
    // below.
    return QSizeF(metrics.horizontalAdvance(text()) + 6, metrics.height() + 2);
}

void VeskFormatText::drawLabel(QPainter &painter, const QRectF &box, const QColor &foreground) const
{
    painter.setFont(formatLabelFont());
    painter.setPen(foreground);
    painter.drawText(box, Qt::AlignCenter, text());
}

// Adds the controls in display order, then refreshes once so that the highlights and size title
// are right before the first signal arrives. It also works without a controller: the buttons
// appear, but clicks do nothing.
VeskRichTextToolbar::VeskRichTextToolbar(VeskRichTextController *controller, const QList<int> &sizes, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_sizes(sizes)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);

    using Flag = bool (VeskRichTextController::*)() const;
    // Appends to the button and flag lists together, which keeps their positions matched. The
    // actions passed in call the plain pointer c, so the test of m_controller before running them
    // is what stops a call when there is no controller.
    const auto add = [&](FormatButton *button, const QString &help, Flag flag, std::function<void()> action) {
        button->setToolTip(help);
        row->addWidget(button, 0, Qt::AlignVCenter);
        m_buttons << button;
        m_flags << [this, flag] { return m_controller && (m_controller->*flag)(); };
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            if (m_controller)
                action();
        });
    };
    const auto icon = [this](const char *name) { return new VeskFormatIcon(QString::fromLatin1(name), false, this); };
    VeskRichTextController *c = controller;

    add(icon("bold"), QStringLiteral("Bold \u2014 Ctrl + B"), &VeskRichTextController::isBold,
        [c] { c->toggleFontTrait(VeskRichTextController::boldTrait); });
    add(icon("italic"), QStringLiteral("Italic \u2014 Ctrl + I"), &VeskRichTextController::isItalic,
        [c] { c->toggleFontTrait(VeskRichTextController::italicTrait); });
    add(icon("underline"), QStringLiteral("Underline \u2014 Ctrl + U"), &VeskRichTextController::isUnderline,
        [c] { c->toggleUnderline(); });
    row->addWidget(toolbarDivider(this), 0, Qt::AlignVCenter);
    add(new VeskFormatText(QStringLiteral("Heading"), false, this), QStringLiteral("Heading"),
        &VeskRichTextController::isHeading, [c] { c->applyHeading(); });
    add(new VeskFormatText(QStringLiteral("Body"), false, this), QStringLiteral("Body text"),
        &VeskRichTextController::isBody, [c] { c->applyBody(); });

    m_sizeButton = new VeskFormatText(QString(), false, this);
    m_sizeButton->setToolTip(QStringLiteral("Text size"));
    m_sizeMenu = new QMenu(this);
    // Rebuilt on each click so that the tick follows the current size. The menu opens with its top
    // left corner at the button's bottom left.
    connect(m_sizeButton, &QAbstractButton::clicked, this, [this] {
        rebuildSizeMenu();
        m_sizeMenu->popup(m_sizeButton->mapToGlobal(QPoint(0, m_sizeButton->height())));
    });
    row->addWidget(m_sizeButton, 0, Qt::AlignVCenter);
    m_buttons << m_sizeButton;
    // The size button has no on state, but needs an entry here to keep both lists the same length;
    // refresh indexes one by the other's size.
    m_flags << [] { return false; };

    row->addWidget(toolbarDivider(this), 0, Qt::AlignVCenter);
    add(icon("list.bullet"), QStringLiteral("Bulleted list"), &VeskRichTextController::isBulletedList,
        [c] { c->toggleList(VeskRichTextListKind::bulleted); });
    add(icon("list.number"), QStringLiteral("Numbered list"), &VeskRichTextController::isNumberedList,
        [c] { c->toggleList(VeskRichTextListKind::numbered); });
    add(icon("checklist"), QStringLiteral("Checkbox list"), &VeskRichTextController::isChecklist,
        [c] { c->toggleList(VeskRichTextListKind::checklist); });
    add(icon("circle"), QStringLiteral("Radio list"), &VeskRichTextController::isRadioList,
        [c] { c->toggleList(VeskRichTextListKind::radio); });
    row->addWidget(toolbarDivider(this), 0, Qt::AlignVCenter);
    add(icon("text.alignleft"), QStringLiteral("Align left"), &VeskRichTextController::isLeftAligned,
        [c] { c->setAlignment(Qt::AlignLeft); });
    add(icon("text.aligncenter"), QStringLiteral("Align center"), &VeskRichTextController::isCenterAligned,
        [c] { c->setAlignment(Qt::AlignHCenter); });
    add(icon("text.alignright"), QStringLiteral("Align right"), &VeskRichTextController::isRightAligned,
        [c] { c->setAlignment(Qt::AlignRight); });
    row->addWidget(toolbarDivider(this), 0, Qt::AlignVCenter);
    add(icon("link"), QStringLiteral("Add link to selected text"), &VeskRichTextController::isLink,
        [c] { c->promptForLink(); });

    if (m_controller)
        connect(m_controller, &VeskRichTextController::stateChanged, this, &VeskRichTextToolbar::refresh);
    refresh();
}

QString VeskRichTextToolbar::sizeMenuTitle() const
{
    // Rounded to whole points, so 14.6 reads "15 pt". Without a controller the title falls back to
    // 15.
    return pointSizeTitle(std::lround(m_controller ? m_controller->currentPointSize() : 15.0));
}

QList<VeskRichTextToolbar::SizeEntry> VeskRichTextToolbar::sizeMenuEntries() const
{
    const qreal current = m_controller ? m_controller->currentPointSize() : 15.0;
    QList<SizeEntry> entries;
    for (int size : m_sizes)
        entries.append({pointSizeTitle(size), size, std::abs(current - size) < 0.6});
    return entries;
}

void VeskRichTextToolbar::rebuildSizeMenu()
{
    // Deletes the actions the menu owns, and their connections with them, so repeated openings do
    // not pile up entries.
    m_sizeMenu->clear();
    const QColor tick = NolvarisTheme::of(this).primary;
    for (const SizeEntry &entry : sizeMenuEntries()) {
        QAction *action = m_sizeMenu->addAction(entry.title);
        if (entry.checked)
            action->setIcon(Artwork::symbolIcon(QStringLiteral("checkmark"), 14, tick));
        action->setIconVisibleInMenu(true);
        // The size is captured by value because the entry belongs to a temporary list that is gone
        // by the time the user picks.
        connect(action, &QAction::triggered, this, [this, size = entry.size] {
            if (m_controller)
                m_controller->setPointSize(qreal(size));
        });
    }
}

// Brings the row in line with the controller; connected to stateChanged and also called at the end
// of construction.
void VeskRichTextToolbar::refresh()
{
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setActive(m_flags[i]());
    m_sizeButton->setText(sizeMenuTitle());
    // The button's width follows its text, and "9 pt" is narrower than "12 pt", so the layout has
    // to ask for the size again.
    m_sizeButton->updateGeometry();
}
