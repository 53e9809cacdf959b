/*
 * Shows the People sheet: count tiles, a card for each named person with suggested faces, and a
 * grid of unassigned faces. Store signals queue a rebuild, which reads the face caches again,
 * keeps the cards and cells whose content is the same and makes the others, the cards in short
 * turns of the event loop. Answers and merges go to the store's people operations, and the widgets
 * are brought up to date by a later rebuild. Face crops are requested after building and repaint
 * their thumbnails on arrival. Naming, renaming and the merge question share one prompt slot, with
 * their values held in members until the prompt finishes.
 */
#include "people/views/VeskFaceClusterInspector.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "ui/NolvarisPrompts.h"
#include "ui/BrowserPainting.h"
#include "people/FaceSuggestions.h"
#include "people/PersonNames.h"
#include "store/VeskStore.h"
#include "people/PeopleSummaries.h"
#include "store/PeopleCoordinator.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace people {

namespace {

// The platform's text styles, in design points.
QFont title3Font() { return NolvarisFonts::ui(15, QFont::Bold); }
QFont headlineFont() { return NolvarisFonts::ui(BrowserPainting::TextStyle::headline, QFont::DemiBold); }
QFont subheadlineFont(QFont::Weight weight = QFont::Normal)
{
    return NolvarisFonts::ui(BrowserPainting::TextStyle::subheadline, weight);
}
QFont captionFont(QFont::Weight weight = QFont::Normal)
{
    return NolvarisFonts::ui(BrowserPainting::TextStyle::caption, weight);
}
QFont caption2Font() { return NolvarisFonts::ui(BrowserPainting::TextStyle::caption2); }

NolvarisButton *smallButton(const QString &title, NolvarisButton::Style style, const QString &objectName,
                            QWidget *parent)
{
    auto *button = new NolvarisButton(title, QString(), style, NolvarisButton::Size::small, parent);
    button->setObjectName(objectName);
    return button;
}

} // namespace

// Takes an int because widgets keep their tone as an int property, from which applyTones looks the
// colour up again. A number that matches no enumerator falls past the switch and gives the primary
// colour.
QColor toneColour(const NolvarisTheme &theme, int tone)
{
    switch (Tone(tone)) {
    case Tone::primary: return theme.primary;
    case Tone::secondary: return theme.secondary;
    case Tone::tertiary: return theme.tertiary;
    case Tone::separator: return theme.separator;
    }
    return theme.primary;
}

namespace {
// The tone property marks the line for applyTones, which sets its Window colour again for a new
// appearance. That colour shows only because the background is filled automatically, which a child
// widget does not do by default.
QFrame *sheetDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    line->setProperty(toneProperty, int(Tone::separator));
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, NolvarisTheme::of(parent).separator);
    line->setPalette(palette);
    return line;
}
} // namespace

// A rounded rectangle of the primary colour at a low opacity behind its children, with an optional outline.
class SheetPanel : public QWidget
{
public:
    SheetPanel(double radius, double fillOpacity, double strokeOpacity, QWidget *parent)
        : QWidget(parent), m_radius(radius), m_fillOpacity(fillOpacity), m_strokeOpacity(strokeOpacity)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read on each paint, so a panel follows a new appearance without a tone property.
        const QColor primary = NolvarisTheme::of(this).primary;
        // Half the pen width of 0.8: a stroke is centred on its path, so without the inset its
        // outer half would be cut off at the widget's edge. A panel without an outline fills its
        // whole rectangle.
        const double inset = m_strokeOpacity > 0 ? 0.4 : 0;
        const QPainterPath path =
            BrowserPainting::roundedPath(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius);
        painter.fillPath(path, NolvarisTheme::withOpacity(primary, m_fillOpacity));
        if (m_strokeOpacity > 0) {
            painter.setPen(QPen(NolvarisTheme::withOpacity(primary, m_strokeOpacity), 0.8));
            painter.drawPath(path);
        }
    }

private:
    double m_radius;
    double m_fillOpacity;
    double m_strokeOpacity;
};

// A face's crop in a square of `size` points with rounded corners, or the placeholder square while
// the store has no crop of the face.
class FaceThumbnail : public QWidget
{
public:
    FaceThumbnail(VeskFaceClusterInspector *sheet, const QUuid &faceID, int size, QWidget *parent)
        : QWidget(parent), m_sheet(sheet), m_faceID(faceID), m_size(size)
    {
        setObjectName(QStringLiteral("FaceThumbnail"));
        setProperty("faceID", faceID);
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const NolvarisTheme theme = NolvarisTheme::of(this);
        const QPainterPath path = BrowserPainting::roundedPath(QRectF(rect()), 10);
        // Asked for on each paint instead of being kept, so the update() from facesArrived is
        // enough to replace the placeholder with the picture. The size passed is in device pixels,
        // not points.
        QPixmap crop = m_sheet->scaledCrop(m_faceID, pixels());
        if (!crop.isNull()) {
            crop.setDevicePixelRatio(devicePixelRatioF());
            // The clip rounds the picture's corners only. It is undone before the outline is
            // stroked, which is inset by half its own pen width to stay inside the widget.
            painter.save();
            painter.setClipPath(path);
            painter.drawPixmap(QRectF(rect()), crop, QRectF(crop.rect()));
            painter.restore();
            const QPainterPath outline =
                BrowserPainting::roundedPath(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 10);
            painter.setPen(QPen(NolvarisTheme::withOpacity(theme.primary, 0.10), 0.8));
            painter.drawPath(outline);
            return;
        }
        painter.fillPath(path, NolvarisTheme::withOpacity(theme.primary, 0.04));
        BrowserPainting::drawSymbol(painter, QStringLiteral("person.crop.square"), std::round(m_size * 0.36),
                                    theme.tertiary, QRectF(rect()).center(), devicePixelRatioF());
    }

private:
    // Rounds up, so a fractional scale does not ask for too few pixels: 66 points at a ratio of
    // 1.25 are 82.5 and give 83.
    int pixels() const { return int(std::ceil(m_size * devicePixelRatioF())); }

    VeskFaceClusterInspector *m_sheet;
    QUuid m_faceID;
    int m_size;
};

// The unassigned faces: adaptive columns of 120 to 150 points, 12 apart, centred; as many columns
// as fit, each as wide as the width allows up to 150.
class FaceGrid : public QWidget
{
public:
    static constexpr int minimumColumn = 120;
    static constexpr int maximumColumn = 150;
    static constexpr int spacing = 12;

    explicit FaceGrid(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("UnassignedFacesGrid"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The height depends on how many columns fit. Without this flag a layout would not ask
        // heightForWidth and would go by sizeHint, which is worked out for the width of one
        // column.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The cells in their order; cells not listed are no longer the grid's.
    void setCells(const QVector<QWidget *> &cells)
    {
        // The list's order is the placing order. A cell made while the grid is already visible
        // stays hidden until show() is called, and updateGeometry tells the layout above that the
        // height may have changed. Cells left out of the list are not touched here; rebuild hides
        // and deletes them.
        m_cells = cells;
        for (QWidget *cell : cells) {
            if (cell->parentWidget() != this)
                cell->setParent(this);
            cell->show();
        }
        placeCells();
        updateGeometry();
    }
    const QVector<QWidget *> &cells() const { return m_cells; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (m_cells.isEmpty())
            return 0;
        const Columns columns = columnsFor(width);
        // Division rounded up: 7 cells in 3 columns give (7 + 2) / 3 = 3 rows with two gaps
        // between them. Without the early return an empty grid would count 0 rows and come out at
        // a height of -12.
        const int rows = int((m_cells.size() + columns.count - 1) / columns.count);
        return rows * cellHeight() + (rows - 1) * spacing;
    }
    QSize sizeHint() const override { return QSize(maximumColumn, heightForWidth(maximumColumn)); }
    QSize minimumSizeHint() const override { return QSize(columnMinimum(), 0); }

protected:
    void resizeEvent(QResizeEvent *) override { placeCells(); }

private:
    struct Columns
    {
        int count = 1;
        int width = minimumColumn;
    };
    // The narrowest a column may be: 120, or the first cell's own minimum if that is larger, but
    // not above 150. One cell stands for all, so cells must be built alike. The cap also keeps the
    // lower bound of std::clamp in columnsFor from passing the upper one, which would be
    // undefined.
    int columnMinimum() const
    {
        int minimum = minimumColumn;
        if (!m_cells.isEmpty())
            minimum = std::max(minimum, m_cells.first()->minimumSizeHint().width());
        return std::min(minimum, maximumColumn);
    }
    Columns columnsFor(int width) const
    {
        const int minimum = columnMinimum();
        Columns columns;
        // n columns need n - 1 gaps, so one spacing is added to the width before dividing. At 800
        // points and a minimum of 120, 812 / 132 gives 6 columns, each (800 - 60) / 6 = 123 wide.
        // At 100 points the quotient is 0, so the count is raised to 1 and the column keeps its
        // minimum, wider than the grid.
        columns.count = std::max(1, (width + spacing) / (minimum + spacing));
        columns.width = std::clamp((width - (columns.count - 1) * spacing) / columns.count, minimum, maximumColumn);
        return columns;
    }
    int cellHeight() const { return m_cells.isEmpty() ? 0 : m_cells.first()->sizeHint().height(); }
    void placeCells()
    {
        if (m_cells.isEmpty())
            return;
        const Columns columns = columnsFor(width());
        const int gridWidth = columns.count * columns.width + (columns.count - 1) * spacing;
        // Splits what rounding or the 150 cap leaves over: 6 columns of 123 with their gaps take
        // 798 of 800 points, so the first starts at 1. Columns wider than the grid start at 0
        // instead of a negative offset.
        const int left = std::max(0, (width() - gridWidth) / 2);
        const int height = cellHeight();
        for (qsizetype i = 0; i < m_cells.size(); ++i) {
            const int row = int(i / columns.count);
            const int column = int(i % columns.count);
            m_cells[i]->setGeometry(left + column * (columns.width + spacing), row * (height + spacing),
                                    columns.width, height);
        }
    }

    QVector<QWidget *> m_cells;
};

// The person cards one under another, 12 apart, each as wide as the column and exactly as tall as
// its own size hint. A card is placed again only when its place or height changed, so a card made,
// or a row added to one, never lays out the cards around it; no card is ever stretched.
class CardStack : public QLayout
{
public:
    static constexpr int spacing = 12;

    explicit CardStack(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    // A layout owns its items and has to delete them itself. Deleting an item leaves the card
    // alone, as the widget belongs to its parent.
    ~CardStack() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    // addWidget gives the widget its parent and appends it through addItem; the new last item is
    // then moved to its place. The index is clamped: with three items, the new one included, an
    // index of 9 ends up as 2.
    void insertWidget(int index, QWidget *widget)
    {
        addWidget(widget);
        m_items.move(m_items.size() - 1, std::clamp(index, 0, int(m_items.size()) - 1));
        invalidate();
    }

    void addItem(QLayoutItem *item) override
    {
        m_items.append(item);
        invalidate();
    }
    int count() const override { return int(m_items.size()); }
    // QList::value gives null for an index out of range, which is how callers that walk a QLayout
    // notice its end.
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    // Ownership of the item passes to the caller. The null returned outside the range is what ends
    // the destructor's loop.
    QLayoutItem *takeAt(int index) override
    {
        if (index < 0 || index >= m_items.size())
            return nullptr;
        QLayoutItem *item = m_items.takeAt(index);
        invalidate();
        return item;
    }
    // Qt also calls this when a card's size hint changes, so the cached measure is dropped then as
    // well as when items are added or taken.
    void invalidate() override
    {
        m_measured = false;
        QLayout::invalidate();
    }

    QSize sizeHint() const override { return measured().hint; }
    QSize minimumSize() const override { return measured().minimum; }
    // Minimum, hint and maximum share one height, so the layout above can neither squeeze nor
    // stretch the stack; only its width may grow.
    QSize maximumSize() const override { return {QLAYOUTSIZE_MAX, measured().hint.height()}; }
    Qt::Orientations expandingDirections() const override { return {}; }

    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        int y = rect.top();
        for (QLayoutItem *item : std::as_const(m_items)) {
            // A hidden card counts as empty and takes neither height nor gap. measured() skips the
            // same items, and the two have to agree, or the height reported would not fit the
            // cards placed.
            if (item->isEmpty())
                continue;
            const QRect place(rect.left(), y, rect.width(), item->sizeHint().height());
            if (item->geometry() != place)
                item->setGeometry(place);
            y += place.height() + spacing;
        }
    }

private:
    struct Measure
    {
        QSize hint;
        QSize minimum;
    };
    const Measure &measured() const
    {
        if (m_measured)
            return m_measure;
        int height = 0, hintWidth = 0, minimumWidth = 0, shown = 0;
        for (QLayoutItem *item : m_items) {
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            height += hint.height();
            hintWidth = std::max(hintWidth, hint.width());
            minimumWidth = std::max(minimumWidth, item->minimumSize().width());
            ++shown;
        }
        // Gaps lie only between shown cards: heights of 100, 80 and 60 make 240, plus two gaps
        // gives 264. With no card shown, max() keeps the gap count from becoming -1.
        height += std::max(0, shown - 1) * spacing;
        m_measure = {{hintWidth, height}, {minimumWidth, height}};
        m_measured = true;
        return m_measure;
    }

    QList<QLayoutItem *> m_items;
    // Mutable because the const size queries fill it. It holds only while m_measured is set, which
    // invalidate() undoes.
    mutable Measure m_measure;
    mutable bool m_measured = false;
};

} // namespace people

using people::FaceThumbnail;
using people::SheetPanel;

// Builds the frame around the content: header, count tiles, divider and a scroll area still empty.
// The sections inside are made by the first rebuild, which comes last because it writes to the
// tiles and gives the scroll area its widget. The store is held by reference and must outlive the
// sheet.
VeskFaceClusterInspector::VeskFaceClusterInspector(VeskStore &store, QWidget *parent)
    : QDialog(parent), m_store(store)
{
    setObjectName(QStringLiteral("FaceClusterInspector"));
    setWindowTitle(tr("People"));
    setMinimumSize(820, 700);
    resize(820, 700);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);

    auto *header = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(label(tr("People"), NolvarisFonts::sheetTitle(), people::Tone::primary, this));
    titles->addWidget(label(tr("NOLVARIS suggests. You confirm. NOLVARIS remembers the connection."),
                            people::captionFont(), people::Tone::secondary, this));
    header->addLayout(titles);
    header->addStretch(1);
    auto *done = new NolvarisButton(tr("Done"), QString(), NolvarisButton::Style::bordered,
                                    NolvarisButton::Size::regular, this);
    done->setObjectName(QStringLiteral("DoneButton"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    header->addWidget(done, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_counts = new QWidget(this);
    auto *counts = new QHBoxLayout(m_counts);
    counts->setContentsMargins(0, 0, 0, 0);
    counts->setSpacing(10);
    // In the order of the counts array in rebuild, which fills the tiles by index; a change to one
    // order needs the same change to the other.
    const QString countLabels[4] = {tr("Faces"), tr("Confirmed"), tr("Unassigned"), tr("People")};
    for (int i = 0; i < 4; ++i)
        counts->addWidget(countTile(0, countLabels[i], &m_countValues[i]), 1);
    column->addWidget(m_counts);
    column->addWidget(people::sheetDivider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("PeopleScrollArea"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);

    connect(&m_store, &VeskStore::faceDataRevisionChanged, this, &VeskFaceClusterInspector::scheduleRebuild);
    connect(&m_store, &VeskStore::itemsChanged, this, &VeskFaceClusterInspector::scheduleRebuild);
    // An arrived crop changes only a picture, so it repaints the thumbnails concerned and needs no
    // rebuild.
    connect(&m_store.people(), &PeopleCoordinator::faceImagesArrived, this, &VeskFaceClusterInspector::facesArrived);
    rebuild(cardTurnMs);
}

VeskFaceClusterInspector::~VeskFaceClusterInspector() = default;

// Plain text is set because labels show names that people type; QLabel would otherwise guess the
// format, and a name that looks like HTML would be rendered as such. The tone is stored with the
// label so that applyTones can find its colour again.
QLabel *VeskFaceClusterInspector::label(const QString &text, const QFont &font, people::Tone tone,
                                        QWidget *parent) const
{
    auto *result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    result->setProperty(people::toneProperty, int(tone));
    NolvarisTheme::setTextColour(result, people::toneColour(NolvarisTheme::of(this), int(tone)));
    return result;
}

void VeskFaceClusterInspector::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Another appearance: the texts take the new scheme's colours.
    if (event->type() == QEvent::PaletteChange)
        applyTones();
}

// However many signals come before the event loop turns, one rebuild answers them. Queuing it also
// means that a signal sent from within a button's click does not replace that button's card while
// the click is still being handled. With `this` as the context, the call is dropped if the sheet
// is destroyed first.
void VeskFaceClusterInspector::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(cardTurnMs); }, Qt::QueuedConnection);
}

// With no budget turnIsOver is never true, so each card and row exists on return. A card turn
// queued earlier then finds nothing pending and ends.
void VeskFaceClusterInspector::rebuildNow()
{
    rebuild(std::nullopt);
}

// Widgets without a tone are skipped; panels and thumbnails need none, as they read the theme when
// painting. A symbol's colour is part of its pixmap, so such a label is drawn anew, while other
// labels only take a text colour. What remains, such as the dividers, shows its tone as the Window
// colour.
void VeskFaceClusterInspector::applyTones()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    for (QWidget *widget : findChildren<QWidget *>()) {
        const QVariant tone = widget->property(people::toneProperty);
        if (!tone.isValid())
            continue;
        const QColor colour = people::toneColour(theme, tone.toInt());
        const QString symbol = widget->property("symbol").toString();
        auto *text = qobject_cast<QLabel *>(widget);
        if (text && !symbol.isEmpty()) {
            text->setPixmap(Artwork::symbol(symbol, text->property("symbolSize").toDouble(), colour,
                                            devicePixelRatioF()));
            continue;
        }
        if (text) {
            NolvarisTheme::setTextColour(text, colour);
            continue;
        }
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, colour);
        widget->setPalette(palette);
    }
}

// Null is accepted, for a person whose card was not made yet. The card leaves the layout and is
// hidden at once, because deleteLater keeps it alive until the event loop runs again and it would
// go on showing at its old place.
void VeskFaceClusterInspector::discardCard(QWidget *card)
{
    if (!card)
        return;
    m_cardsLayout->removeWidget(card);
    card->hide();
    card->deleteLater();
}

// Goes through the people from the top, making missing or stale cards and missing rows until the
// budget is spent, then queues another turn for the rest. It can start over each time because
// finished cards pass through with little more than a check of their position. No budget means no
// limit.
void VeskFaceClusterInspector::buildCards(std::optional<qint64> budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    bool worked = false;
    bool pending = false;
    // Requiring `worked` lets each turn make at least one card or row, even if the budget is spent
    // before it begins. Without it, a very small budget could queue turn after turn with no
    // progress.
    const auto turnIsOver = [&] { return worked && budgetMs && clock.elapsed() >= *budgetMs; };
    // The place in the layout, counted only over people who have a card. Someone whose card is
    // still to come is passed without raising it, so if A and C have cards and B has none, C sits
    // at 1 and moves to 2 once B's card is made.
    int position = 0;
    for (const QUuid &poolID : std::as_const(m_cardOrder)) {
        Card &card = m_cards[poolID];
        if (!card.widget || card.stale) {
            if (turnIsOver()) {
                pending = true;
                // A card out of date stays in its place until the new one is made.
                if (!card.widget)
                    continue;
            } else {
                // What it shows changed: the old card goes once the new one is made whole. A new
                // card's rows follow below, a few at a time.
                const bool replacing = card.widget;
                discardCard(card.widget);
                card.widget = poolCard(card.data, replacing ? card.data.suggestions.size() : 0);
                card.stale = false;
                worked = true;
            }
        }
        // poolCard appends a new card at the end, so it is taken out and inserted at its place
        // unless it is there already. Cards whose place is unchanged are not touched.
        if (m_cardsLayout->indexOf(card.widget) != position) {
            m_cardsLayout->removeWidget(card.widget);
            m_cardsLayout->insertWidget(position, card.widget);
        }
        ++position;
        // Null for a person without suggestions. A stale card left on view is skipped as well: its
        // rows show the old data, and new rows must not be mixed in with them.
        auto *list = card.widget->findChild<QWidget *>(QStringLiteral("SuggestionList"), Qt::FindDirectChildrenOnly);
        if (!list || card.stale)
            continue;
        // The rows made this turn are laid out together after the last is shown, not again with each.
        QLayout *rows = list->layout();
        rows->setEnabled(false);
        // The header is item 0 of this layout, so count() - 1 is both the number of rows made and
        // the index of the next. With the header and 2 rows, count() is 3 and suggestions.at(2)
        // follows. Any other item in the layout would upset this.
        while (rows->count() - 1 < card.data.suggestions.size()) {
            if (turnIsOver()) {
                pending = true;
                break;
            }
            QWidget *row = suggestionRow(card.data.suggestions.at(rows->count() - 1), list);
            rows->addWidget(row);
            // At its final size from the start, so showing it lays it out once.
            row->resize(list->width(), row->sizeHint().height());
            row->show();
            worked = true;
        }
        rows->setEnabled(true);
        rows->activate();
    }
    m_cardsPending = pending;
    // At most one turn waits in the queue. A rebuild may finish the work before it runs, which is
    // why the turn looks at m_cardsPending again.
    if (m_cardsPending && !m_cardTurnQueued) {
        m_cardTurnQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_cardTurnQueued = false;
                if (!m_cardsPending)
                    return;
                buildCards(cardTurnMs);
                askForMissingCrops();
            },
            Qt::QueuedConnection);
    }
}

// Brings the sheet in line with the caches. The content widget is made on the first call only;
// later calls change what is inside it, so the scroll area keeps the same widget.
void VeskFaceClusterInspector::rebuild(std::optional<qint64> budget)
{
    // Lowered before any work, so a signal sent during this rebuild queues another one and is not
    // lost.
    m_rebuildQueued = false;
    if (!m_content) {
        auto *content = new QWidget();
        content->setObjectName(QStringLiteral("PeopleContent"));
        // The content grows as cards are made: only what a resize uncovers is painted, not all in view.
        content->setAttribute(Qt::WA_StaticContents);
        m_content = new QVBoxLayout(content);
        m_content->setContentsMargins(0, 0, 0, 0);
        m_content->setSpacing(24);
        m_content->addWidget(knownPeopleSection());
        m_content->addWidget(people::sheetDivider(content));
        m_content->addWidget(unassignedFacesSection());
        m_content->addStretch(1);
        m_scroll->setWidget(content);
        // A gutter beside the scroll bar only while it shows, so the content lines up with the counts.
        connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
            m_content->setContentsMargins(0, 0, maximum > 0 ? 12 : 0, 0);
        });
    }

    const VeskFaceSummary summary = PeopleSummaries::faceSummary(m_store.parts().faces.contents());
    const QVector<VeskPersonPoolSummary> persons = PeopleSummaries::personPoolSummaries(m_store.parts().faces.contents());
    // The last number counts named people, not the summary's clusters, which also take in pools
    // without a name.
    const int counts[4] = {summary.totalFaceCount, summary.confirmedFaceCount, summary.unassignedFaceCount,
                           int(persons.size())};
    for (int i = 0; i < 4; ++i)
        m_countValues[i]->setText(QString::number(counts[i]));

    // Known people: a card is made again only when what it shows changed. Cards are made in short
    // turns of the event loop, top first, so a sheet of many people opens and answers at once.
    m_noPeople->setVisible(persons.isEmpty());
    // After the swap m_cards is refilled from the current people, each taking back the record they
    // had. What is left in `previous` belongs to people no longer listed, and their cards are
    // discarded below.
    QHash<QUuid, Card> previous;
    previous.swap(m_cards);
    m_cardOrder.clear();
    for (const VeskPersonPoolSummary &pool : persons) {
        // The merge offer is worked out against the whole list, so a change to one person can put
        // another person's card out of date.
        CardData data{pool, PeopleSheet::mergeOffer(persons, pool),
                      m_store.parts().faces.suggestions(pool.id, FaceSuggestions::sheetLimit, FaceSuggestions::sheetMinimum)};
        Card card = previous.take(pool.id);
        // A person new to the sheet has a default record with an empty name, so it differs and the
        // card is made. The stale flag travels with the record: a card still waiting since an
        // earlier rebuild stays stale even if its data are equal now, because its widget still
        // shows older data.
        if (!(card.data == data)) {
            card.data = data;
            card.stale = true;
        }
        m_cardOrder.append(pool.id);
        m_cards.insert(pool.id, card);
    }
    for (const Card &gone : std::as_const(previous))
        discardCard(gone.widget);
    m_cardsLayout->parentWidget()->setVisible(!persons.isEmpty());
    buildCards(budget);

    // Unassigned faces: cells stay with their faces.
    m_unassignedCount->setText(QString::number(summary.unassignedFaceCount));
    // The label above gives the count of all unassigned faces, while the grid stops at the limit,
    // so it can show fewer cells than the number says.
    const QVector<QUuid> faces = PeopleSummaries::unassignedFaces(m_store.parts().faces.contents(), PeopleSheet::unassignedLimit);
    QHash<QUuid, QPointer<QWidget>> previousCells;
    previousCells.swap(m_cells);
    QVector<QWidget *> cellOrder;
    for (const QUuid &faceID : faces) {
        // A cell depends on nothing but its face, so the same face can keep its cell. The test for
        // null covers both a face new to the grid and a cell already deleted, whose QPointer has
        // cleared itself.
        QPointer<QWidget> cell = previousCells.take(faceID);
        if (!cell)
            cell = unassignedFaceCell(faceID);
        cellOrder.append(cell);
        m_cells.insert(faceID, cell);
    }
    for (const QPointer<QWidget> &gone : std::as_const(previousCells))
        if (gone) {
            gone->hide();
            gone->deleteLater();
        }
    m_grid->setCells(cellOrder);
    m_grid->setVisible(!faces.isEmpty());
    m_allAssigned->setVisible(faces.isEmpty());

    // Drops the entries whose thumbnail has been deleted. Cards and cells discarded above are
    // still waiting for deleteLater, so their entries go in a following rebuild. erase returns the
    // next entry, which keeps the walk valid.
    for (auto it = m_thumbnails.begin(); it != m_thumbnails.end();)
        it = it.value() ? std::next(it) : m_thumbnails.erase(it);
    askForMissingCrops();
}

// Reads the faces from the card data and not from the thumbnails, so rows still to be made are
// asked for too. People without a card are not in the layout yet; their faces follow after the
// turn that makes the card. A face can be listed more than once, since several suggestions may
// have the same representative.
void VeskFaceClusterInspector::askForMissingCrops()
{
    // Top to bottom, so the first faces in view come first.
    QVector<QUuid> missing;
    const QHash<QUuid, QImage> &kept = m_store.parts().faces.previews();
    const auto want = [&](const std::optional<QUuid> &faceID) {
        if (faceID && !kept.contains(*faceID))
            missing.append(*faceID);
    };
    for (int i = 0; i < m_cardsLayout->count(); ++i) {
        QWidget *widget = m_cardsLayout->itemAt(i)->widget();
        const QUuid poolID = widget ? widget->property("poolID").toUuid() : QUuid();
        const auto card = m_cards.constFind(poolID);
        if (card == m_cards.cend())
            continue;
        want(card->data.pool.representativeFaceID);
        for (const VeskFaceSuggestion &suggestion : card->data.suggestions) {
            want(suggestion.representativeFaceID);
            want(suggestion.faceID);
        }
    }
    for (QWidget *cell : m_grid->cells())
        want(cell->property("faceID").toUuid());
    if (!missing.isEmpty())
        m_store.people().requestFaceImages(missing);
}

// One face can have several thumbnails, as a representative does in the rows of a list, so all
// entries under its key are visited; the hash keeps equal keys next to each other. A null value is
// a thumbnail deleted since the last sweep in rebuild.
void VeskFaceClusterInspector::facesArrived(const QVector<QUuid> &faceIDs)
{
    for (const QUuid &faceID : faceIDs)
        for (auto it = m_thumbnails.constFind(faceID); it != m_thumbnails.cend() && it.key() == faceID; ++it)
            if (it.value())
                it.value()->update();
}

// Keeps one pixmap for each face and pixel size, so a face shown at 66 and at 52 points is scaled
// once for each and later paints cost a lookup. A missing crop gives a null pixmap and is not
// remembered, so a later paint looks again and finds the crop once it is there.
QPixmap VeskFaceClusterInspector::scaledCrop(const QUuid &faceID, int pixels)
{
    const QPair<QUuid, int> key(faceID, pixels);
    if (const auto made = m_scaledCrops.constFind(key); made != m_scaledCrops.cend())
        return *made;
    const QImage crop = m_store.parts().faces.previews().value(faceID);
    if (crop.isNull())
        return {};
    // The crop fills the square, its aspect not kept.
    const QPixmap scaled =
        QPixmap::fromImage(crop.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_scaledCrops.insert(key, scaled);
    return scaled;
}

// Registers the thumbnail so that facesArrived can repaint it. The entry does not own the widget;
// `parent` does.
FaceThumbnail *VeskFaceClusterInspector::faceThumbnail(const QUuid &faceID, int size, QWidget *parent)
{
    auto *thumbnail = new FaceThumbnail(this, faceID, size, parent);
    m_thumbnails.insert(faceID, thumbnail);
    return thumbnail;
}

// Hands the number's label back through `valueLabel`, which must not be null, so that rebuild can
// change the text and keep the tile.
QWidget *VeskFaceClusterInspector::countTile(int value, const QString &text, QLabel **valueLabel)
{
    auto *tile = new SheetPanel(10, 0.035, 0, this);
    tile->setObjectName(QStringLiteral("CountTile"));
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(3);
    *valueLabel = label(QString::number(value), people::title3Font(), people::Tone::primary, tile);
    (*valueLabel)->setObjectName(QStringLiteral("CountValue"));
    column->addWidget(*valueLabel);
    QLabel *caption = label(text, people::caption2Font(), people::Tone::secondary, tile);
    caption->setObjectName(QStringLiteral("CountLabel"));
    column->addWidget(caption);
    return tile;
}

// Makes the section with no cards in it. It leaves behind m_cardsLayout, which poolCard fills, and
// m_noPeople, the text that rebuild shows in place of the cards while nobody is named.
QWidget *VeskFaceClusterInspector::knownPeopleSection()
{
    m_knownPeople = new QWidget();
    m_knownPeople->setAttribute(Qt::WA_StaticContents);
    m_knownPeople->setObjectName(QStringLiteral("KnownPeopleSection"));
    auto *column = new QVBoxLayout(m_knownPeople);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = new QHBoxLayout();
    header->addWidget(label(tr("Known People"), people::headlineFont(), people::Tone::primary, m_knownPeople));
    header->addStretch(1);
    header->addWidget(label(tr("You control every confirmation"), people::caption2Font(), people::Tone::tertiary,
                            m_knownPeople));
    column->addLayout(header);
    m_noPeople = label(tr("No one has been named yet. Pick an unassigned face below to start a person pool."),
                       people::subheadlineFont(), people::Tone::secondary, m_knownPeople);
    m_noPeople->setObjectName(QStringLiteral("NoPeopleText"));
    m_noPeople->setWordWrap(true);
    m_noPeople->setContentsMargins(0, 8, 0, 8);
    column->addWidget(m_noPeople);
    auto *cards = new QWidget(m_knownPeople);
    cards->setAttribute(Qt::WA_StaticContents);
    // Never taller than its cards, so the sections around it take no height from them.
    cards->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_cardsLayout = new people::CardStack(cards);
    column->addWidget(cards);
    return m_knownPeople;
}

// Makes one card with its first `rows` suggestion rows; buildCards adds the others. The card goes
// to the end of the stack whatever the person's place is, and buildCards moves it from there.
QWidget *VeskFaceClusterInspector::poolCard(const CardData &data, qsizetype rows)
{
    auto *card = new SheetPanel(14, 0.035, 0.07, m_cardsLayout->parentWidget());
    card->setObjectName(QStringLiteral("PoolCard"));
    // Leads from a card in the layout back to its record in m_cards, which askForMissingCrops
    // needs.
    card->setProperty("poolID", data.pool.id);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addWidget(poolRow(data.pool, data.offer.offered, data.offer.target, card));
    if (data.suggestions.isEmpty()) {
        QLabel *none = label(tr("No strong unconfirmed suggestions right now."), people::captionFont(), people::Tone::tertiary, card);
        none->setObjectName(QStringLiteral("NoSuggestionsText"));
        column->addWidget(none);
    } else {
        column->addWidget(suggestionList(data.pool, data.suggestions, rows, card));
    }
    m_cardsLayout->addWidget(card);
    // Shown now rather than on a later turn, so its cost falls in the turn that made it, and at its
    // final size, so it is laid out once.
    card->resize(m_cardsLayout->parentWidget()->width(), card->sizeHint().height());
    card->show();
    return card;
}

QWidget *VeskFaceClusterInspector::poolRow(const VeskPersonPoolSummary &pool, bool offersMerge,
                                           const std::optional<VeskPersonPoolSummary> &mergeTarget, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("PoolRow"));
    auto *items = new QHBoxLayout(row);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    // Without a representative face there is no placeholder either; the name and counts then start
    // at the row's left edge.
    if (pool.representativeFaceID)
        items->addWidget(faceThumbnail(*pool.representativeFaceID, 66, row));
    // Name and counts as one tight column, centred beside the thumbnail.
    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->addStretch(1);
    QLabel *name = label(pool.name, people::title3Font(), people::Tone::primary, row);
    name->setObjectName(QStringLiteral("PoolName"));
    texts->addWidget(name);
    QLabel *counts = label(PeopleSheet::countsLine(pool.faceCount, pool.veskCount), people::captionFont(), people::Tone::secondary, row);
    counts->setObjectName(QStringLiteral("PoolCounts"));
    texts->addWidget(counts);
    texts->addStretch(1);
    items->addLayout(texts);
    items->addStretch(1);

    NolvarisButton *rename =
        people::smallButton(tr("Rename\u2026"), NolvarisButton::Style::bordered, QStringLiteral("RenameButton"), row);
    rename->setToolTip(tr("Rename ") + pool.name);
    // The summary is captured by value, so the handler does not depend on the record in m_cards,
    // which a rebuild may have replaced by the time of the click.
    connect(rename, &QAbstractButton::clicked, this, [this, pool] { beginRenaming(pool); });
    items->addWidget(rename);
    // The flag alone is not enough, as the target is dereferenced for its name and id. This row's
    // pool is the source of the merge and the target the pool it goes into.
    if (offersMerge && mergeTarget) {
        NolvarisButton *merge = people::smallButton(tr("Merge into ") + mergeTarget->name,
                                                    NolvarisButton::Style::prominent, QStringLiteral("MergeButton"), row);
        merge->setToolTip(tr("Combine this ") + pool.name + tr(" pool with the larger confirmed ") + mergeTarget->name
                          + tr(" pool"));
        const QUuid source = pool.id, target = mergeTarget->id;
        connect(merge, &QAbstractButton::clicked, this, [this, source, target] {
            m_store.people().mergePersonPools(source, target);
        });
        items->addWidget(merge);
    }
    return row;
}

// `rows` limits only the row widgets made now. Confirm All takes its ids from the whole of
// `suggestions`, so it also covers rows that follow in later turns. The header has to stay the
// first item of this layout, because buildCards leaves it out when it counts rows.
QWidget *VeskFaceClusterInspector::suggestionList(const VeskPersonPoolSummary &pool,
                                                  const QVector<VeskFaceSuggestion> &suggestions, qsizetype rows,
                                                  QWidget *parent)
{
    auto *list = new QWidget(parent);
    list->setObjectName(QStringLiteral("SuggestionList"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(label(tr("Possible ") + pool.name, people::captionFont(QFont::DemiBold), people::Tone::secondary, list));
    header->addStretch(1);
    NolvarisButton *confirmAll = people::smallButton(tr("Confirm All as ") + pool.name,
                                                     NolvarisButton::Style::prominent,
                                                     QStringLiteral("ConfirmAllButton"), list);
    confirmAll->setToolTip(tr("Confirm all ") + QString::number(suggestions.size()) + tr(" visible suggestions as ")
                           + pool.name);
    // Only the suggestions shown, in their order.
    QVector<QUuid> shown;
    for (const VeskFaceSuggestion &suggestion : suggestions)
        shown.append(suggestion.faceID);
    const QUuid poolID = pool.id;
    connect(confirmAll, &QAbstractButton::clicked, this, [this, shown, poolID] { m_store.people().confirmFaces(shown, poolID); });
    header->addWidget(confirmAll);
    column->addLayout(header);
    for (qsizetype i = 0; i < std::min(rows, suggestions.size()); ++i)
        column->addWidget(suggestionRow(suggestions.at(i), list));
    return list;
}

QWidget *VeskFaceClusterInspector::suggestionRow(const VeskFaceSuggestion &suggestion, QWidget *parent)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *row = new SheetPanel(11, 0.025, 0, parent);
    row->setObjectName(QStringLiteral("SuggestionRow"));
    row->setProperty("suggestionID", suggestion.id);
    auto *items = new QHBoxLayout(row);
    items->setContentsMargins(10, 10, 10, 10);
    items->setSpacing(12);
    if (suggestion.representativeFaceID)
        items->addWidget(faceThumbnail(*suggestion.representativeFaceID, 52, row));
    auto *arrow = new QLabel(row);
    // applyTones draws the arrow again from these properties, so the symbol and its size must
    // match the call below; a different size would make the arrow change with the appearance.
    arrow->setProperty(people::toneProperty, int(people::Tone::tertiary));
    arrow->setProperty("symbol", QStringLiteral("arrow.left.arrow.right"));
    arrow->setProperty("symbolSize", 12.0);
    arrow->setPixmap(Artwork::symbol(QStringLiteral("arrow.left.arrow.right"), 12, theme.tertiary,
                                     devicePixelRatioF()));
    items->addWidget(arrow);
    items->addWidget(faceThumbnail(suggestion.faceID, 52, row));
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addStretch(1);
    QLabel *possible = label(tr("Possible ") + suggestion.poolName, people::subheadlineFont(QFont::DemiBold),
                             people::Tone::primary, row);
    possible->setObjectName(QStringLiteral("SuggestionTitle"));
    texts->addWidget(possible);
    QLabel *similarity = label(tr("Similarity ") + PeopleSheet::similarityText(suggestion.similarity),
                               people::caption2Font(), people::Tone::secondary, row);
    similarity->setObjectName(QStringLiteral("SimilarityText"));
    texts->addWidget(similarity);
    texts->addStretch(1);
    items->addLayout(texts);
    items->addStretch(1);

    // Either answer is the store's operation on (face, pool), its result not looked at.
    const QUuid faceID = suggestion.faceID, poolID = suggestion.poolID;
    VeskStore *store = &m_store;
    NolvarisButton *yes =
        people::smallButton(tr("Yes"), NolvarisButton::Style::prominent, QStringLiteral("YesButton"), row);
    // The ids are copied, since the `suggestion` reference need not be valid any more when the
    // button is pressed. `this` as the context removes the connection together with the sheet.
    connect(yes, &QAbstractButton::clicked, this, [store, faceID, poolID] { store->people().confirmFace(faceID, poolID); });
    items->addWidget(yes);
    NolvarisButton *no = people::smallButton(tr("Not ") + suggestion.poolName, NolvarisButton::Style::bordered,
                                             QStringLiteral("NotButton"), row);
    connect(no, &QAbstractButton::clicked, this, [store, faceID, poolID] { store->people().rejectFace(faceID, poolID); });
    items->addWidget(no);
    return row;
}

// Makes the grid that serves as parent to the face cells, so it has to run before the first
// unassignedFaceCell. The count is filled in by rebuild, which also shows either the grid or the
// text saying that all faces are assigned.
QWidget *VeskFaceClusterInspector::unassignedFacesSection()
{
    m_unassigned = new QWidget();
    m_unassigned->setObjectName(QStringLiteral("UnassignedFacesSection"));
    auto *column = new QVBoxLayout(m_unassigned);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = new QHBoxLayout();
    header->addWidget(label(tr("Unassigned Faces"), people::headlineFont(), people::Tone::primary, m_unassigned));
    header->addStretch(1);
    m_unassignedCount = label(QStringLiteral("0"), people::captionFont(QFont::DemiBold), people::Tone::secondary, m_unassigned);
    m_unassignedCount->setObjectName(QStringLiteral("UnassignedCount"));
    header->addWidget(m_unassignedCount);
    column->addLayout(header);
    m_grid = new people::FaceGrid(m_unassigned);
    column->addWidget(m_grid);
    m_allAssigned = label(tr("Every detected face is currently assigned."), people::subheadlineFont(), people::Tone::secondary, m_unassigned);
    m_allAssigned->setObjectName(QStringLiteral("AllAssignedText"));
    column->addWidget(m_allAssigned);
    return m_unassigned;
}

// askForMissingCrops reads the faceID property to learn which crop the cell needs. The thumbnail
// with its margins takes 92 + 2 * 10 = 112 points, less than the grid's minimum of 120, so only
// the row of buttons can ask for a wider column.
QWidget *VeskFaceClusterInspector::unassignedFaceCell(const QUuid &faceID)
{
    auto *cell = new SheetPanel(12, 0.028, 0, m_grid);
    cell->setObjectName(QStringLiteral("UnassignedFaceCell"));
    cell->setProperty("faceID", faceID);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    column->addWidget(faceThumbnail(faceID, 92, cell), 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    NolvarisButton *name =
        people::smallButton(tr("Name\u2026"), NolvarisButton::Style::bordered, QStringLiteral("NameButton"), cell);
    connect(name, &QAbstractButton::clicked, this, [this, faceID] { beginNaming(faceID); });
    buttons->addWidget(name);
    NolvarisButton *ignore =
        people::smallButton(tr("Ignore"), NolvarisButton::Style::bordered, QStringLiteral("IgnoreButton"), cell);
    ignore->setToolTip(tr("Remove this face from People suggestions"));
    connect(ignore, &QAbstractButton::clicked, this, [this, faceID] { m_store.people().ignoreFace(faceID); });
    buttons->addWidget(ignore);
    column->addLayout(buttons);
    column->setAlignment(buttons, Qt::AlignHCenter);
    return cell;
}

// Prompts

void VeskFaceClusterInspector::beginNaming(const QUuid &faceID)
{
    // Closing comes first: an open naming prompt runs clearNaming as it finishes, which would wipe
    // the new face if it were set before.
    closePrompt();
    m_namingFaceID = faceID;
    m_newPersonName.clear();
    showNamingPrompt();
}

void VeskFaceClusterInspector::beginRenaming(const VeskPersonPoolSummary &pool)
{
    // Before the members are set, for the same reason as in beginNaming: a rename prompt still
    // open clears them as it finishes.
    closePrompt();
    m_renamingPoolID = pool.id;
    m_renamePersonName = pool.name;
    showRenamePrompt();
}

void VeskFaceClusterInspector::addPerson()
{
    // Without a face there is nothing to do, which also makes a second call harmless after the
    // first has cleared the id.
    if (!m_namingFaceID)
        return;
    // Copies, because clearNaming empties the members before the store is called. The name is
    // passed on untrimmed.
    const QUuid faceID = *m_namingFaceID;
    const QString name = m_newPersonName;
    clearNaming();
    m_store.people().createPersonPool(name, faceID);
    closePrompt();
}

void VeskFaceClusterInspector::applyRename()
{
    if (!m_renamingPoolID)
        return;
    const QUuid poolID = *m_renamingPoolID;
    const QString name = PersonNames::trimmed(m_renamePersonName);
    // Returns before anything is cleared or closed, so the prompt stays open and the rename can
    // still be completed.
    if (name.isEmpty())
        return;
    // Looked up among the people as they are now, not as they were when the prompt opened. If
    // someone else has the name, nothing is renamed here and the user is asked about a merge.
    const std::optional<VeskPersonPoolSummary> clash =
        PeopleSheet::renameClash(PeopleSummaries::personPoolSummaries(m_store.parts().faces.contents()), poolID, name);
    clearRenaming();
    // Must come before showMergeConfirmation, which puts its box in the same m_prompt; called
    // later, this would close the question just asked.
    closePrompt();
    if (clash) {
        m_pendingRenameMergeSourceID = poolID;
        m_pendingRenameMergeTargetID = clash->id;
        m_pendingRenameMergeName = clash->name;
        showMergeConfirmation();
        return;
    }
    m_store.people().renamePersonPool(poolID, name);
}

// Runs from the click on the merge button, while the ids are still set; the box's finished handler
// clears them. They are copied first because clearRenameMerge empties the members before the store
// is called.
void VeskFaceClusterInspector::confirmRenameMerge()
{
    if (!m_pendingRenameMergeSourceID || !m_pendingRenameMergeTargetID)
        return;
    const QUuid source = *m_pendingRenameMergeSourceID, target = *m_pendingRenameMergeTargetID;
    clearRenameMerge();
    m_store.people().mergePersonPools(source, target);
    closePrompt();
}

// Runs from addPerson and again whenever the naming prompt finishes, so a cancelled prompt leaves
// no face behind. Clearing twice changes nothing.
void VeskFaceClusterInspector::clearNaming()
{
    m_namingFaceID.reset();
    m_newPersonName.clear();
}

void VeskFaceClusterInspector::clearRenaming()
{
    m_renamingPoolID.reset();
    m_renamePersonName.clear();
}

void VeskFaceClusterInspector::clearRenameMerge()
{
    m_pendingRenameMergeSourceID.reset();
    m_pendingRenameMergeTargetID.reset();
    m_pendingRenameMergeName.clear();
}

// The slot is emptied before done(), which emits finished straight away, so the handlers see that
// m_prompt no longer holds their dialog. The QPointer copy covers a dialog already deleted, and
// one no longer visible is not finished again. With no prompt open this does nothing.
void VeskFaceClusterInspector::closePrompt()
{
    const QPointer<QDialog> prompt = m_prompt;
    m_prompt = nullptr;
    if (prompt && prompt->isVisible())
        prompt->done(QDialog::Accepted);
}

void VeskFaceClusterInspector::showNamingPrompt()
{
    m_prompt = namePrompt(QStringLiteral("NamingPrompt"), tr("Name this person"),
                          tr("Name this person. If NOLVARIS already knows someone with this name, this face will join "
                             "that person\u2019s confirmed pool. Otherwise, a new person will be created."),
                          &m_newPersonName, tr("Add Person"), &VeskFaceClusterInspector::addPerson);
    connect(m_prompt, &QDialog::finished, this, &VeskFaceClusterInspector::clearNaming);
}

void VeskFaceClusterInspector::showRenamePrompt()
{
    m_prompt = namePrompt(QStringLiteral("RenamePrompt"), tr("Rename Person"),
                          tr("Correct the name for this person. If that name already belongs to someone NOLVARIS "
                             "knows, you\u2019ll be offered a merge instead."),
                          &m_renamePersonName, tr("Rename"), &VeskFaceClusterInspector::applyRename);
    connect(m_prompt, &QDialog::finished, this, &VeskFaceClusterInspector::clearRenaming);
}

// Opens the prompt and returns at once, without waiting for an answer, so the caller can keep the
// dialog in m_prompt. `text` has to outlive the dialog, which is why the callers pass members.
// `confirm` is the method run when the confirm button is clicked.
QDialog *VeskFaceClusterInspector::namePrompt(const QString &objectName, const QString &title, const QString &message,
                                              QString *text, const QString &confirmTitle,
                                              void (VeskFaceClusterInspector::*confirm)())
{
    // The check passed in holds for a name with something left after trimming, the same test
    // applyRename makes.
    const NolvarisPrompts::NamePrompt prompt = NolvarisPrompts::namePrompt(
        this, objectName, title, message, tr("Name"), text, confirmTitle,
        [](const QString &typed) { return !PersonNames::trimmed(typed).isEmpty(); });
    // Its texts take a new appearance's colours with the rest of the sheet.
    prompt.title->setProperty(people::toneProperty, int(people::Tone::primary));
    prompt.message->setProperty(people::toneProperty, int(people::Tone::secondary));
    QDialog *dialog = prompt.dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(prompt.confirmButton, &QAbstractButton::clicked, this, [this, confirm] { (this->*confirm)(); });
    // Compares before emptying the slot, since by the time a prompt finishes the slot may hold
    // another one or nothing.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_prompt == dialog)
            m_prompt = nullptr;
    });
    dialog->open();
    prompt.field->setFocus();
    return dialog;
}

void VeskFaceClusterInspector::showMergeConfirmation()
{
    const QString name = m_pendingRenameMergeName;
    QPushButton *merge = nullptr;
    QMessageBox *box = NolvarisPrompts::confirmation(
        name + tr(" already exists"),
        tr("NOLVARIS already knows ") + name + tr(". Merge these confirmed faces into that person\u2019s pool?"),
        tr("Merge into ") + name, QMessageBox::AcceptRole, this, &merge);
    box->setObjectName(QStringLiteral("RenameMergeConfirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    merge->setObjectName(QStringLiteral("MergeIntoButton"));
    // Only the merge button leads to a merge; the box's other button closes it and leaves both
    // pools as they are.
    connect(box, &QMessageBox::buttonClicked, this, [this, merge](QAbstractButton *clicked) {
        if (clicked == merge)
            confirmRenameMerge();
    });
    // Forgets the pair of pools however the box was closed. The merge still gets its ids because
    // QMessageBox emits buttonClicked before finished.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (m_prompt == box)
            m_prompt = nullptr;
        clearRenameMerge();
    });
    m_prompt = box;
    box->open();
}
