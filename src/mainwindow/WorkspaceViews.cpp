/*
 * Builds and paints the main window's workspace in two forms: a narrow one around a drop area, and
 * a wide one that puts a header over either a browser or an empty-library view. The widgets share
 * one MainViewState, held by reference, so it must outlive them. Its workspaceChanged and
 * libraryChanged signals drive them: handlers bring labels, button visibility or the current page
 * up to date, and the paint methods take their colours from the theme at each repaint. The two
 * workspaces and the empty view also run a handler while being constructed, because the signals
 * report changes and not the starting state.
 */
#include "mainwindow/WorkspaceViews.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// Shared by the idle and the targeted look, so the subtitle keeps its wording when a drag enters.
const QString dropSubtitle = QStringLiteral("Files · photos · links · text");
// The compact window's top row, and the wordmark's frame in it, drawn 4 points above the row's centre.
constexpr int compactTopHeight = 53;
const QSizeF compactWordmark(174, 48);

// Theme and pixel ratio come from the widget that shows the image; CompactWorkspace::refresh
// compares the same two values to decide whether to draw it again.
QPixmap wordmark(const QWidget *widget, const QSizeF &box)
{
    return Artwork::image(QStringLiteral("NolvarisWordmarkDark"), box, NolvarisTheme::of(widget).dark,
                          widget->devicePixelRatioF());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Compact drop area

CompactDropArea::Look CompactDropArea::lookFor(CompactDropState state, bool libraryOpen, const LibraryTrouble &trouble)
{
    // Tested before the drop state, so a library that is not open shows its trouble even while a
    // drag hovers or just after a drop.
    if (!libraryOpen)
        return {QStringLiteral("exclamationmark.triangle"), false, 1.0, false, QStringLiteral("Library unavailable"),
                trouble.compactLine(), false};
    switch (state) {
    case CompactDropState::targeted:
        return {QStringLiteral("tray.and.arrow.down.fill"), true, 1.0, false, QStringLiteral("Release to remember"),
                dropSubtitle, true};
    case CompactDropState::remembered:
        return {QStringLiteral("checkmark.circle.fill"), true, 1.09, true, QStringLiteral("Remembered."),
                QStringLiteral("Added to your memories"), false};
    // Idle leaves the switch for the return below it, which also gives the function a result for a
    // value outside the three cases.
    case CompactDropState::idle:
        break;
    }
    return {QStringLiteral("square.and.arrow.down.on.square"), false, 1.0, false, QStringLiteral("Drop Zone"),
            dropSubtitle, false};
}

// Keeps no copy of the state: both signals merely schedule a repaint, and paintEvent works out the
// look again. A new input to lookFor therefore needs a signal that reaches update().
CompactDropArea::CompactDropArea(MainViewState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setMinimumHeight(110);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // QWidget::update is overloaded, and qOverload<> picks the one without arguments.
    connect(&m_state, &MainViewState::workspaceChanged, this, qOverload<>(&QWidget::update));
    connect(&m_state, &MainViewState::libraryChanged, this, qOverload<>(&QWidget::update));
}

// Paints from back to front: outline, glow, icon, then the two texts. `y` is the running top edge
// of the next item, so the items must keep the order in which the column height was summed.
void CompactDropArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const Look look = lookFor(m_state.compactDropState(), m_state.library().libraryOpen, m_state.library().trouble);

    // Outline, inset 10 on every side, 13-point corners.
    const QRectF outline = QRectF(rect()).adjusted(10, 10, -10, -10);
    QPen pen;
    if (look.dashedAccentOutline) {
        pen = QPen(NolvarisTheme::withOpacity(theme.accent, 0.85), 1.8);
        // Qt counts dash lengths in pen widths, hence the division by the width of 1.8: the result
        // is 7 points of line and 5 of gap. A new pen width has to be changed in both places.
        pen.setDashPattern({7.0 / 1.8, 5.0 / 1.8});
        painter.setBrush(NolvarisTheme::withOpacity(theme.accent, 0.06));
    } else {
        pen = QPen(NolvarisTheme::withOpacity(theme.primary, 0.12), 0.8);
        painter.setBrush(Qt::NoBrush);
    }
    painter.setPen(pen);
    painter.drawRoundedRect(outline, 13, 13);

    // Icon, title and subtitle in a centred column 9 points apart.
    const QFont titleFont = NolvarisFonts::ui(17, QFont::DemiBold);
    const QFont subtitleFont = NolvarisFonts::ui(11.5);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    const double iconSide = 34 * look.symbolScale;
    // The height of the whole column, needed first so that it can be centred. The remembered look
    // has an icon of 34 × 1.09 = 37.06 points, so its column is 3.06 taller than the idle one and
    // starts 1.53 higher.
    const double column = iconSide + 9 + titleMetrics.height() + 9 + subtitleMetrics.height();
    double y = (height() - column) / 2.0;

    const QColor symbolColour = look.accentSymbol ? theme.accent : theme.secondary;
    // Drawn before the icon so that it lies behind it. The gradient and the circle share one
    // centre and radius, the icon's half side plus 12 (18.53 + 12 = 30.53 when remembered), so the
    // colour has faded out exactly at the edge.
    if (look.glow) {
        QRadialGradient glow(QPointF(width() / 2.0, y + iconSide / 2.0), iconSide / 2.0 + 12);
        glow.setColorAt(0.0, NolvarisTheme::withOpacity(theme.accent, 0.25));
        glow.setColorAt(0.55, NolvarisTheme::withOpacity(theme.accent, 0.18));
        glow.setColorAt(1.0, Qt::transparent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(width() / 2.0, y + iconSide / 2.0), iconSide / 2.0 + 12, iconSide / 2.0 + 12);
    }
    const QPixmap icon = Artwork::symbol(look.symbol, iconSide, symbolColour, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - iconSide) / 2.0, y), icon);
    y += iconSide + 9;

    painter.setFont(titleFont);
    painter.setPen(theme.primary);
    // The text is centred over the full width but shortened to 40 points less, which leaves at
    // least 20 free on either side.
    painter.drawText(QRectF(0, y, width(), titleMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     titleMetrics.elidedText(look.title, Qt::ElideRight, width() - 40));
    y += titleMetrics.height() + 9;

    painter.setFont(subtitleFont);
    painter.setPen(theme.secondary);
    painter.drawText(QRectF(0, y, width(), subtitleMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(look.subtitle, Qt::ElideRight, width() - 40));
}

// ---------------------------------------------------------------------------------------------
// Compact workspace

CompactWorkspace::CompactWorkspace(MainViewState &state, std::function<void()> openNewMemory, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(this);
    top->setFixedHeight(compactTopHeight);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(16, 0, 16, 0);
    topRow->setSpacing(8);
    m_wordmark = new QLabel(top);
    m_wordmark->setAccessibleName(QStringLiteral("NOLVARIS Zenthar"));
    // As tall as the bar and not as the 48-point wordmark, so that refresh can place the wordmark
    // vertically inside the pixmap; the top-left alignment then adds no offset of its own.
    m_wordmark->setFixedSize(int(compactWordmark.width()), compactTopHeight);
    m_wordmark->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    topRow->addWidget(m_wordmark);
    topRow->addStretch(1);
    topRow->addSpacing(8);
    m_count = new QLabel(top);
    m_count->setObjectName(QStringLiteral("CompactMemoryCount"));
    m_count->setToolTip(QStringLiteral("Total memories"));
    m_count->setFont(NolvarisFonts::mono(12, QFont::DemiBold));
    topRow->addWidget(m_count);
    column->addWidget(top);

    // Only holds a one-point row free below the top bar. The line itself is painted by the
    // workspace's paintEvent at y = 53, so that number and compactTopHeight have to change
    // together.
    auto *rule = new QWidget(this);
    rule->setObjectName(QStringLiteral("CompactRule"));
    rule->setFixedHeight(1);
    rule->setAttribute(Qt::WA_StyledBackground, false);
    column->addWidget(rule);

    m_dropArea = new CompactDropArea(state, this);
    // The one item with a stretch factor: the bars above and below keep their heights and the drop
    // area takes the rest.
    column->addWidget(m_dropArea, 1);

    auto *bottom = new QWidget(this);
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(16, 10, 16, 10);
    bottomRow->setSpacing(10);
    m_newNote = new NolvarisButton(QStringLiteral("New Note"), QStringLiteral("plus"), NolvarisButton::Style::bordered,
                                   NolvarisButton::Size::small, bottom);
    m_newNote->setToolTip(QStringLiteral("Create a text memory"));
    // The callback is copied into the connection, which ends with this widget. Calling an empty
    // std::function would throw, so a workspace made without one ignores the click.
    connect(m_newNote, &QAbstractButton::clicked, this, [openNewMemory] {
        if (openNewMemory)
            openNewMemory();
    });
    bottomRow->addWidget(m_newNote);
    bottomRow->addStretch(1);
    m_hint = new QLabel(QStringLiteral("Resize to browse"), bottom);
    m_hint->setFont(NolvarisFonts::ui(10));
    bottomRow->addWidget(m_hint);
    column->addWidget(bottom);

    connect(&m_state, &MainViewState::libraryChanged, this, &CompactWorkspace::refresh);
    refresh();
}

QString CompactWorkspace::countText() const
{
    return m_count->text();
}

// Runs on library changes, on palette changes and once from the constructor. Count and colours are
// set again on every run; the wordmark, which costs more, only when theme or pixel ratio differ
// from the last drawing. On the first run m_wordmarkLook is empty and so compares unequal.
void CompactWorkspace::refresh()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const std::pair<bool, qreal> look{theme.dark, devicePixelRatioF()};
    if (m_wordmarkLook != look) {
        const qreal ratio = devicePixelRatioF();
        // Sized in device pixels: the 174 × 53 label gives 348 × 106 at a ratio of 2. With the
        // ratio set before the painter opens, the drawing below can use logical points.
        QPixmap row(m_wordmark->size() * ratio);
        row.setDevicePixelRatio(ratio);
        // A new QPixmap holds undefined pixels until it is filled.
        row.fill(Qt::transparent);
        QPainter painter(&row);
        // (53 − 48) / 2 − 4 = −1.5, so the wordmark's box starts slightly above the bar and its
        // top 1.5 points are cut off.
        painter.drawPixmap(QPointF(0, (compactTopHeight - compactWordmark.height()) / 2 - 4),
                           wordmark(this, compactWordmark));
        // The painter has to let go of the pixmap before the label takes a copy of it.
        painter.end();
        m_wordmark->setPixmap(row);
        m_wordmarkLook = look;
    }
    m_count->setText(QString::number(m_state.memoryCount()));
    NolvarisTheme::setTextColour(m_count, theme.secondary);
    NolvarisTheme::setTextColour(m_hint, theme.tertiary);
    update();
}

// The label colours and the wordmark are fixed when refresh runs, so a palette change has to run
// it again.
void CompactWorkspace::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void CompactWorkspace::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // A faint diagonal wash, from 2.2% of the primary colour at the top left to 4.5% at the bottom
    // right.
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, NolvarisTheme::withOpacity(theme.primary, 0.022));
    wash.setColorAt(1, NolvarisTheme::withOpacity(theme.primary, 0.045));
    painter.fillRect(rect(), wash);
    // The rule under the top bar: the primary colour at 13%.
    painter.fillRect(QRect(0, 53, width(), 1), NolvarisTheme::withOpacity(theme.primary, 0.13));
}

// ---------------------------------------------------------------------------------------------
// Empty library

EmptyLibraryView::EmptyLibraryView(MainViewState &state, std::function<void()> openNewMemory, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("EmptyLibraryState"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(22);
    column->addStretch(1);

    // An empty widget that reserves the place in the layout. The view's paintEvent looks it up by
    // this object name and draws the disc there with a radius of 58, half of 116, so name and size
    // are tied to that code.
    auto *emblem = new QWidget(this);
    emblem->setObjectName(QStringLiteral("EmptyLibraryEmblem"));
    emblem->setFixedSize(116, 116);
    emblem->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(emblem, 0, Qt::AlignHCenter);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(7);
    m_title = new QLabel(this);
    m_title->setFont(NolvarisFonts::ui(25, QFont::Bold));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    titles->addWidget(m_title);
    m_subtitle = new QLabel(this);
    m_subtitle->setFont(NolvarisFonts::ui(14));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    // A long explanation (a folder's path, say) wraps in a readable measure, as tall as it needs.
    m_subtitle->setMaximumWidth(640);
    // The stretches of 1, 100 and 1 give the subtitle nearly the full width until it reaches its
    // maximum of 640; beyond that the side stretches share the remainder equally and keep it
    // centred.
    auto *measure = new QHBoxLayout;
    measure->addStretch(1);
    measure->addWidget(m_subtitle, 100);
    measure->addStretch(1);
    titles->addLayout(measure);
    column->addLayout(titles);

    m_create = new NolvarisButton(tr("Create a text memory"), QString(), NolvarisButton::Style::bordered,
                                  NolvarisButton::Size::regular, this);
    m_create->setObjectName(QStringLiteral("CreateTextMemory"));
    connect(m_create, &QAbstractButton::clicked, this, [openNewMemory] {
        if (openNewMemory)
            openNewMemory();
    });
    column->addWidget(m_create, 0, Qt::AlignHCenter);

    m_startNew = new NolvarisButton(tr("Start a New Library"), QString(), NolvarisButton::Style::bordered,
                                    NolvarisButton::Size::regular, this);
    m_startNew->setObjectName(QStringLiteral("StartNewLibrary"));
    connect(m_startNew, &QAbstractButton::clicked, this, &EmptyLibraryView::startNewLibraryRequested);
    column->addWidget(m_startNew, 0, Qt::AlignHCenter);

    m_caption = new QLabel(tr("Everything stays on this Linux computer."), this);
    m_caption->setFont(NolvarisFonts::ui(10));
    m_caption->setAlignment(Qt::AlignCenter);
    column->addWidget(m_caption);
    column->addStretch(1);

    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(150);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    // The animation drives m_outline, and paintEvent turns that into the opacity of the outline.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_outline = value.toDouble();
        update();
    });
    connect(&m_state, &MainViewState::workspaceChanged, this, &EmptyLibraryView::followTargeting);
    connect(&m_state, &MainViewState::libraryChanged, this, &EmptyLibraryView::followLibrary);
    // Set directly, so a view created in the middle of a drag shows its outline at once instead of
    // fading in.
    m_outline = m_state.isTargeted() ? 1 : 0;
    followLibrary();
    recolour();
}

void EmptyLibraryView::followLibrary()
{
    // A library that could not be opened is not an empty one: the view says so, and why, instead of inviting.
    const bool open = m_state.library().libraryOpen;
    const LibraryTrouble &trouble = m_state.library().trouble;
    // Skips signals that change nothing shown here. The members start out as "open, no trouble",
    // which an open library would match on the first call; the still empty title is what lets that
    // call through.
    if (open == m_showsLibraryOpen && trouble == m_shownTrouble && !m_title->text().isEmpty())
        return;
    m_showsLibraryOpen = open;
    m_shownTrouble = trouble;
    m_title->setText(open ? tr("Drop something you don't want to lose.") : trouble.title());
    m_subtitle->setText(open ? tr("Text, links, images, or files. NOLVARIS will keep the thread.")
                             : trouble.explanation());
    // Selectable while there is trouble, so that the explanation can be copied.
    m_subtitle->setTextInteractionFlags(open ? Qt::NoTextInteraction : Qt::TextSelectableByMouse);
    m_create->setVisible(open);
    // Starting anew is offered for a missing library alone; other kinds of trouble show just the
    // explanation.
    m_startNew->setVisible(!open && trouble.kind == LibraryTrouble::Kind::missing);
    update();
}

// Fades the outline from its present strength, so a drag that leaves at 0.6 fades from 0.6 to 0
// without a jump.
void EmptyLibraryView::followTargeting()
{
    const double target = m_state.isTargeted() ? 1 : 0;
    // workspaceChanged can arrive again during a fade; restarting towards the same target would
    // stretch it out.
    if (m_fade->endValue().toDouble() == target && m_fade->state() == QAbstractAnimation::Running)
        return;
    // start() does nothing on a running animation, so a fade in the other direction has to be
    // stopped first.
    m_fade->stop();
    m_fade->setStartValue(m_outline);
    m_fade->setEndValue(target);
    m_fade->start();
}

void EmptyLibraryView::recolour()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    for (const auto &[label, colour] : {std::pair{m_title, theme.primary}, std::pair{m_subtitle, theme.secondary},
                                        std::pair{m_caption, theme.tertiary}})
        NolvarisTheme::setTextColour(label, colour);
}

void EmptyLibraryView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void EmptyLibraryView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const NolvarisTheme theme = NolvarisTheme::of(this);

    // The emblem: a soft disc with the pin leaning 18 degrees.
    if (const auto *emblem = findChild<QWidget *>(QStringLiteral("EmptyLibraryEmblem"))) {
        // geometry() is in the parent's coordinates, the same ones this painter uses.
        const QPointF centre = QRectF(emblem->geometry()).center();
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.dark ? QColor(255, 255, 255, 16) : QColor(255, 255, 255, 150));
        painter.drawEllipse(centre, 58, 58);
        // Saved so that the shift and the rotation do not reach the outline drawn further down.
        painter.save();
        painter.translate(centre);
        // The pin leans; the warning of a library that could not be opened stands upright.
        if (m_showsLibraryOpen)
            painter.rotate(18);
        const double side = 46;
        // Centred on the origin, which the translation put at the middle of the disc, so the
        // symbol turns about its own centre.
        painter.drawPixmap(QPointF(-side / 2, -side / 2),
                           Artwork::symbol(m_showsLibraryOpen ? QStringLiteral("pin.fill")
                                                              : QStringLiteral("exclamationmark.triangle"),
                                           side, theme.secondary, devicePixelRatioF()));
        painter.restore();
    }

    if (m_outline > 0.001) {
        QPen pen(NolvarisTheme::withOpacity(theme.accent, 0.8 * m_outline), 2, Qt::CustomDashLine, Qt::FlatCap,
                 Qt::MiterJoin);
        // In units of the 2-point pen: 8 points of line and 8 of gap.
        pen.setDashPattern({4, 4});
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(28, 28, -28, -28), 28, 28);
    }
}

// ---------------------------------------------------------------------------------------------
// Full workspace

FullWorkspace::FullWorkspace(MainViewState &state, std::function<void()> openNewMemory, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new HeaderBar(state, this);
    column->addWidget(m_header);
    auto *body = new QWidget(this);
    m_body = new QStackedLayout(body);
    m_empty = new EmptyLibraryView(state, std::move(openNewMemory), body);
    m_body->addWidget(m_empty);
    column->addWidget(body, 1);
    // The body was created later and would lie on top of the header where they overlap; raising
    // the header reverses that.
    m_header->raise();
    connect(&m_state, &MainViewState::libraryChanged, this, &FullWorkspace::refresh);
    refresh();
}

// Takes over the browser: it becomes a page of the body, and the one it replaces is deleted, so
// callers must drop their pointers to that one. Null removes the browser and brings back the empty
// view.
void FullWorkspace::setBrowserView(QWidget *browser)
{
    if (m_browser) {
        m_body->removeWidget(m_browser);
        // Deletion waits for the event loop, so a handler of the old browser that is still running
        // can finish.
        m_browser->deleteLater();
    }
    m_browser = browser;
    if (browser)
        m_body->addWidget(browser);
    refresh();
}

bool FullWorkspace::isShowingBrowser() const
{
    return m_browser && m_body->currentWidget() == m_browser;
}

void FullWorkspace::refresh()
{
    // The browser needs both content and a widget to show: with memories present but no browser
    // set yet, the empty view stays.
    m_body->setCurrentWidget(m_state.hasLibraryContent() && m_browser ? m_browser : static_cast<QWidget *>(m_empty));
}
