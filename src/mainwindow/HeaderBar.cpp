/*
 * Draws the window's header and routes its input: search field, two menu buttons, new-note button
 * and appearance menu. The widgets are built without actions; until setActions supplies them,
 * typing reaches no store and the groups and library menus stay empty. Search text lives in the
 * store: typing sends it there, and searchTextChanged brings it back through showStoreText. Menus
 * are emptied and refilled each time they open. Pixmaps and icons are rebuilt on a palette change,
 * while the painted parts read the theme on each paint.
 */
#include "mainwindow/HeaderBar.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "ui/NolvarisMenu.h"
#include "mainwindow/HeaderMenus.h"
#include "mainview/MainViewState.h"
#include "mainview/MainWindowActions.h"
#include "store/VeskStore.h"
#include "store/SearchStages.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor headerRGB(double red, double green, double blue, double opacity = 1.0)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity));
}

// A tool button that opens its menu anywhere it is clicked and draws no arrow of its own.
void makeMenuButton(QToolButton *button, QMenu *menu)
{
    // InstantPopup opens the menu on press, and no click action is left for the button itself.
    // NoFocus keeps the keyboard where it was, for example in the search text.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Search field

SearchField::SearchField(MainViewState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("SearchField"));
    setFixedHeight(fieldHeight);
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(tr("Search your memories"));
    setAttribute(Qt::WA_Hover);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(17, 17);
    row->addWidget(m_symbol);

    m_editor = new QLineEdit(this);
    m_editor->setObjectName(QStringLiteral("SearchFieldEditor"));
    m_editor->setFrame(false);
    m_editor->setPlaceholderText(tr("What do you want to remember?"));
    m_editor->setFont(NolvarisFonts::ui(14));
    m_editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_editor->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    // The field needs the editor's focus changes, which are sent to the editor and not to this
    // widget; eventFilter picks them up.
    m_editor->installEventFilter(this);
    // Drops land on the window, not in the search text.
    m_editor->setAcceptDrops(false);
    row->addWidget(m_editor, 1);

    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("SearchClearButton"));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setIconSize(QSize(15, 15));
    m_clear->setFixedSize(20, 20);
    m_clear->setToolTip(tr("Clear"));
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_clear->hide();
    row->addWidget(m_clear);

    // textEdited fires for the user's edits only, not for setText, so text put in by showStoreText
    // is not sent back to the store.
    connect(m_editor, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_actions)
            m_actions->store().search().setSearchText(text);
        m_clear->setVisible(!text.isEmpty());
    });
    connect(m_editor, &QLineEdit::returnPressed, this, [this] {
        if (m_actions)
            m_actions->submitSearch();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (m_actions)
            m_actions->clearSearch();
    });
    refreshSymbols();
}

void SearchField::setActions(MainWindowActions *actions)
{
    if (m_actions)
        disconnect(m_actions, nullptr, this, nullptr);
    m_actions = actions;
    if (actions) {
        connect(&actions->store(), &VeskStore::searchTextChanged, this, &SearchField::showStoreText);
        connect(actions, &MainWindowActions::searchFieldFocusReleased, this, [this] { setFocused(false); });
    }
    showStoreText();
}

void SearchField::showStoreText()
{
    const QString text = m_actions ? m_actions->store().search().searchText() : QString();
    // setText moves the cursor to the end and clears the undo history. When the store reports text
    // that was just typed, it must be skipped, or typing in the middle of a word would throw the
    // cursor to the end.
    if (m_editor->text() != text)
        m_editor->setText(text);
    m_clear->setVisible(!text.isEmpty());
}

void SearchField::setFocused(bool focused)
{
    // Set before the focus moves because FocusIn may come later: in an inactive window Qt delivers
    // it only once the window is activated. The event then writes the same value through
    // eventFilter.
    m_state.searchFieldIsFocused = focused;
    if (focused) {
        m_editor->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Nothing holds the keyboard afterwards, so the window's own key handling receives it.
    if (m_editor->hasFocus())
        m_editor->clearFocus();
}

void SearchField::refreshSymbols()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    m_symbol->setPixmap(Artwork::symbol(QStringLiteral("sparkle.magnifyingglass"), 17, theme.secondary,
                                        devicePixelRatioF()));
    m_clear->setIcon(Artwork::symbolIcon(QStringLiteral("xmark.circle.fill"), 15, theme.secondary));
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Text, theme.primary);
    palette.setColor(QPalette::PlaceholderText, theme.tertiary);
    // Setting the palette raises PaletteChange on the editor, which comes back here through
    // eventFilter. The second pass builds the same colours, and Qt sends no event for an unchanged
    // palette, so it ends there.
    m_editor->setPalette(palette);
}

bool SearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            m_state.searchFieldIsFocused = event->type() == QEvent::FocusIn;
            // The focus border is drawn by this widget, not by the editor, so it needs its own
            // repaint.
            update();
        } else if (event->type() == QEvent::PaletteChange) {
            refreshSymbols();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // The half-point inset puts the middle of a 1-point pen at 0.5, so the line covers 0 to 1 and
    // is not cut at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 12, 12);
    // A translucent pane in place of the platform's glass.
    QLinearGradient glass(frame.topLeft(), frame.bottomLeft());
    if (theme.dark) {
        glass.setColorAt(0, QColor(255, 255, 255, 24));
        glass.setColorAt(1, QColor(255, 255, 255, 14));
    } else {
        glass.setColorAt(0, QColor(255, 255, 255, 200));
        glass.setColorAt(1, QColor(255, 255, 255, 165));
    }
    painter.fillPath(shape, glass);
    // Asks the editor itself rather than the shared flag, which setFocused can set before focus
    // has arrived.
    const bool focused = m_editor->hasFocus();
    painter.setPen(QPen(focused ? NolvarisTheme::withOpacity(theme.accent, 0.7)
                                : NolvarisTheme::withOpacity(theme.primary, theme.dark ? 0.14 : 0.12),
                        focused ? 1.5 : 1.0));
    painter.drawPath(shape);
}

// ---------------------------------------------------------------------------------------------
// Menu buttons

HeaderMenuButton::HeaderMenuButton(const QString &symbol, QWidget *parent) : QToolButton(parent), m_symbol(symbol)
{
    setFixedSize(44, 34);
    setAttribute(Qt::WA_Hover);
}

void HeaderMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 10, 10);
    QColor fill = NolvarisTheme::withOpacity(theme.dark ? QColor(44, 47, 52) : QColor(255, 255, 255), 0.9);
    // darker divides the brightness by factor/100, so a factor below 100 lightens. In dark mode 80
    // lifts the value 52 to 65; in light mode 106 lowers 255 to about 240. Hovering over a
    // disabled button changes nothing.
    if (isDown() || (underMouse() && isEnabled()))
        fill = fill.darker(theme.dark ? 80 : 106);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(NolvarisTheme::withOpacity(theme.primary, 0.27), 1.0));
    painter.drawPath(shape);

    const double symbolSide = 20;
    const double chevronSide = 8;
    const double contentWidth = symbolSide + 3 + chevronSide;
    // Symbol, gap and chevron are centred as one block: 20 + 3 + 8 = 31, so in a 44-wide button
    // left is 6.5 and the chevron starts at 29.5. With a height of 34 the symbol's top is at 7.
    const double left = (width() - contentWidth) / 2.0;
    const double centreY = height() / 2.0;
    const qreal ratio = devicePixelRatioF();
    painter.drawPixmap(QPointF(left, centreY - symbolSide / 2.0),
                       Artwork::symbol(m_symbol, symbolSide, theme.primary, ratio));
    painter.drawPixmap(QPointF(left + symbolSide + 3, centreY - chevronSide / 2.0 + 1),
                       Artwork::symbol(QStringLiteral("chevron.down"), chevronSide, theme.secondary, ratio));
}

// ---------------------------------------------------------------------------------------------
// Header

HeaderBar::HeaderBar(MainViewState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("HeaderBar"));
    setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(15);

    // The wordmark fits 210 by 62, lifted 5 points, in a 216-point column.
    m_wordmark = new QLabel(this);
    m_wordmark->setAccessibleName(tr("NOLVARIS"));
    m_wordmark->setFixedSize(216, barHeight);
    m_wordmark->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The label centres its pixmap in what the margins leave, so 10 points at the bottom lift it
    // by half, 5.
    m_wordmark->setContentsMargins(0, 0, 0, 10);
    row->addWidget(m_wordmark);

    m_search = new SearchField(state, this);
    row->addWidget(m_search, 1);
    // The gap: at least 12 points, with the row's spacing on both sides (a spacer takes it on one).
    row->addSpacerItem(new QSpacerItem(12 + 15, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto *controls = new QHBoxLayout();
    controls->setSpacing(9);
    m_groups = new HeaderMenuButton(QStringLiteral("folder"), this);
    m_groups->setObjectName(QStringLiteral("ManageGroupsMenuButton"));
    m_groups->setToolTip(tr("Browse and manage Groups"));
    auto *groupsMenu = new NolvarisMenu(m_groups);
    makeMenuButton(m_groups, groupsMenu);
    // Filling on aboutToShow lets the menu reflect the state at that moment. m_actions is read
    // when the menu opens, so a later setActions needs no reconnecting here; while it is null the
    // menu is cleared and not filled.
    connect(groupsMenu, &QMenu::aboutToShow, this, [this, groupsMenu] {
        HeaderMenus::clearMenu(*groupsMenu);
        if (m_actions)
            HeaderMenus::fillManageGroupsMenu(*groupsMenu, *m_actions);
    });
    controls->addWidget(m_groups);

    m_library = new HeaderMenuButton(QStringLiteral("ellipsis.circle"), this);
    m_library->setObjectName(QStringLiteral("LibraryActionsMenuButton"));
    m_library->setToolTip(tr("Library Actions"));
    auto *libraryMenu = new NolvarisMenu(m_library);
    makeMenuButton(m_library, libraryMenu);
    connect(libraryMenu, &QMenu::aboutToShow, this, [this, libraryMenu] {
        HeaderMenus::clearMenu(*libraryMenu);
        if (m_actions)
            HeaderMenus::fillLibraryActionsMenu(*libraryMenu, *m_actions);
    });
    controls->addWidget(m_library);

    m_newNote = new NolvarisButton(QString(), QStringLiteral("plus"), NolvarisButton::Style::prominent,
                                   NolvarisButton::Size::small, this);
    m_newNote->setObjectName(QStringLiteral("NewNoteButton"));
    m_newNote->setSymbolSize(15);
    m_newNote->setFixedSize(29, 28);
    m_newNote->setToolTip(tr("New Note"));
    connect(m_newNote, &QAbstractButton::clicked, this, &HeaderBar::newNoteRequested);
    controls->addWidget(m_newNote);
    row->addLayout(controls);

    m_appearance = new QToolButton(this);
    m_appearance->setObjectName(QStringLiteral("AppearanceMenuButton"));
    m_appearance->setAccessibleName(tr("Change NOLVARIS appearance"));
    m_appearance->setAutoRaise(true);
    m_appearance->setFixedSize(25, 28);
    m_appearance->setIconSize(QSize(17, 17));
    // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
    auto *appearanceMenu = new QMenu(m_appearance);
    makeMenuButton(m_appearance, appearanceMenu);
    // A second setStyleSheet replaces the first, so the indicator rule from makeMenuButton is
    // repeated here; without it the arrow would return.
    m_appearance->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                               "QToolButton::menu-indicator { image: none; width: 0; }"));
    connect(appearanceMenu, &QMenu::aboutToShow, this, [this, appearanceMenu] {
        HeaderMenus::clearMenu(*appearanceMenu);
        HeaderMenus::fillAppearanceMenu(*appearanceMenu, m_state);
    });
    // The choice repaints every window through the palette; the symbol follows at once.
    connect(appearanceMenu, &QMenu::triggered, this, [this] { refresh(); });
    row->addWidget(m_appearance);
    // Runs last because refresh writes to m_wordmark and m_appearance, which must exist by then.
    refresh();
}

void HeaderBar::setActions(MainWindowActions *actions)
{
    m_actions = actions;
    m_search->setActions(actions);
}

QString HeaderBar::appearanceSymbol(const QString &mode)
{
    // Every mode other than darkMode, an unknown string included, gets the sun; appearanceToolTip
    // falls back to Light in the same way.
    return mode == QLatin1String(Appearance::darkMode) ? QStringLiteral("moon.fill") : QStringLiteral("sun.max");
}

QString HeaderBar::appearanceToolTip(const QString &mode)
{
    return QStringLiteral("Appearance: ")
        + (mode == QLatin1String(Appearance::darkMode) ? QStringLiteral("Dark") : QStringLiteral("Light"));
}

void HeaderBar::refresh()
{
    // Two sources: theme is looked up for this widget and colours the images, while mode is the
    // state's chosen appearance and picks symbol and tooltip.
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const QString mode = m_state.appearanceMode();
    m_wordmark->setPixmap(Artwork::image(QStringLiteral("NolvarisWordmarkDark"), QSizeF(210, 62), theme.dark,
                                         devicePixelRatioF()));
    m_appearance->setIcon(Artwork::symbolIcon(appearanceSymbol(mode), 17, theme.primary));
    m_appearance->setToolTip(appearanceToolTip(mode));
    update();
}

void HeaderBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // refresh changes pixmap, icon and tooltip but not the palette, so it does not trigger this
    // branch again.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void HeaderBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const bool light = usesLightColours(m_state.appearanceMode());
    QLinearGradient band(0, 0, 0, height());
    QColor line;
    if (light) {
        band.setColorAt(0, headerRGB(0.88, 0.93, 0.98));
        band.setColorAt(1, headerRGB(0.82, 0.89, 0.96));
        line = headerRGB(0.61, 0.73, 0.85, 0.65);
    } else {
        // Here the band is a faint tint over the background, 2.4% at the top and 4.5% at the
        // bottom; the light band above is opaque.
        band.setColorAt(0, NolvarisTheme::withOpacity(theme.primary, 0.024));
        band.setColorAt(1, NolvarisTheme::withOpacity(theme.primary, 0.045));
        line = NolvarisTheme::withOpacity(theme.primary, 0.12);
    }
    painter.fillRect(rect(), band);
    // Painted after the band, as the line is translucent and mixes with the band's lowest row.
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
}
