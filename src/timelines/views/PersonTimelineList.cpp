/*
 * Draws a person's timeline as a scrolling list of entries, with dragging, dropping, a context
 * menu and a painted "Remove" button. PersonTimelineRows holds the entries, the delegate sizes and
 * paints them, and PersonTimelineList does the geometry, input and caching. rowLayout() is the one
 * source of positions: painting, hit tests and tooltips all ask it, so what is drawn and what
 * reacts agree. Changes go to the window's timeline and then through the window's refresh(). Row
 * heights, wrapped texts and button pictures are cached, since they are needed again for each
 * layout and paint.
 */
#include "timelines/views/PersonTimelineList.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "ui/BrowserPainting.h"
#include "platform/LocalizedText.h"
#include "timelines/VeskTimelineMediaCache.h"
#include "timelines/views/TimelinePhotoGrid.h"
#include "timelines/views/VeskPersonTimelineView.h"
#include "timelines/views/VeskTimelineEdgeScroller.h"
#include "timelines/views/VeskTimelineThumbnail.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QDrag>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

namespace timelines {

namespace {

// rowHeight() repeats part of rowLayout()'s arithmetic with these values as a shortcut, so a
// change to how they are combined has to be made in both.
constexpr double kRowPadding = 14;
constexpr double kRowSpacing = 18;
constexpr double kDateColumnWidth = 165;
constexpr double kRowRadius = 14;
constexpr int kNoteLineLimit = 5;
const char *const kRemoveHelp = "Remove from this timeline only; keep the original memory";

QFont rowDateFont() { return NolvarisFonts::ui(BrowserPainting::TextStyle::headline, QFont::DemiBold); }
QFont rowImportedFont() { return NolvarisFonts::ui(BrowserPainting::TextStyle::caption2); }
QFont rowTitleFont() { return NolvarisFonts::ui(BrowserPainting::TextStyle::subheadline, QFont::Medium); }
QFont rowNoteFont() { return NolvarisFonts::ui(BrowserPainting::TextStyle::caption); }
// Measured in rowLayout() to place the button and used again in paint(), so both must take the
// hint's font and text from these two functions.
QFont rowHintFont() { return NolvarisFonts::ui(BrowserPainting::TextStyle::caption2); }

QString rowHintText() { return QStringLiteral("Drag to move"); }

double linesHeight(int count, const QFont &font)
{
    return count * QFontMetricsF(font).lineSpacing();
}

// Whether `text` stays on one line of `width`. Plain Latin text well inside it is judged by the sum of its
// characters' advances, far cheaper than shaping it; anything else, or near the edge, is shaped.
bool fitsOnOneLine(const QFontMetricsF &metrics, const QString &text, double width)
{
    double advances = 0;
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        // Control characters and anything beyond Latin-1 can join, combine or take no width, so
        // adding up single advances would mislead; the whole text is measured instead.
        if (code < 0x20 || (code > 0x7e && code < 0xa0) || code > 0xff)
            return metrics.horizontalAdvance(text) <= width;
        advances += metrics.horizontalAdvance(character);
    }
    return advances <= width * 0.9 || metrics.horizontalAdvance(text) <= width;
}

// A missing capture date is stated as such and not replaced by the import date, which the row
// shows on a line of its own.
QString rowDateText(VeskTimelineMediaCache &cache, const VeskItem &item)
{
    const std::optional<QDateTime> captured = cache.captureDate(item);
    return captured ? LocalizedText::abbreviatedDate(*captured) : QStringLiteral("Date unknown");
}

} // namespace

// The list is flat: a valid parent is one of the entries, and entries have no children.
int PersonTimelineRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_photos.size());
}

QVariant PersonTimelineRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_photos.size())
        return {};
    const VeskTimelinePhoto &photo = m_photos.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return photo.item.title;
    // The occurrence's id and not the memory's, so two copies of one memory on the timeline can be
    // told apart.
    if (role == Qt::UserRole)
        return photo.id();
    return {};
}

// Keeps the rows when the ids and their order are unchanged, and only reports new contents; a
// reset would make the view drop what it knows about its items. The sizes are compared first
// because std::equal reads as many elements from the old list as the new one has.
void PersonTimelineRows::setPhotos(const QVector<VeskTimelinePhoto> &photos)
{
    const bool sameRows = photos.size() == m_photos.size()
                          && std::equal(photos.begin(), photos.end(), m_photos.begin(),
                                        [](const VeskTimelinePhoto &a, const VeskTimelinePhoto &b) { return a.id() == b.id(); });
    if (sameRows) {
        m_photos = photos;
        // An empty list has no first and last index to report, so no signal is sent.
        if (!m_photos.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_photos.size()) - 1));
        return;
    }
    beginResetModel();
    m_photos = photos;
    endResetModel();
}

// Searches from the top and returns -1 when the occurrence is not on the timeline, for example
// after it was removed.
int PersonTimelineRows::rowOf(const QUuid &occurrence) const
{
    for (qsizetype row = 0; row < m_photos.size(); ++row)
        if (m_photos.at(row).id() == occurrence)
            return int(row);
    return -1;
}

// The model and the timer are children of the list, while the "Remove" button has no parent and is
// owned by the unique_ptr. m_previews is given the viewport, so the base class has to be
// constructed first, as it is.
PersonTimelineList::PersonTimelineList(VeskPersonTimelineView &window, VeskTimelineMediaCache &cache, QWidget *parent)
    : QListView(parent), m_window(window), m_cache(cache), m_rows(new PersonTimelineRows(this)),
      m_removeLook(std::make_unique<NolvarisButton>(QStringLiteral("Remove"), QString(), NolvarisButton::Style::bordered,
                                                    NolvarisButton::Size::small)),
      m_spinner(new QTimer(this)), m_previews(cache, viewport())
{
    setObjectName(QStringLiteral("PersonTimelineList"));
    // The button is only drawn into the rows, never shown itself.
    m_removeLook->resize(m_removeLook->sizeHint());
    setModel(m_rows);
    setItemDelegate(new PersonTimelineRowDelegate(*this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setResizeMode(QListView::Adjust);
    // Half the gap around every item; the rest of the padding lies outside the entries at the ends.
    setSpacing(padding / 2);
    // Long titles, notes and the insertion line make rows of different heights, so the view has to
    // ask for each size.
    setUniformItemSizes(false);
    setLayoutMode(QListView::SinglePass);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    m_spinner->setInterval(80);
    // Twelve steps of 80 ms make one turn in 960 ms. Only the noted placeholder areas are
    // repainted, not the whole view.
    connect(m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % 12;
        for (const QRect &placeholder : std::as_const(m_placeholders))
            viewport()->update(placeholder);
    });
    // When a preview arrives, only the thumbnails showing that file are repainted.
    m_previews.setArrived([this](const QString &path) { updateThumbnailsOf(path); });
    // New contents can change the heights, so the view is laid out again and not just repainted.
    connect(m_rows, &QAbstractItemModel::dataChanged, this, &PersonTimelineList::relayout);
    // The drag's own loop may leave the application's button state behind; while it runs the button is down.
    m_window.edgeScroller().setButtonDown(
        [this] { return m_dragging || QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); });
}

// Keeps the scroll position across the change. The layout is done at once because the scroll bar
// limits the restored value to its range, which has to be that of the new rows; if the list became
// shorter, the view ends up at the new bottom.
void PersonTimelineList::setPhotos(const QVector<VeskTimelinePhoto> &photos)
{
    const int offset = verticalScrollBar()->value();
    m_rows->setPhotos(photos);
    doItemsLayout();
    verticalScrollBar()->setValue(offset);
}

// The layout is only scheduled, so several calls in a row lead to one layout.
void PersonTimelineList::relayout()
{
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// Takes away what sizeHint() adds around an entry: half the padding at the left and right, and the
// same above the first and below the last. A single entry loses it on all four sides. Both
// functions have to change together.
QRect PersonTimelineList::entryRect(const QModelIndex &index, const QRect &item) const
{
    const int half = padding / 2;
    return item.adjusted(half, index.row() == 0 ? half : 0, -half, index.row() == m_rows->rowCount() - 1 ? -half : 0);
}

QRect PersonTimelineList::entryRect(const QModelIndex &index) const
{
    return entryRect(index, visualRect(index));
}

// The floor of 200 keeps the width sensible while the viewport is still tiny, for instance before
// the first real layout.
int PersonTimelineList::rowWidth() const
{
    return std::max(200, viewport()->width() - 2 * padding);
}

// Tries three ways, cheapest first: the cached height, the fixed height given by the thumbnail,
// and the full layout.
double PersonTimelineList::rowHeight(const VeskTimelinePhoto &photo) const
{
    const int width = rowWidth();
    // Kept per occurrence while the width and the texts stay the same.
    const size_t texts = qHashMulti(0, photo.item.title, photo.item.note);
    // The cached value holds only for the same width and the same hash of title and note, so
    // editing a text or resizing the window makes it count as missing.
    const auto kept = m_heights.constFind(photo.id());
    if (kept != m_heights.constEnd() && kept->width == width && kept->texts == texts)
        return kept->height;
    // Mostly the thumbnail sets the height: a one-line title and at most five note lines stay below it.
    const RowMetrics &metrics = rowMetrics();
    // The same text width that rowLayout() reaches: apart from the thumbnail, paddings, date
    // column and gaps take 14 + 165 + 18 + 18 + 14 = 229, and the text gets at least 80.
    const double textWidth = std::max(80.0, width - kRowPadding - (kRowPadding + kDateColumnWidth + kRowSpacing
                                                                    + VeskTimelineThumbnail::maxWidth + kRowSpacing));
    // Counts a note as the full five lines, however short it is. That may send a row to the full
    // layout needlessly, but spares wrapping the note just to choose the way.
    const double tallestText = metrics.standardTextHeight + (photo.item.note.isEmpty() ? 0 : metrics.noteHeight);
    double height;
    // A line break would give a second title line even where the width suffices, so such titles
    // take the full layout.
    if (tallestText <= VeskTimelineThumbnail::maxHeight && !photo.item.title.contains(QLatin1Char('\n'))
        && fitsOnOneLine(metrics.title, photo.item.title, textWidth)) {
        height = kRowPadding + VeskTimelineThumbnail::maxHeight + kRowPadding;
    } else {
        const PersonTimelineRowLayout layout = rowLayout(photo, QRectF(0, 0, width, 0));
        height = std::max({layout.dateColumn.bottom(), layout.thumbnail.bottom(), layout.actionLine.bottom()}) + kRowPadding;
    }
    m_heights.insert(photo.id(), {width, texts, height});
    return height;
}

// Used by rowLayout() to count the lines and by paint() to draw them. Sharing the result keeps the
// space reserved equal to the lines drawn.
QStringList PersonTimelineList::wrappedLines(const QString &text, bool note, double width) const
{
    // Laying a text out is the dearest part of a row: each row's texts are laid out once per width.
    const QString key = QString::number(width, 'f', 2) + (note ? QLatin1Char('n') : QLatin1Char('t')) + text;
    if (const auto kept = m_wrapped.constFind(key); kept != m_wrapped.constEnd())
        return *kept;
    // The cache is emptied as a whole at 512 entries, which bounds its size without tracking which
    // texts were used last; visible rows fill it again.
    if (m_wrapped.size() >= 512)
        m_wrapped.clear();
    const QStringList lines = note ? wrappedTextLines(text, rowNoteFont(), width, kNoteLineLimit)
                                   : wrappedTextLines(text, rowTitleFont(), width, 0);
    m_wrapped.insert(key, lines);
    return lines;
}

// Computed on first use and then kept, so that rowHeight() does not build font metrics for each
// row.
const PersonTimelineList::RowMetrics &PersonTimelineList::rowMetrics() const
{
    if (!m_rowMetrics) {
        const QFontMetricsF title(rowTitleFont());
        // A one-line title, then the action line with its button.
        const double standard = title.lineSpacing() + 8 + 4 + m_removeLook->sizeHint().height();
        // Repeats the vertical steps of rowLayout(): title, 8 + 4 down to the action line, the
        // button's height, and for a note another 8 plus its lines. If the steps there change,
        // these sums must too.
        m_rowMetrics = RowMetrics{title, standard, 8 + linesHeight(kNoteLineLimit, rowNoteFont())};
    }
    return *m_rowMetrics;
}

// Works from the row's place on screen, so the rectangles are in viewport coordinates and can be
// compared with mouse positions directly. An invalid index gives empty rectangles, which contain
// no point.
PersonTimelineRowLayout PersonTimelineList::rowLayout(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    return rowLayout(m_rows->photo(index.row()), entryRect(index));
}

// Reads only the left, top and width of `entry`; the height comes out of the layout. That is why
// rowHeight() can pass a rectangle of height 0 and take the bottom of the lowest part.
PersonTimelineRowLayout PersonTimelineList::rowLayout(const VeskTimelinePhoto &photo, const QRectF &entry) const
{
    PersonTimelineRowLayout layout;
    double top = entry.top();
    // The insertion line sits at the top of the entry it belongs to and pushes the rest of the row
    // down by insertionLineHeight.
    if (showsInsertionLine(photo.id())) {
        layout.insertionLine = QRectF(entry.left(), top, entry.width(), 36);
        top += insertionLineHeight;
    }
    const QRectF content(entry.left() + kRowPadding, top + kRowPadding, entry.width() - 2 * kRowPadding, 0);
    const QFontMetricsF date(rowDateFont());
    const QFontMetricsF imported(rowImportedFont());
    layout.dateColumn = QRectF(content.left(), content.top(), kDateColumnWidth, date.height() + 6 + imported.height());
    layout.thumbnail = QRectF(layout.dateColumn.right() + kRowSpacing, content.top(), VeskTimelineThumbnail::maxWidth,
                              VeskTimelineThumbnail::maxHeight);
    const double textLeft = layout.thumbnail.right() + kRowSpacing;
    const double textWidth = std::max(80.0, entry.right() - kRowPadding - textLeft);
    const QStringList titleLines = wrappedLines(photo.item.title, false, textWidth);
    // An empty title still takes up one line, so the action line keeps its distance.
    layout.title = QRectF(textLeft, content.top(), textWidth, linesHeight(std::max<int>(1, int(titleLines.size())), rowTitleFont()));
    double y = layout.title.bottom();
    if (!photo.item.note.isEmpty()) {
        const QStringList noteLines = wrappedLines(photo.item.note, true, textWidth);
        layout.note = QRectF(textLeft, y + 8, textWidth, linesHeight(int(noteLines.size()), rowNoteFont()));
        y = layout.note.bottom();
    }
    const QSizeF button = m_removeLook->sizeHint();
    layout.actionLine = QRectF(textLeft, y + 8 + 4, textWidth, button.height());
    const double hintWidth = QFontMetricsF(rowHintFont()).horizontalAdvance(rowHintText());
    // The button follows a 12 wide symbol, a gap of 8, the hint and another gap of 8: with a hint
    // 70 wide it starts 98 to the right of the text's left edge. paint() places the symbol and
    // hint by the same numbers.
    layout.removeButton = QRectF(textLeft + 12 + 8 + hintWidth + 8, layout.actionLine.top(), button.width(), button.height());
    layout.textColumn = QRectF(textLeft, content.top(), textWidth, layout.actionLine.bottom() - content.top());
    // The tallest of the three columns decides where the row's background ends.
    const double bottom = std::max({layout.dateColumn.bottom(), layout.thumbnail.bottom(), layout.actionLine.bottom()});
    layout.row = QRectF(entry.left(), top, entry.width(), bottom + kRowPadding - top);
    return layout;
}

// The look depends on the window's background colour and on the pressed state, so these form the
// key, and a changed theme gets a picture of its own. On a miss, palette and pressed state are
// both set before the grab, because the one button still has those of the grab before.
QPixmap PersonTimelineList::removeButtonPixmap(bool pressed) const
{
    const QString key = window()->palette().color(QPalette::Window).name() + (pressed ? QStringLiteral("|down") : QString());
    const auto kept = m_removePixmaps.constFind(key);
    if (kept != m_removePixmaps.constEnd())
        return *kept;
    m_removeLook->setPalette(window()->palette());
    m_removeLook->setDown(pressed);
    const QPixmap pixmap = m_removeLook->grab();
    m_removePixmaps.insert(key, pixmap);
    return pixmap;
}

bool PersonTimelineList::showsInsertionLine(const QUuid &occurrence) const
{
    return m_window.showsInsertionLine(occurrence);
}

// Empty when the position is in the gaps or padding around the entries, even where the view itself
// finds an item, because the item's rectangle is larger than the entry's.
std::optional<QUuid> PersonTimelineList::entryAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid() || !entryRect(index).contains(position))
        return std::nullopt;
    return m_rows->photo(index.row()).id();
}

// Asks for the largest size a thumbnail can have, at the screen's pixel ratio. An empty result is
// painted as a spinning placeholder until updateThumbnailsOf() repaints the row.
std::optional<QImage> PersonTimelineList::previewFor(const VeskTimelinePhoto &photo)
{
    return m_previews.fitted(photo.item.filePath, QSizeF(VeskTimelineThumbnail::maxWidth, VeskTimelineThumbnail::maxHeight),
                             devicePixelRatioF());
}

void PersonTimelineList::paintEvent(QPaintEvent *event)
{
    // The placeholders outside a partial paint stay where the scrolling since the last paint moved them.
    const QRegion painted = event->region();
    const QPoint offset(horizontalOffset(), verticalOffset());
    // Scrolling moves pixels without painting them again, so the noted areas must move along:
    // going from offset 100 to 130 shifts them by -30, upwards.
    const QPoint moved = m_placeholdersOffset - offset;
    QVector<QRect> kept;
    for (const QRect &placeholder : std::as_const(m_placeholders)) {
        const QRect now = placeholder.translated(moved);
        // QRegion::contains() with a rectangle is true for any overlap, so an area touched by this
        // paint is dropped here. The delegate notes it again if its preview is still missing; an
        // arrived one thus stops being animated.
        if (now.intersects(viewport()->rect()) && !painted.contains(now))
            kept.append(now);
    }
    m_placeholders = kept;
    m_placeholdersOffset = offset;
    // The delegates add their placeholders during this call, so the old list has to be sorted out
    // before it and the timer decided after it.
    QListView::paintEvent(event);
    // A running timer is left alone, since starting it again would begin its interval anew, and
    // frequent paints could hold the animation still.
    if (!m_placeholders.isEmpty() && !m_spinner->isActive())
        m_spinner->start();
    else if (m_placeholders.isEmpty())
        m_spinner->stop();
}

// Looks only at visible rows, and does not stop at the first match because copies of one memory
// share a file.
void PersonTimelineList::updateThumbnailsOf(const QString &path)
{
    // Down the middle of the view, item by item; the gaps between items have none.
    const int x = viewport()->width() / 2;
    for (int y = 0; y < viewport()->height();) {
        const QModelIndex index = indexAt(QPoint(x, y));
        if (!index.isValid()) {
            y += 2;
            continue;
        }
        if (m_rows->photo(index.row()).item.filePath == path)
            viewport()->update(rowLayout(index).thumbnail.toAlignedRect());
        // Jumps to just below the item: one whose bottom is at 179 is followed by y = 180. The y +
        // 1 makes sure the loop moves on whatever rectangle comes back.
        y = std::max(y + 1, visualRect(index).bottom() + 1);
    }
}

void PersonTimelineList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // The width decides how texts wrap and so how tall the rows are.
    relayout();
}

// Only records the press; removal waits for the release and dragging for the movement. The old
// state is cleared first, so that a right click or a press in a gap leaves nothing behind from an
// earlier one.
void PersonTimelineList::mousePressEvent(QMouseEvent *event)
{
    m_pressedRow.reset();
    m_pressOnRemove = false;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    m_pressedRow = index.row();
    m_pressPosition = event->position().toPoint();
    m_pressOnRemove = rowLayout(index).removeButton.contains(event->position());
    // Repaints so that the button is drawn pressed.
    if (m_pressOnRemove)
        viewport()->update();
}

void PersonTimelineList::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex hovered = indexAt(event->position().toPoint());
    viewport()->setCursor(hovered.isValid() && rowLayout(hovered).removeButton.contains(event->position())
                              ? Qt::PointingHandCursor
                              : Qt::ArrowCursor);
    // A press on the button is not the start of a drag, even when the mouse moves away from it.
    if (!m_pressedRow || m_pressOnRemove || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    const int row = *m_pressedRow;
    // Cleared before the drag begins, because the drag runs an event loop of its own and the press
    // must not start another one.
    m_pressedRow.reset();
    // The rows may have been replaced since the press, so the number is checked again.
    if (row < m_rows->rowCount())
        startRowDrag(m_rows->photo(row));
}

void PersonTimelineList::mouseReleaseEvent(QMouseEvent *event)
{
    // Copied before clearing: the press is over whichever way this function returns, including the
    // early ones.
    const bool onRemove = m_pressOnRemove;
    const std::optional<int> row = m_pressedRow;
    m_pressOnRemove = false;
    m_pressedRow.reset();
    viewport()->update();
    if (!onRemove || !row || *row >= m_rows->rowCount())
        return;
    const QModelIndex index = m_rows->index(*row);
    // The release must be on the button of the row that was pressed, so sliding off before letting
    // go cancels the removal.
    if (!rowLayout(index).removeButton.contains(event->position()))
        return;
    m_window.timeline().removeFromTimeline(m_rows->photo(*row).id());
    m_window.refresh();
}

// The actions keep their own copy of the photo or its id, not a row number, so they still mean the
// same occurrence if the rows change while the menu is open. Using the menu as context ends the
// connections with it.
QMenu *PersonTimelineList::makeRowMenu(const VeskTimelinePhoto &photo, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    VeskPersonTimelineView *window = &m_window;
    menu->addAction(QStringLiteral("Cut"), menu, [window, photo] {
        window->timeline().putOnClipboard(photo, true);
        window->refresh();
    });
    menu->addAction(QStringLiteral("Copy"), menu, [window, photo] {
        window->timeline().putOnClipboard(photo, false);
        window->refresh();
    });
    QAction *paste = menu->addAction(QStringLiteral("Paste Before"), menu, [window, id = photo.id()] {
        window->timeline().paste(id);
        window->refresh();
    });
    // Decided when the menu is made, so a menu has to be built anew for each opening, as
    // contextMenuEvent() does.
    paste->setEnabled(m_window.timeline().canPaste());
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove from Timeline"), menu, [window, id = photo.id()] {
        window->timeline().removeFromTimeline(id);
        window->refresh();
    });
    return menu;
}

void PersonTimelineList::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    if (!index.isValid())
        return;
    QMenu *menu = makeRowMenu(m_rows->photo(index.row()), this);
    // popup() returns at once, so the menu has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Blocks until the drag has ended by a drop or by being cancelled, and reports the end to the
// window in both cases.
void PersonTimelineList::startRowDrag(const VeskTimelinePhoto &photo)
{
    auto *drag = new QDrag(this);
    drag->setMimeData(m_window.beginDrag(photo));
    // Only a preview already in the cache is used, so starting a drag does not wait for decoding;
    // without one no picture is set.
    if (const std::optional<QImage> preview = photo.item.filePath ? m_cache.cachedPreview(*photo.item.filePath)
                                                                  : std::nullopt) {
        // Scaled in device pixels and then marked with the ratio. At ratio 2, a 3000 by 2000
        // preview becomes 320 by 213 pixels, shown as 160 wide, with the hot spot in its middle at
        // (80, 53).
        const QImage small = preview->scaled(QSize(160, 110) * devicePixelRatioF(), Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation);
        QPixmap pixmap = QPixmap::fromImage(small);
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        drag->setPixmap(pixmap);
        drag->setHotSpot(QPoint(int(small.width() / devicePixelRatioF() / 2), int(small.height() / devicePixelRatioF() / 2)));
    }
    // The drag runs its own loop until it ends, wherever that is.
    QPointer<PersonTimelineList> self(this);
    m_dragging = true;
    // `photo` is not used after this call: a drop can change the rows while the loop runs, and the
    // reference may point into them.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    // The list can be destroyed while the drag's loop runs; then no member may be touched.
    if (!self)
        return;
    m_dragging = false;
    m_window.endDrag();
}

// Turns the stream of move events into single enter and leave reports: as long as the entry stays
// the same, the window hears nothing.
void PersonTimelineList::hoverEntry(const std::optional<QUuid> &entry)
{
    if (entry == m_hoveredEntry)
        return;
    // Leaving one entry, then entering the next, as the entries' own drop areas would report it.
    if (m_hoveredEntry)
        m_window.setDropTarget(*m_hoveredEntry, false);
    m_hoveredEntry = entry;
    if (entry)
        m_window.setDropTarget(*entry, true);
}

void PersonTimelineList::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags without text are refused here and in dragMoveEvent(), so they do not set a drop
    // target.
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    hoverEntry(entryAt(event->position().toPoint()));
}

void PersonTimelineList::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    hoverEntry(entryAt(event->position().toPoint()));
}

void PersonTimelineList::dragLeaveEvent(QDragLeaveEvent *event)
{
    // The pointer has left the list, so the entry last reported as target is released.
    hoverEntry(std::nullopt);
    event->accept();
}

void PersonTimelineList::dropEvent(QDropEvent *event)
{
    const std::optional<QUuid> target = entryAt(event->position().toPoint());
    // Forgets the entry without reporting a leave as hoverEntry() would. The target was read
    // beforehand and is empty for a drop between entries; handleDrop() gets to decide about that
    // case too.
    m_hoveredEntry.reset();
    if (m_window.handleDrop(*event->mimeData(), target))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool PersonTimelineList::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        // The button is only painted and cannot have a tooltip of its own, so the position is
        // tested here. Anywhere else a tooltip still showing is hidden.
        if (index.isValid() && rowLayout(index).removeButton.contains(help->pos()))
            QToolTip::showText(help->globalPos(), QString::fromLatin1(kRemoveHelp), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

PersonTimelineRowDelegate::PersonTimelineRowDelegate(PersonTimelineList &list) : QStyledItemDelegate(&list), m_list(list)
{
}

// The item is larger than the entry drawn in it, and entryRect() takes the difference off again.
QSize PersonTimelineRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const VeskTimelinePhoto &photo = m_list.rows().photo(index.row());
    double height = m_list.rowHeight(photo);
    if (m_list.showsInsertionLine(photo.id()))
        height += PersonTimelineList::insertionLineHeight;
    // A list with a single row is both first and last, so it gets the extra space twice.
    const int ends = (index.row() == 0 ? PersonTimelineList::padding / 2 : 0)
                     + (index.row() == m_list.rows().rowCount() - 1 ? PersonTimelineList::padding / 2 : 0);
    // Rounded up, since a height of 214.3 cut to 214 would clip the row's lower edge.
    return QSize(m_list.rowWidth() + PersonTimelineList::padding, int(std::ceil(height)) + ends);
}

// Builds the layout from the rectangle the view hands over, in the same way as the hit tests do
// from visualRect(). The painter's state is restored at the end because the next row uses the same
// painter.
void PersonTimelineRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const VeskTimelinePhoto &photo = m_list.rows().photo(index.row());
    const PersonTimelineRowLayout layout = m_list.rowLayout(photo, m_list.entryRect(index, option.rect));
    const NolvarisTheme theme = NolvarisTheme::of(m_list.window());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (!layout.insertionLine.isEmpty()) {
        const QRectF line = layout.insertionLine;
        painter->fillPath(BrowserPainting::roundedPath(line, 9), NolvarisTheme::withOpacity(theme.accent, 0.075));
        const QFont font = NolvarisFonts::ui(BrowserPainting::TextStyle::caption, QFont::DemiBold);
        const QString text = QStringLiteral("Drop here");
        const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
        const double left = line.left() + 16;
        const double right = line.right() - 16;
        const double centreY = line.center().y();
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.accent);
        painter->drawEllipse(QRectF(left, centreY - 4.5, 9, 9));
        const QRectF capsule(left + 9 + 10, centreY - 1.5, std::max(0.0, right - textWidth - 10 - (left + 19)), 3);
        painter->drawRoundedRect(capsule, 1.5, 1.5);
        painter->setFont(font);
        painter->setPen(theme.accent);
        painter->drawText(QRectF(right - textWidth, line.top(), textWidth + 1, line.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, text);
    }

    painter->fillPath(BrowserPainting::roundedPath(layout.row, kRowRadius), NolvarisTheme::withOpacity(theme.primary, 0.035));

    // Date column.
    const QFont dateFont = rowDateFont();
    painter->setFont(dateFont);
    painter->setPen(theme.primary);
    const double dateHeight = QFontMetricsF(dateFont).height();
    painter->drawText(QRectF(layout.dateColumn.left(), layout.dateColumn.top(), layout.dateColumn.width(), dateHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, rowDateText(m_list.mediaCache(), photo.item));
    painter->setFont(rowImportedFont());
    painter->setPen(theme.secondary);
    painter->drawText(QRectF(layout.dateColumn.left(), layout.dateColumn.top() + dateHeight + 6, layout.dateColumn.width(),
                             QFontMetricsF(rowImportedFont()).height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("Imported ") + LocalizedText::abbreviatedDate(photo.item.createdAt));

    // Thumbnail.
    const std::optional<QImage> preview = m_list.previewFor(photo);
    // Noting the area lets the timer repaint it for the next spinner step.
    if (!preview)
        m_list.notePlaceholderPainted(layout.thumbnail);
    VeskTimelineThumbnail::paint(*painter, layout.thumbnail, preview, m_list.spinnerStep(), theme.primary);

    // Texts.
    painter->setFont(rowTitleFont());
    painter->setPen(theme.primary);
    double y = layout.title.top();
    const double titleLine = QFontMetricsF(rowTitleFont()).lineSpacing();
    // Asks with the width rowLayout() used, so the lines come from the cache and their number fits
    // the space reserved.
    for (const QString &line : m_list.wrappedLines(photo.item.title, false, layout.title.width())) {
        painter->drawText(QRectF(layout.title.left(), y, layout.title.width(), titleLine), Qt::AlignLeft | Qt::AlignVCenter,
                          line);
        y += titleLine;
    }
    // The rectangle is empty when there is no note, since rowLayout() then leaves it unset.
    if (!layout.note.isEmpty()) {
        painter->setFont(rowNoteFont());
        painter->setPen(theme.secondary);
        const double noteLine = QFontMetricsF(rowNoteFont()).lineSpacing();
        y = layout.note.top();
        for (const QString &line : m_list.wrappedLines(photo.item.note, true, layout.note.width())) {
            painter->drawText(QRectF(layout.note.left(), y, layout.note.width(), noteLine), Qt::AlignLeft | Qt::AlignVCenter,
                              line);
            y += noteLine;
        }
    }

    // Action line: the drag hint and "Remove".
    const double centreY = layout.actionLine.center().y();
    BrowserPainting::drawSymbol(*painter, QStringLiteral("line.3.horizontal"), 12, theme.secondary,
                                QPointF(layout.actionLine.left() + 6, centreY), m_list.devicePixelRatioF());
    painter->setFont(rowHintFont());
    painter->setPen(theme.secondary);
    painter->drawText(QRectF(layout.actionLine.left() + 20, layout.actionLine.top(), layout.removeButton.left() - layout.actionLine.left() - 20,
                             layout.actionLine.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, rowHintText());
    // A picture is drawn instead of a real button, so the pressed state has to be passed in for
    // each row.
    painter->drawPixmap(layout.removeButton.topLeft(), m_list.removeButtonPixmap(m_list.removePressed(index.row())));
    painter->restore();
}

} // namespace timelines
