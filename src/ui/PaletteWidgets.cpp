/*
 * Builds small widgets whose symbols and quieter texts take their colour from a palette role, so
 * that they follow the window's appearance. SymbolView is the basic piece: it looks its colour up
 * at each paint and asks Artwork for a pixmap to match. SymbolLabel sets one beside a text label,
 * and SummaryCard puts such a pair above its value. UnavailableView stacks a symbol and two labels
 * between equal stretches. Each widget is the Qt parent of its pieces and keeps plain pointers to
 * them for later changes.
 */
#include "ui/PaletteWidgets.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace PaletteWidgets {

SymbolView::SymbolView(const QString &symbol, double points, QPalette::ColorRole role, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_points(points), m_role(role)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolView::sizeHint() const
{
    // Rounded up so that a fractional size has room: 13.3 points ask for a side of 14. The fixed
    // size policy holds a layout to this.
    const int side = int(std::ceil(m_points));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Chosen at paint time rather than stored, so a repaint after a palette change is enough. The
    // accent, once set, overrides the role.
    const QColor colour = m_accent ? NolvarisTheme::of(this).accent : palette().color(m_role);
    // The largest square that fits, centred: a view of 40 by 60 gets a symbol of 40, drawn 10
    // points down.
    const double side = std::min(width(), height());
    const QPixmap pixmap = Artwork::symbol(m_symbol, side, colour, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), pixmap);
}

SymbolLabel::SymbolLabel(const QString &title, const QString &symbol, const QFont &font, QPalette::ColorRole role,
                         QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_symbol = new SymbolView(symbol, QFontMetricsF(font).height() * 0.95, role, this);
    m_text = new QLabel(title, this);
    m_text->setFont(font);
    m_text->setForegroundRole(role);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
}

UnavailableView::UnavailableView(const QString &symbol, const QString &title, const QString &description,
                                 QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch(1);
    m_symbol = new SymbolView(symbol, 40, QPalette::PlaceholderText, this);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    m_title = new QLabel(title, this);
    m_title->setFont(NolvarisFonts::ui(19, QFont::Bold));
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    m_description = secondaryLabel(description, NolvarisFonts::ui(13), this);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setFixedWidth(420);
    // A wrapped label's height depends on its width, so it is worked out for the same 420 points
    // the label is fixed to. The floor of 1 covers a text that yields no height.
    m_description->setFixedHeight(std::max(1, m_description->heightForWidth(420)));
    column->addWidget(m_description, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void UnavailableView::setContent(const QString &symbol, const QString &title, const QString &description)
{
    // A SymbolView keeps the symbol it was built with, so a different one needs a new view in the
    // old one's place. An unchanged symbol keeps its view.
    if (m_symbol->symbol() != symbol) {
        auto *replacement = new SymbolView(symbol, 40, QPalette::PlaceholderText, this);
        layout()->replaceWidget(m_symbol, replacement);
        delete m_symbol;
        m_symbol = replacement;
    }
    m_title->setText(title);
    m_description->setText(description);
    // The height was fixed for the previous text and has to be worked out again, or a longer
    // description would be cut off.
    m_description->setFixedHeight(std::max(1, m_description->heightForWidth(420)));
}

SummaryCard::SummaryCard(const QString &title, const QString &symbol, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    m_title = new SymbolLabel(title, symbol, NolvarisFonts::ui(11.5), QPalette::PlaceholderText, this);
    column->addWidget(m_title, 0, Qt::AlignLeft);
    m_value = new QLabel(this);
    QFont valueFont = NolvarisFonts::ui(24, QFont::DemiBold);
    m_value->setFont(valueFont);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_value, 0, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SummaryCard::setTitle(const QString &title)
{
    m_title->text()->setText(title);
}

void SummaryCard::setValue(const QString &value)
{
    m_value->setText(value);
}

QString SummaryCard::title() const
{
    return m_title->text()->text();
}

QString SummaryCard::value() const
{
    return m_value->text();
}

void SummaryCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(NolvarisTheme::withOpacity(theme.primary, theme.dark ? 0.09 : 0.07));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace PaletteWidgets
