/*
 * Builds the About content once in the constructor and leaves whatever depends on theme or pixel
 * ratio to refresh, which runs at the end of construction and again on each palette change. The
 * chip labels carry their symbol names as a property, which refresh reads to redraw them. The
 * version line is formed from build-time macros, with fallbacks for absent ones. Painting lays the
 * backdrop under the child widgets, and resizing adjusts just the tagline's margins.
 */
#include "app/VeskMenuAboutView.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Plain Latin-1 literals, so the table can be constexpr; the constructor turns them into strings.
struct Chip
{
    const char *title;
    const char *symbol;
};
constexpr Chip chips[] = {{"Local-first", "externaldrive"}, {"Private", "lock"}, {"Associative", "sparkles"}};
} // namespace

// The widgets are children of this view, which deletes them, and the members are plain pointers
// into that tree. The labels start without pixmaps or theme colours until refresh fills them in.
VeskMenuAboutView::VeskMenuAboutView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VeskMenuAboutView"));
    setMinimumSize(560, 580);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *topRow = new QHBoxLayout();
    topRow->setContentsMargins(22, 18, 22, 0);
    // The stretch takes the spare width and pushes the close button to the right edge.
    topRow->addStretch(1);
    auto *close = new NolvarisButton(QString(), QStringLiteral("xmark"), NolvarisButton::Style::bordered,
                                     NolvarisButton::Size::large, this);
    close->setObjectName(QStringLiteral("AboutCloseButton"));
    close->setSymbolSize(17);
    close->setFixedSize(54, 42);
    close->setToolTip(QStringLiteral("Close"));
    // The view does not close anything itself; it passes the click on as a signal for its owner to
    // act on.
    connect(close, &QAbstractButton::clicked, this, &VeskMenuAboutView::dismissRequested);
    topRow->addWidget(close);
    outer->addLayout(topRow);

    auto *column = new QVBoxLayout();
    column->setContentsMargins(44, 0, 44, 34);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignHCenter);

    m_icon = new QLabel(this);
    m_icon->setFixedSize(92, 92);
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);

    m_wordmark = new QLabel(this);
    m_wordmark->setObjectName(QStringLiteral("AboutWordmark"));
    // The label shows a picture and has no text, so screen readers need the name given here.
    m_wordmark->setAccessibleName(QStringLiteral("NOLVARIS ZENTHAR"));
    m_wordmark->setFixedSize(380, 127);
    m_wordmark->setAlignment(Qt::AlignCenter);
    column->addWidget(m_wordmark, 0, Qt::AlignHCenter);

    m_version = new QLabel(versionLine(bundleInfo()), this);
    m_version->setObjectName(QStringLiteral("AboutVersionLine"));
    m_version->setFont(NolvarisFonts::mono(13, QFont::DemiBold));
    m_version->setAlignment(Qt::AlignCenter);
    // Lets the user select and copy the version text.
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_version, 0, Qt::AlignHCenter);

    auto *dividerRow = new QHBoxLayout();
    dividerRow->setContentsMargins(46, 0, 46, 0);
    m_divider = new QWidget(this);
    m_divider->setFixedHeight(1);
    // A plain child widget paints no background by default; with this set it fills itself with the
    // palette's Window colour, which refresh sets to the separator colour.
    m_divider->setAutoFillBackground(true);
    dividerRow->addWidget(m_divider);
    column->addLayout(dividerRow);

    auto *statement = new QVBoxLayout();
    statement->setSpacing(10);
    for (const QString &line : {QStringLiteral("Your brain makes associations."),
                                QStringLiteral("NOLVARIS makes associations retrievable.")}) {
        auto *label = new QLabel(line, this);
        label->setFont(NolvarisFonts::ui(17, QFont::Bold));
        label->setAlignment(Qt::AlignCenter);
        statement->addWidget(label);
        m_statement.append(label);
    }
    column->addLayout(statement);

    m_tagline = new QLabel(QStringLiteral("Capture notes, ideas, images, links, files, and fragments. "
                                          "Find them again from whatever you remember."),
                           this);
    m_tagline->setObjectName(QStringLiteral("AboutTagline"));
    m_tagline->setFont(NolvarisFonts::ui(14.5, QFont::DemiBold));
    m_tagline->setAlignment(Qt::AlignCenter);
    m_tagline->setWordWrap(true);
    column->addWidget(m_tagline);

    auto *chipRow = new QHBoxLayout();
    chipRow->setSpacing(18);
    // Equal stretches before and after the chips keep the group centred at any width.
    chipRow->addStretch(1);
    for (const Chip &chip : chips) {
        auto *cell = new QHBoxLayout();
        cell->setSpacing(6);
        auto *icon = new QLabel(this);
        icon->setFixedSize(15, 15);
        // The symbol name stays with the label because refresh has to render the pixmap again
        // whenever the theme colour changes.
        icon->setProperty("symbol", QString::fromLatin1(chip.symbol));
        auto *title = new QLabel(QString::fromLatin1(chip.title), this);
        title->setFont(NolvarisFonts::ui(13, QFont::DemiBold));
        cell->addWidget(icon, 0, Qt::AlignVCenter);
        cell->addWidget(title, 0, Qt::AlignVCenter);
        chipRow->addLayout(cell);
        m_chipIcons.append(icon);
        m_chipTitles.append(title);
    }
    chipRow->addStretch(1);
    column->addLayout(chipRow);

    auto *link = new NolvarisButton(makerName, QStringLiteral("arrow.up.right"), NolvarisButton::Style::prominent,
                                    NolvarisButton::Size::large, this);
    link->setObjectName(QStringLiteral("AboutMakerLink"));
    link->setSymbolAfterTitle(true);
    link->setSymbolSize(13);
    link->setToolTip(makerAddress.toString());
    connect(link, &QAbstractButton::clicked, this, [] { QDesktopServices::openUrl(makerAddress); });
    column->addWidget(link, 0, Qt::AlignHCenter);

    // This stretch and the one after the column share the spare height, centring the content below
    // the close button.
    outer->addStretch(1);
    outer->addLayout(column);
    outer->addStretch(1);
    // Must come last, as refresh dereferences the labels and the divider created above.
    refresh();
}

// A macro that the build does not define leaves its key out of the map, and versionLine then uses
// its fallback. The macros must expand to string literals for QStringLiteral to accept them.
QVariantMap VeskMenuAboutView::bundleInfo()
{
    QVariantMap info;
#ifdef NOLVARIS_VERSION
    info.insert(shortVersionKey, QStringLiteral(NOLVARIS_VERSION));
#endif
#ifdef NOLVARIS_BUILD_NUMBER
    info.insert(buildKey, QStringLiteral(NOLVARIS_BUILD_NUMBER));
#endif
    return info;
}

QString VeskMenuAboutView::versionLine(const QVariantMap &info)
{
    // The type is checked strictly, without conversion: a build stored as the number 34 reads "1",
    // while the text "34" is shown as it is. An empty map gives version 1.0 and build 1.
    auto text = [&info](const QString &key, const QString &fallback) {
        const QVariant value = info.value(key);
        return value.typeId() == QMetaType::QString ? value.toString() : fallback;
    };
    return QStringLiteral("Version ") + text(shortVersionKey, QStringLiteral("1.0")) + QStringLiteral("  \u2022  Build ")
        + text(buildKey, QStringLiteral("1"));
}

QPixmap VeskMenuAboutView::applicationIcon(double side, qreal devicePixelRatio)
{
    const QIcon desktopIcon = QIcon::fromTheme(QStringLiteral(NOLVARIS_APP_ID));
    if (!desktopIcon.isNull()) {
        QPixmap pixmap = desktopIcon.pixmap(QSize(int(side), int(side)), devicePixelRatio);
        // A theme icon that is not null can still yield an empty pixmap, so the size is checked
        // before the bundled artwork is passed over.
        if (pixmap.width() > 0 && pixmap.height() > 0)
            return pixmap;
    }
    return Artwork::image(QStringLiteral("AppIcon"), QSizeF(side, side), true, devicePixelRatio);
}

// Safe to repeat, because it replaces pixmaps and colours without creating widgets. The sizes
// requested here match the fixed label sizes in the constructor (92 for the icon, 380 by 127 for
// the wordmark, 15 for chip symbols), so a change to one needs the other.
void VeskMenuAboutView::refresh()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const qreal ratio = devicePixelRatioF();
    m_icon->setPixmap(applicationIcon(92, ratio));
    m_wordmark->setPixmap(Artwork::image(QStringLiteral("NolvarisWordmarkZenthar"), QSizeF(380, 127), theme.dark, ratio));
    NolvarisTheme::setTextColour(m_version, theme.tertiary);
    for (QLabel *label : m_statement)
        NolvarisTheme::setTextColour(label, theme.primary);
    NolvarisTheme::setTextColour(m_tagline, theme.secondary);
    for (QLabel *title : m_chipTitles)
        NolvarisTheme::setTextColour(title, theme.secondary);
    for (QLabel *icon : m_chipIcons)
        icon->setPixmap(Artwork::symbol(icon->property("symbol").toString(), 15, theme.secondary, ratio));
    // Works on a copy of the divider's palette, so roles other than Window keep their values.
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window, theme.separator);
    m_divider->setPalette(dividerPalette);
}

// The 44 repeats the column layout's side margins and has to change with them.
void VeskMenuAboutView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The tagline wraps within 560 points, centred in the column.
    const int column = width() - 2 * 44;
    // At a width of 748 the column is 660 and each side gets 50, leaving 560 for text. At the
    // minimum width of 560 the column is 472 and the result would be -44, which max turns into 0.
    const int inset = std::max(0, (column - 560) / 2);
    m_tagline->setContentsMargins(inset, 0, inset, 0);
}

// A palette change is how a new colour scheme reaches the widget; pixmaps drawn in the old colours
// would otherwise stay.
void VeskMenuAboutView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

// Paints three layers from back to front, reading the theme afresh each time so that no colours
// need to be stored.
void VeskMenuAboutView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QLinearGradient backdrop(0, 0, 0, height());
    backdrop.setColorAt(0, theme.windowBackground);
    QColor underPage = theme.underPageBackground;
    underPage.setAlphaF(0.94f);
    backdrop.setColorAt(1, underPage);
    // The solid fill comes first because the gradient above it is slightly translucent towards the
    // bottom, where its alpha reaches 0.94.
    painter.fillRect(rect(), theme.windowBackground);
    painter.fillRect(rect(), backdrop);
    // A faint accent light behind the icon and wordmark.
    QRadialGradient light(QPointF(width() / 2.0, height() * 0.22), width() * 0.6);
    // The light fades to nothing at its radius: in a view 700 wide and 600 high it is centred at
    // (350, 132) and ends 420 away. The dark theme gets slightly more opacity, 0.10 against 0.08.
    light.setColorAt(0, NolvarisTheme::withOpacity(theme.accent, theme.dark ? 0.10 : 0.08));
    light.setColorAt(1, Qt::transparent);
    painter.fillRect(rect(), light);
}
