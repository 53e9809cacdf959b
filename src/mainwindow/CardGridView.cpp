/*
 * Lays out cards in as many columns as fit the width, paints those near the viewport and turns
 * mouse input into clicks, hover and menus. Layout is not stored: columns, cell frames and hit
 * tests are worked out on demand from the viewport width and the scroll value. reloadCells passes
 * the current reports and memories to the model, and updateGeometries then fits the scroll range
 * and footers. Painting runs from paintEvent through the delegate to paintCell, where motionFor
 * compares a card freshly built from the store with its running motion and starts the timer if
 * something moves. Motions, painted frames and thumbnails are keyed by memory id, not by row.
 */
#include "mainwindow/CardGridView.h"

#include "ui/Appearance.h"
#include "ui/NolvarisMenu.h"
#include "fieldreports/NolvarisReportWorkingDraft.h"
#include "images/ThumbnailCache.h"
#include "ui/BrowserPainting.h"
#include "ui/SlimScrollBars.h"
#include "mainwindow/GroupMenus.h"
#include "mainview/MainViewState.h"
#include "mainview/MainWindowActions.h"
#include "mainwindow/VeskCardDelegate.h"
#include "store/VeskStore.h"
#include "store/FieldReportIntake.h"
#include "store/SearchStages.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <cmath>

namespace {

// A card's frame with the room its shadow, lift, growth and rings reach over.
QRect withReach(const QRect &frame)
{
    // 48 pixels on each side, so a frame 180 wide claims 276. The same reach serves to invalidate
    // a card and to decide whether to paint it; if a card drew further out than this, stale pixels
    // would stay behind.
    constexpr int cardReach = 48;
    return frame.adjusted(-cardReach, -cardReach, cardReach, cardReach);
}

// One painter shared by all grids. As a function-local static it is built on first use, so it can
// be registered at any point of startup.
CardGridView::FieldReportPainter &fieldReportPainter()
{
    static CardGridView::FieldReportPainter painter;
    return painter;
}

} // namespace

// Nothing is repainted here; grids already on screen use the new painter from their next paint.
void CardGridView::setFieldReportPainter(FieldReportPainter painter)
{
    fieldReportPainter() = std::move(painter);
}

CardGridColumns CardGridColumns::forWidth(double width)
{
    CardGridColumns columns;
    // n columns need n * 170 + (n - 1) * 14, hence one spacing added on both sides of the
    // division. A width of 764 gives 778 / 184 = 4.2, so 4 columns, each (764 - 42) / 4 = 180.5
    // wide. The lower bound of 1 keeps the later divisions by count valid.
    columns.count = std::max(1, int(std::floor((width + spacing) / (minimum + spacing))));
    // The cap leaves room at the right end: a width of 500 gives 2 columns of 243, cut to 220.
    columns.width = std::min(maximum, (width - spacing * (columns.count - 1)) / columns.count);
    // A viewport narrower than its side padding yields a negative width; 1 keeps the frames and
    // pitches positive.
    columns.width = std::max(columns.width, 1.0);
    return columns;
}

// The view keeps a plain reference to the state, which must therefore outlive it. The store may be
// null, in which case the cells come from the state alone.
CardGridView::CardGridView(VeskStore *store, MainViewState &state, QWidget *parent)
    : QAbstractItemView(parent), m_store(store), m_state(state)
{
    setObjectName(QStringLiteral("CardGrid"));
    m_model = new CardGridModel(this);
    // The model gets the address of the state's set, not a copy, so it sees later changes to the
    // set without being told.
    m_model->setSyncPending(&m_state.pendingMobileMemoryIDs);
    m_delegate = new VeskCardDelegate(this);
    connect(m_delegate, &VeskCardDelegate::datesArrived, this, &CardGridView::repaintCard);
    connect(m_delegate, &VeskCardDelegate::contentArrived, this, &CardGridView::repaintCard);
    // In the window a new list does not wait for each card's face and text.
    m_delegate->setPreparesContentOffThread(m_store != nullptr);
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Qt's own selection is switched off because the selected memories live in the store; cardFor
    // reads them from there.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went with the content height would change the viewport width, and with
    // it the columns and the height again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SlimScrollBars::apply(this);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    // Works with the cost given in thumbnailFor: an image of 256 by 256 at 4 bytes a pixel costs
    // 256, so 384 of them fit before the least recently used are deleted.
    m_thumbnails.setMaxCost(96 * 1024); // kilobytes
    m_loadThumbnail = [](const VeskItem &item) {
        return ThumbnailCache::shared().thumbnail(item, ThumbnailCache::cardSide);
    };

    // About 60 steps a second. The precise timer type avoids the few percent of slack Qt allows
    // itself by default.
    m_animation.setInterval(16);
    m_animation.setTimerType(Qt::PreciseTimer);
    connect(&m_animation, &QTimer::timeout, this, &CardGridView::tick);
    m_syncTurns.setInterval(33);
    connect(&m_syncTurns, &QTimer::timeout, this, &CardGridView::turnSyncArrows);
    connect(&m_state, &MainViewState::syncMarksChanged, this, &CardGridView::followSyncMarks);

    // Two kinds of reaction: reload fetches the list again and refits the scroll range, while
    // repaint leaves the rows alone and lets cardFor pick up the new values during the next paint.
    // A signal that can change which rows exist or their order needs reload.
    const auto repaint = [this] { viewport()->update(); };
    const auto reload = [this] { reloadCells(); };
    if (m_store) {
        connect(m_store, &VeskStore::filteredItemsChanged, this, reload);
        connect(m_store, &VeskStore::searchTextChanged, this, reload);
        connect(m_store, &VeskStore::fieldReportsChanged, this, reload);
        connect(m_store, &VeskStore::itemsChanged, this, repaint);
        connect(m_store, &VeskStore::selectionChanged, this, repaint);
        connect(m_store, &VeskStore::retrievalHintsChanged, this, repaint);
        connect(m_store, &VeskStore::bringBackChanged, this, repaint);
        connect(m_store, &VeskStore::richTextChanged, this, repaint);
    }
    connect(&m_state, &MainViewState::visibleItemsChanged, this, reload);
    connect(&m_state, &MainViewState::pulsesChanged, this, repaint);
    // The signals report only later changes, so the present list and sync marks are taken over
    // once by hand.
    reloadCells();
    followSyncMarks();
}

CardGridView::~CardGridView() = default;

void CardGridView::followSyncMarks()
{
    if (m_state.pendingMobileMemoryIDs.isEmpty()) {
        m_syncTurns.stop();
        return;
    }
    // The clock starts only along with an idle timer. Restarting it whenever another mark arrives
    // would throw arrows in mid-turn back to their starting angle.
    if (!m_syncTurns.isActive()) {
        m_syncClock.start();
        m_syncTurns.start();
    }
}

// The angle is in degrees: 1000 ms times 0.36 makes 360, and 250 ms into a turn it is 90. It comes
// from the clock, not from counting steps, so late timer events do not slow the turning.
void CardGridView::turnSyncArrows()
{
    // One turn a second, clockwise.
    m_delegate->setSyncTurn(double(m_syncClock.elapsed() % 1000) * 0.36);
    // A pending memory with no painted frame is passed over, unlike in repaintCard, where it would
    // repaint the whole view about 30 times a second.
    for (const QUuid &id : std::as_const(m_state.pendingMobileMemoryIDs))
        if (const auto frame = m_paintedFrames.constFind(id); frame != m_paintedFrames.constEnd())
            viewport()->update(*frame);
}

// As children of the viewport, footers are clipped to it and use its coordinates. Qt hides a
// widget when its parent changes, so the caller has to show each footer afterwards and call
// footersChanged to have it placed.
void CardGridView::setFooters(const QVector<QWidget *> &footers)
{
    m_footers = footers;
    for (QWidget *footer : footers)
        footer->setParent(viewport());
    updateGeometries();
}

void CardGridView::reloadCells()
{
    m_delegate->dropWaitingContent();
    if (m_store) {
        QVector<NolvarisReceivedFieldReport> reports;
        // Field reports are listed only while no group filter narrows the grid; otherwise the list
        // stays empty.
        if (m_state.groupFilter().kind() == VeskGroupFilter::Case::all)
            reports = MainViewState::listedFieldReports(m_store->fieldReportIntake().reports(), m_store->search().searchText());
        // The memories are read from the store's list as they are drawn: a ranking may list every one.
        MainViewState::VisibleRows visible = MainViewState::visibleRows(
            m_store->search().searchText(), m_store->search().filteredCount(),
            [store = m_store](qsizetype row) -> const VeskItem & { return store->search().filteredItem(row); },
            m_state.groupFilter(), m_state.showingAllVesks());
        m_model->setListedCells(reports, *m_store, visible.count, std::move(visible.rows));
    } else {
        m_model->setCells({}, m_state.visibleItems());
    }
    m_hoveredID.reset();
    // Has to follow the model change, since the scroll range comes from the new row count. If the
    // list got shorter, setting the range also pulls the scroll value back within it.
    updateGeometries();
    viewport()->update();
}

CardGridColumns CardGridView::columns() const
{
    return CardGridColumns::forWidth(viewport()->width() - paddingLeft - paddingRight);
}

QRectF CardGridView::cellFrame(int row) const
{
    const CardGridColumns grid = columns();
    const int line = row / grid.count;
    const int column = row % grid.count;
    const double x = paddingLeft + column * (grid.width + CardGridColumns::spacing);
    const double y = paddingTop + line * (VeskCard::height + CardGridColumns::rowSpacing) - verticalOffset();
    return QRectF(x, y, grid.width, VeskCard::height);
}

// Must add up the same sections and gaps as placeFooters, or the last footer could not be scrolled
// fully into view.
double CardGridView::contentHeight() const
{
    const CardGridColumns grid = columns();
    const int cells = m_model->rowCount();
    // Division rounding up: 9 cells in 4 columns give (9 + 3) / 4 = 3 lines, with 2 gaps between
    // them.
    const int rows = (cells + grid.count - 1) / grid.count;
    double height = paddingTop;
    bool first = true;
    if (rows > 0) {
        height += rows * VeskCard::height + (rows - 1) * CardGridColumns::rowSpacing;
        first = false;
    }
    for (const QWidget *footer : m_footers) {
        // isHidden tells whether the footer itself was hidden, so the sum is also right while the
        // window is not yet on screen; isVisible would be false for every footer then.
        if (footer->isHidden())
            continue;
        // The gap separates sections, so with no cells the first shown footer sits directly below
        // the top padding.
        height += (first ? 0 : sectionSpacing) + footer->sizeHint().height();
        first = false;
    }
    return height + paddingBottom;
}

// Both ends are inclusive. The empty grid's {0, -1} makes a loop from first to last run zero
// times.
std::pair<int, int> CardGridView::rowsInView() const
{
    const int cells = m_model->rowCount();
    if (cells == 0)
        return {0, -1};
    const CardGridColumns grid = columns();
    const double pitch = VeskCard::height + CardGridColumns::rowSpacing;
    const double top = verticalOffset() - paddingTop;
    // Within the top padding, top is negative and floor gives line -1, hence the lower bound.
    const int firstLine = std::max(0, int(std::floor(top / pitch)));
    const int lastLine = int(std::floor((top + viewport()->height()) / pitch));
    // Both ends are clamped to the last cell, so when only footers are in view the result still
    // names that cell. Callers have to test the frame itself, as paintEvent does.
    const int first = std::min(cells - 1, firstLine * grid.count);
    const int last = std::min(cells - 1, (lastLine + 1) * grid.count - 1);
    return {first, last};
}

int CardGridView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

// Needed after any change of rows, footers or size. Rounding the height up keeps a fractional last
// pixel within reach, and content that fits gives a range of 0.
void CardGridView::updateGeometries()
{
    const int range = std::max(0, int(std::ceil(contentHeight())) - viewport()->height());
    verticalScrollBar()->setRange(0, range);
    verticalScrollBar()->setPageStep(viewport()->height());
    // Called even when the scroll value stays the same, since rows or footer heights may have
    // changed without any scrolling.
    placeFooters();
    QAbstractItemView::updateGeometries();
}

void CardGridView::placeFooters()
{
    const CardGridColumns grid = columns();
    const int cells = m_model->rowCount();
    const int rows = (cells + grid.count - 1) / grid.count;
    // Starts in viewport coordinates, so the footers' positions already include the scroll value.
    double y = paddingTop - verticalOffset();
    bool first = true;
    if (rows > 0) {
        y += rows * VeskCard::height + (rows - 1) * CardGridColumns::rowSpacing;
        first = false;
    }
    const int width = viewport()->width() - int(paddingLeft + paddingRight);
    for (QWidget *footer : m_footers) {
        if (footer->isHidden())
            continue;
        y += first ? 0 : sectionSpacing;
        first = false;
        const int height = footer->sizeHint().height();
        // Only the placed position is rounded; y itself keeps its fraction, so rounding errors do
        // not add up from footer to footer.
        footer->setGeometry(int(paddingLeft), int(std::round(y)), width, height);
        y += height;
    }
}

void CardGridView::scrollContentsBy(int dx, int dy)
{
    placeFooters();
    // While nothing moves, what stays in view is moved and only the uncovered strip is painted.
    if (m_animation.isActive())
        viewport()->update();
    else
        viewport()->scroll(dx, dy);
}

QRect CardGridView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    return cellFrame(index.row()).toAlignedRect();
}

// The hint is ignored: the grid moves just far enough to show the card plus the outer padding. A
// top at -40 scrolls by -51, leaving the card 11 below the edge; a bottom at 650 in a viewport of
// 600 scrolls by 68. A card taller than the viewport is aligned by its top if that is cut off.
void CardGridView::scrollTo(const QModelIndex &index, ScrollHint)
{
    if (!index.isValid())
        return;
    const QRectF frame = cellFrame(index.row());
    if (frame.top() < 0)
        verticalScrollBar()->setValue(verticalOffset() + int(std::floor(frame.top() - paddingTop)));
    else if (frame.bottom() > viewport()->height())
        verticalScrollBar()->setValue(verticalOffset() + int(std::ceil(frame.bottom() - viewport()->height() + paddingBottom)));
}

// The inverse of cellFrame; both must use the same padding and pitches, or clicks would land on
// the wrong card.
QModelIndex CardGridView::indexAt(const QPoint &point) const
{
    const CardGridColumns grid = columns();
    const double x = point.x() - paddingLeft;
    const double y = point.y() + verticalOffset() - paddingTop;
    // Checked before the conversions below, because int() cuts towards zero and a point in the
    // left padding would otherwise count as column 0.
    if (x < 0 || y < 0)
        return {};
    const double columnPitch = grid.width + CardGridColumns::spacing;
    const double rowPitch = VeskCard::height + CardGridColumns::rowSpacing;
    const int column = int(x / columnPitch);
    const int line = int(y / rowPitch);
    // Gaps belong to no card. With columns of 180.5 and a pitch of 194.5, x = 187 falls in column
    // 0 but past its 180.5, so nothing is hit. The column test covers the free space right of the
    // last column, which would otherwise wrap to the next line.
    if (column >= grid.count || x - column * columnPitch > grid.width || y - line * rowPitch > VeskCard::height)
        return {};
    const int row = line * grid.count + column;
    return row < m_model->rowCount() ? m_model->index(row) : QModelIndex();
}

// Cursor keys leave the current index where it is.
QModelIndex CardGridView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    return currentIndex();
}

// Takes a snapshot and changes nothing. Without a store, the fields set below the early return
// keep their defaults.
VeskCard CardGridView::cardFor(const VeskItem &item) const
{
    VeskCard card;
    card.item = item;
    card.capturePulse = m_state.capturePulseID == item.id;
    card.surfacePulse = m_state.surfacePulse;
    card.isSyncPending = m_state.pendingMobileMemoryIDs.contains(item.id);
    if (!m_store)
        return card;
    card.richTextData = m_store->richText(item.id);
    card.isSelected = m_store->selectedID() == item.id;
    card.isMultiSelected = m_store->selectedIDs().contains(item.id);
    card.isSearching = !m_store->search().searchText().isEmpty();
    // The count is tested first because an empty result has no item 0. The flag does not depend on
    // there being a search text; isSearching carries that separately.
    card.isTopResult = m_store->search().filteredCount() > 0 && m_store->search().filteredItem(0).id == item.id;
    const QHash<QUuid, QString> &hints = m_store->search().retrievalHints();
    const auto hint = hints.constFind(item.id);
    card.retrievalHint = hint != hints.cend() ? std::optional<QString>(*hint) : std::nullopt;
    card.isBroughtBack = m_store->parts().bringBack.broughtBackIDs().contains(item.id);
    return card;
}

// Finds or creates the motion of a memory and feeds it the card as it is now, which is how changes
// in the store become movement. The row must be a memory's, as it is not checked here. The
// reference points into a hash, where the next insertion can move entries, so use it before asking
// for another row.
CardMotion &CardGridView::motionFor(int row) const
{
    const VeskItem &item = m_model->item(row);
    const VeskCard inputs = cardFor(item);
    auto found = m_motions.find(item.id);
    if (found == m_motions.end())
        found = m_motions.insert(item.id, CardMotion(inputs));
    else
        found->update(inputs);
    // Painting itself starts the timer. While the timer runs it is left alone, since starting it
    // again for each painted card would keep resetting the clock tick measures with.
    if (found->isMoving() && !m_animation.isActive())
        const_cast<CardGridView *>(this)->startAnimation();
    return *found;
}

VeskCard CardGridView::shownCard(int row) const
{
    return motionFor(row).card();
}

VeskCardLook CardGridView::shownLook(int row) const
{
    return motionFor(row).look();
}

// Returns the cached image, or null after requesting one, in which case the card is repainted when
// the answer comes. The cache owns the image and may delete it on a later insertion, so the
// pointer is for immediate use only.
const QImage *CardGridView::thumbnailFor(const VeskItem &item) const
{
    if (const QImage *image = m_thumbnails.object(item.id))
        return image;
    // A failed id stays in the missing set, which keeps each repaint from asking again. An image
    // evicted from the cache is in neither set and is requested anew.
    if (m_missingThumbnails.contains(item.id) || m_pendingThumbnails.contains(item.id) || !m_loadThumbnail)
        return nullptr;
    // Recorded before the request, so further paints during the load do not start a second one.
    m_pendingThumbnails.insert(item.id);
    const QUuid id = item.id;
    QPointer<const CardGridView> self(this);
    // Naming the view as context runs the continuation in the view's thread, so the cache and the
    // sets need no lock. The memory's id is captured because rows may have changed by then.
    m_loadThumbnail(item).then(const_cast<CardGridView *>(this), [self, id](const std::optional<QImage> &image) {
        if (!self)
            return;
        auto *view = const_cast<CardGridView *>(self.data());
        view->m_pendingThumbnails.remove(id);
        // The cost is in kilobytes, at least 1, so that tiny images count too. The cache takes
        // ownership of the copy.
        if (image && !image->isNull())
            view->m_thumbnails.insert(id, new QImage(*image), std::max<qsizetype>(1, image->sizeInBytes() / 1024));
        else
            view->m_missingThumbnails.insert(id);
        view->repaintCard(id);
    });
    return nullptr;
}

// The rectangle passed in is ignored: it was rounded to whole pixels, while the frame computed
// here keeps the fractional column width.
void CardGridView::paintCell(QPainter &painter, const VeskCardDelegate &delegate, const QRect &, int row) const
{
    const QRectF frame = cellFrame(row);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // Reports are drawn without a motion or a painted frame, so this branch must come before
    // motionFor.
    if (m_model->isFieldReport(row)) {
        const NolvarisReceivedFieldReport &report = m_model->fieldReport(row);
        const bool selected = m_state.selectedFieldReportID == report.id;
        if (const FieldReportPainter &paintReport = fieldReportPainter()) {
            paintReport(painter, frame, report, selected, *this);
            return;
        }
        // A plain card until the field-report card takes its place.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = BrowserPainting::roundedPath(frame, 15);
        painter.fillPath(shape, BrowserPainting::material(theme, BrowserPainting::Material::regular));
        painter.strokePath(shape, QPen(selected ? NolvarisTheme::withOpacity(theme.accent, 0.88)
                                                : NolvarisTheme::withOpacity(theme.primary, 0.1),
                                       selected ? 1.8 : 1.0));
        painter.setPen(theme.primary);
        painter.setFont(BrowserPainting::font(14.5, QFont::Bold));
        painter.drawText(frame.adjusted(12, 12, -12, -12), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         NolvarisReportWorkingDraft::titleFor(report));
        painter.restore();
        return;
    }
    const CardMotion &motion = motionFor(row);
    const VeskCard &card = motion.card();
    m_paintedFrames.insert(card.item.id, frame.toAlignedRect());
    // Only cards that show a thumbnail trigger a load.
    const QImage *thumbnail = card.cardFace() == VeskCardFace::thumbnail ? thumbnailFor(card.item) : nullptr;
    delegate.paintCard(painter, frame, card, motion.look(), theme, thumbnail, devicePixelRatioF(), motion.isMoving());
}

void CardGridView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // The parts to paint: after a frame of motion, only the moving cards' areas.
    const QRegion &exposed = event->region();
    const bool whole = exposed.contains(viewport()->rect());
    if (whole)
        m_paintedFrames.clear();
    const auto [first, last] = rowsInView();
    QStyleOptionViewItem option;
    option.widget = this;
    // Cards that grow or lift reach over their neighbours: paint the rows just outside too.
    const CardGridColumns grid = columns();
    // One line of cells more at each end. For the empty grid, first is 0 and last is -1, so to
    // becomes -1 and the loop does not run.
    const int from = std::max(0, first - grid.count);
    const int to = std::min(m_model->rowCount() - 1, last + grid.count);
    for (int row = from; row <= to; ++row) {
        option.rect = cellFrame(row).toAlignedRect();
        if (!exposed.intersects(withReach(option.rect)))
            continue;
        // The delegate calls back into paintCell, which may add motions and start the animation
        // timer.
        m_delegate->paint(&painter, option, m_model->index(row));
    }
    // Cards that left the grid lose their own state.
    if (whole) {
        for (auto it = m_motions.begin(); it != m_motions.end();) {
            if (m_paintedFrames.contains(it.key()))
                ++it;
            else
                it = m_motions.erase(it);
        }
    }
}

void CardGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
}

void CardGridView::repaintCard(const QUuid &itemID)
{
    const auto frame = m_paintedFrames.constFind(itemID);
    if (frame == m_paintedFrames.constEnd())
        viewport()->update();
    else
        viewport()->update(withReach(*frame));
}

// Restarting the clock first keeps the idle time since the last animation out of the first step.
void CardGridView::startAnimation()
{
    m_clock.restart();
    m_animation.start();
}

// Advances the motions by real time. The cap means that after a stall of 300 ms they move on by 50
// ms instead of jumping.
void CardGridView::tick()
{
    const double seconds = std::min(0.05, m_clock.restart() / 1000.0);
    bool moving = false;
    // Only the cards that moved are painted again, each with the room its look reaches over; a card not
    // painted yet repaints the whole view.
    QRegion changed;
    bool unplaced = false;
    for (auto it = m_motions.begin(); it != m_motions.end(); ++it) {
        if (!it->isMoving())
            continue;
        // advance has to stand on the left: with the operands swapped, the first card still moving
        // would short-circuit the call for all cards after it.
        moving = it->advance(seconds) || moving;
        const auto frame = m_paintedFrames.constFind(it.key());
        if (frame == m_paintedFrames.constEnd())
            unplaced = true;
        else
            changed += withReach(*frame);
    }
    // The areas collected above are still repainted below, so the final positions reach the screen
    // after the timer stops.
    if (!moving)
        m_animation.stop();
    if (unplaced)
        viewport()->update();
    else
        viewport()->update(changed);
}

// A row of -1 or a field report's row means that no memory is hovered. The hovered memory is kept
// by id.
void CardGridView::setHovered(int row)
{
    std::optional<QUuid> id;
    if (row >= 0 && !m_model->isFieldReport(row))
        id = m_model->item(row).id;
    // Moves within one card end here, so they do not restart the animation.
    if (id == m_hoveredID)
        return;
    if (m_hoveredID) {
        // The old card's motion may have been dropped in the meantime; then there is nothing to
        // reset.
        if (auto found = m_motions.find(*m_hoveredID); found != m_motions.end())
            found->setHovering(false);
    }
    m_hoveredID = id;
    // Creates the motion if the card has none yet, so hovering takes effect before its next paint.
    if (id)
        motionFor(row).setHovering(true);
    startAnimation();
}

// Leaving the viewport ends the hover. Tooltip requests are answered here in full and do not reach
// the base class, so the symbol on a card with arriving phone edits is the one spot with a
// tooltip.
bool CardGridView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave)
        setHovered(-1);
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        // The report test comes before item(), which is asked for memory rows only.
        if (index.isValid() && !m_model->isFieldReport(index.row())
            && m_state.pendingMobileMemoryIDs.contains(m_model->item(index.row()).id)) {
            const VeskCard card = cardFor(m_model->item(index.row()));
            if (m_delegate->syncSymbolRect(cellFrame(index.row()), card).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), QStringLiteral("Receiving changes from iPhone"), viewport());
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QAbstractItemView::viewportEvent(event);
}

void CardGridView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    setHovered(index.isValid() ? index.row() : -1);
}

// The viewport's own Leave event may have cleared the hover already; the second call then returns
// early.
void CardGridView::leaveEvent(QEvent *event)
{
    QAbstractItemView::leaveEvent(event);
    setHovered(-1);
}

// Only remembers the row; the click happens on release. Any other button or an empty spot stores
// -1 and so cancels a pending press.
void CardGridView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressedRow = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
}

// Qt sends this in place of the second press. Treating it as a press lets the second release count
// as a click too.
void CardGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void CardGridView::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared whatever the button or position, so one press leads to at most one click.
    const int pressed = std::exchange(m_pressedRow, -1);
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.row() != pressed)
        return;
    if (m_model->isFieldReport(pressed)) {
        Q_EMIT fieldReportClicked(m_model->fieldReport(pressed).id);
        return;
    }
    handleCardClick(m_model->item(pressed));
}

// Without actions the click is dropped entirely and cardClicked is not emitted.
void CardGridView::handleCardClick(const VeskItem &item)
{
    if (!m_actions)
        return;
    // The keyboard's modifiers at this moment, not those the click carried.
    m_actions->handleCardClick(item, m_modifiers ? m_modifiers() : QGuiApplication::queryKeyboardModifiers());
    Q_EMIT cardClicked();
}

// Returns a menu in every case, empty when there are no actions or no store. Its entries reflect
// the selection at the time of the call and are not updated while it is open.
QMenu *CardGridView::makeCardContextMenu(const VeskItem &item, QWidget *parent)
{
    auto *menu = new NolvarisMenu(parent);
    if (!m_actions || !m_store)
        return menu;
    MainWindowActions *actions = m_actions;
    using Action = CardMenuEntry::Action;
    for (const CardMenuEntry &entry : MainWindowActions::cardContextMenu(m_store->selectedIDs(), item)) {
        switch (entry.action) {
        case Action::divider:
            menu->addSeparator();
            break;
        case Action::openGroup:
            GroupMenus::fillFilterMenu(*menu->addMenu(entry.title), *actions);
            break;
        case Action::moveToGroup:
            GroupMenus::fillAssignmentMenu(*menu->addMenu(entry.title), *actions, item);
            break;
        default: {
            QAction *action = menu->addAction(entry.title);
            // Stores the kind as a number, so an entry can be identified without its title.
            action->setData(int(entry.action));
            if (entry.destructive)
                NolvarisMenu::markDestructive(action);
            const Action kind = entry.action;
            // The lambda holds its own copy of the memory, so a reload while the menu is open
            // cannot invalidate it. With actions as context, the connection ends when that object
            // is destroyed. A new kind of plain entry also needs a case in this inner switch, or
            // choosing it does nothing.
            connect(action, &QAction::triggered, actions, [actions, kind, item] {
                switch (kind) {
                case Action::toggleSelection:
                    actions->toggleCardSelection(item);
                    break;
                case Action::selectAllVisible:
                    actions->selectAllVisible();
                    break;
                case Action::rename:
                    actions->beginRename(item);
                    break;
                case Action::deleteSelected:
                    actions->requestDeleteSelected();
                    break;
                case Action::deleteItem:
                    actions->requestDeleteItem(item);
                    break;
                default:
                    break;
                }
            });
        }
        }
    }
    return menu;
}

// As in the card menu, each entry captures its own copy of the report, so it stays usable if the
// list changes while the menu is open.
QMenu *CardGridView::makeFieldReportContextMenu(const NolvarisReceivedFieldReport &report, QWidget *parent)
{
    auto *menu = new NolvarisMenu(parent);
    if (!m_actions)
        return menu;
    MainWindowActions *actions = m_actions;
    connect(menu->addAction(QStringLiteral("Rename\u2026")), &QAction::triggered, actions,
            [actions, report] { actions->beginFieldReportRename(report); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Show Report in File Manager")), &QAction::triggered, actions,
            [actions, report] { actions->revealFieldReportInFileManager(report); });
    menu->addSeparator();
    QAction *remove = menu->addAction(QStringLiteral("Delete\u2026"));
    NolvarisMenu::markDestructive(remove);
    connect(remove, &QAction::triggered, actions, [actions, report] { actions->requestDeleteFieldReport(report); });
    return menu;
}

void CardGridView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    QMenu *menu = m_model->isFieldReport(index.row())
                      ? makeFieldReportContextMenu(m_model->fieldReport(index.row()), this)
                      : makeCardContextMenu(m_model->item(index.row()), this);
    // popup returns at once, so the menu must live on after this method; it deletes itself when it
    // closes. Without this, each menu would pile up as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
