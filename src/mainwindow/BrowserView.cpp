/*
 * Builds the browser area of the main window: header row, selection bar and card grid on the left,
 * a draggable divider and the preview on the right, with an expanded preview and a drop outline
 * laid over everything. Clicks and drags go to the state or the actions, and their signals come
 * back to refresh(), refreshPreview() or applyPreviewWidth(), which read the current values again.
 * BrowserHeading decides the header, banner and empty state, and the widgets only show its result.
 * The view itself paints the hairline and, while there is search text, a cached backdrop behind
 * its children.
 */
#include "mainwindow/BrowserView.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "ui/BrowserPainting.h"
#include "mainwindow/CardGridView.h"
#include "mainview/MainViewState.h"
#include "mainview/MainWindowActions.h"
#include "mainwindow/PreviewContainer.h"
#include "store/VeskStore.h"
#include "store/FieldReportIntake.h"
#include "store/ImportQueue.h"
#include "store/SearchStages.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using BrowserPainting::Material;

// A symbol drawn in the quieter text colour.
class BrowserSymbolView : public QWidget
{
public:
    BrowserSymbolView(const QString &symbol, double points, bool tertiary, QWidget *parent)
        : QWidget(parent), m_symbol(symbol), m_points(points), m_tertiary(tertiary)
    {
        // One extra point on each side keeps smooth edges from being cut off: a 14 point symbol
        // gets a 16 by 16 widget.
        setFixedSize(int(points) + 2, int(points) + 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const NolvarisTheme theme = NolvarisTheme::of(this);
        BrowserPainting::drawSymbol(painter, m_symbol, m_points, m_tertiary ? theme.tertiary : theme.secondary,
                                    QRectF(rect()).center(), devicePixelRatioF());
    }

private:
    QString m_symbol;
    double m_points;
    bool m_tertiary;
};

// The mini spinner of the importing indicator.
class BrowserSpinner : public QWidget
{
public:
    explicit BrowserSpinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(12, 12);
        // Eight steps of 80 ms make one full turn in 640 ms.
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 8;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is visible, so a hidden one causes no repaints.
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolvarisTheme theme = NolvarisTheme::of(this);
        painter.translate(QRectF(rect()).center());
        for (int i = 0; i < 8; ++i) {
            painter.save();
            // Each step turns the whole ring by 45 degrees. Opacity climbs from 0.25 on the spoke
            // with i = 0 to 1 on the one with i = 7, which makes the movement visible.
            painter.rotate(45 * (i - m_step));
            painter.setPen(QPen(NolvarisTheme::withOpacity(theme.secondary, 0.25 + 0.75 * (i / 7.0)), 1.4,
                                Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -2.6), QPointF(0, -5));
            painter.restore();
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

// The library count: the number in the locale's grouping and "TOTAL" on a faint rounded plate.
class LibraryCountBadge : public QWidget
{
public:
    explicit LibraryCountBadge(QWidget *parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    void setCount(const QString &text, const QString &spoken)
    {
        m_text = text;
        setAccessibleName(spoken);
        // The size hint depends on the text and the size policy is fixed, so the layout has to ask
        // again when the number grows or shrinks.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF number(numberFont());
        const QFontMetricsF total(totalFont());
        // The paddings of 12 and 7 and the gap of 7 appear again in paintEvent(); change them in
        // both places or the text no longer sits inside its plate.
        return QSizeF(12 + number.horizontalAdvance(m_text) + 7 + total.horizontalAdvance(QStringLiteral("TOTAL")) + 12,
                      7 + number.height() + 7)
            .toSize();
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        const NolvarisTheme theme = NolvarisTheme::of(this);
        // Inset by half of the 0.8 wide border, so the stroke stays inside the widget.
        const QRectF plate = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
        const QPainterPath path = BrowserPainting::roundedPath(plate, 8);
        painter.fillPath(path, NolvarisTheme::withOpacity(theme.primary, 0.045));
        painter.strokePath(path, QPen(NolvarisTheme::withOpacity(theme.primary, 0.13), 0.8));
        const QFontMetricsF number(numberFont());
        const QFontMetricsF total(totalFont());
        // Both texts stand on the larger number's baseline, so the small word lines up with the
        // foot of the digits.
        const double baseline = 7 + number.ascent();
        painter.setFont(numberFont());
        painter.setPen(theme.primary);
        painter.drawText(QPointF(12, baseline), m_text);
        painter.setFont(totalFont());
        painter.setPen(theme.secondary);
        painter.drawText(QPointF(12 + number.horizontalAdvance(m_text) + 7, baseline), QStringLiteral("TOTAL"));
    }

private:
    static QFont numberFont()
    {
        return BrowserPainting::font(15, QFont::DemiBold);
    }
    static QFont totalFont() { return BrowserPainting::font(9, QFont::DemiBold, 1); }
    QString m_text;
};

// The no-results state: a dotted circle, "Nothing surfaced yet." and a hint, centred.
class NoResultsView : public QWidget
{
public:
    using QWidget::QWidget;
    // Adds up to 248: a padding of 80 above and below, the symbol's row of 34, two gaps of 10, and
    // nominal text heights of 18 and 16. paintEvent() walks down the same stack but takes the text
    // heights from the fonts.
    QSize sizeHint() const override { return QSize(300, 80 + 34 + 10 + 18 + 10 + 16 + 80); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        const NolvarisTheme theme = NolvarisTheme::of(this);
        const QFont title = BrowserPainting::font(BrowserPainting::TextStyle::headline, QFont::Bold);
        const QFont hint = BrowserPainting::font(BrowserPainting::TextStyle::subheadline);
        const double titleHeight = QFontMetricsF(title).height();
        const double hintHeight = QFontMetricsF(hint).height();
        double y = 80;
        // The symbol is placed by its centre, so half of its 32 points is added to the top edge.
        BrowserPainting::drawSymbol(painter, QStringLiteral("circle.dotted"), 32, theme.secondary,
                                    QPointF(width() / 2.0, y + 16), devicePixelRatioF());
        y += 34 + 10;
        painter.setFont(title);
        painter.setPen(theme.primary);
        painter.drawText(QRectF(0, y, width(), titleHeight), Qt::AlignCenter, tr("Nothing surfaced yet."));
        y += titleHeight + 10;
        painter.setFont(hint);
        painter.setPen(theme.secondary);
        painter.drawText(QRectF(0, y, width(), hintHeight), Qt::AlignCenter, tr("Try another scrap of the memory."));
    }
};

// The 10-point divider between grid and preview: a 1-point gradient line; dragging it resizes the
// preview column, and the width is stored when the drag ends.
class PreviewDivider : public QWidget
{
public:
    PreviewDivider(MainViewState &state, QWidget *parent) : QWidget(parent), m_state(state)
    {
        setObjectName(QStringLiteral("PreviewDivider"));
        setFixedWidth(10);
        setCursor(Qt::SplitHCursor);
        setToolTip(QObject::tr("Drag to resize the preview panel"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient line(0, 0, 0, height());
        line.setColorAt(0, QColor::fromRgbF(0.31f, 0.35f, 0.39f, 0.72f));
        line.setColorAt(1, QColor::fromRgbF(0.23f, 0.27f, 0.31f, 0.52f));
        painter.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()), line);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Other buttons start no drag, and the move and release handlers then ignore them through
        // m_dragging.
        if (event->button() != Qt::LeftButton)
            return;
        // Global coordinates are needed because the divider moves along with the column it
        // resizes; a position relative to the widget would shift under the pointer during the
        // drag.
        m_startX = event->globalPosition().x();
        m_dragging = true;
        m_state.setPreviewPaneDrag(0);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Passes the whole distance since the press, positive to the right, not the step since the
        // last move, so a missed move event loses nothing.
        if (m_dragging)
            m_state.setPreviewPaneDrag(event->globalPosition().x() - m_startX);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!m_dragging || event->button() != Qt::LeftButton)
            return;
        // Cleared before the state hears of the end, so anything this sets off already sees the
        // drag as over.
        m_dragging = false;
        m_state.endPreviewPaneDrag(event->globalPosition().x() - m_startX);
    }

private:
    MainViewState &m_state;
    double m_startX = 0;
    bool m_dragging = false;
};

// The dashed accent outline over the browser while a drag hovers the window.
class DropTargetOutline : public QWidget
{
public:
    DropTargetOutline(MainViewState &state, QWidget *parent) : QWidget(parent), m_state(state)
    {
        // The outline lies over the whole browser, so the mouse has to pass through it to the
        // cards and buttons below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The widget is not hidden between drags; it just paints nothing. The connection to
        // workspaceChanged in BrowserView asks for the repaint.
        if (!m_state.isTargeted())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolvarisTheme theme = NolvarisTheme::of(this);
        const QPainterPath path = BrowserPainting::roundedPath(QRectF(rect()).adjusted(16, 16, -16, -16), 26);
        painter.fillPath(path, NolvarisTheme::withOpacity(theme.accent, 0.06));
        QPen pen(NolvarisTheme::withOpacity(theme.accent, 0.75), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths count in pen widths: with a pen of 2 this draws 10 and leaves 8 free. The
        // flat cap keeps the dashes from growing into the gaps.
        pen.setDashPattern({5, 4});
        painter.strokePath(path, pen);
    }

private:
    MainViewState &m_state;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Header row

BrowserHeaderRow::BrowserHeaderRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BrowserHeaderRow"));
    setFixedHeight(42);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    m_sparkles = new BrowserSymbolView(QStringLiteral("sparkles"), 14, false, this);
    heading->addWidget(m_sparkles);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("BrowserTitle"));
    m_title->setFont(BrowserPainting::font(BrowserPainting::TextStyle::headline, QFont::Bold));
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("BrowserSubtitle"));
    m_subtitle->setFont(BrowserPainting::font(BrowserPainting::TextStyle::caption2));
    // Equal stretches above and below keep the titles centred in the row, also when the subtitle
    // is hidden and the title stands alone.
    titles->addStretch(1);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    titles->addStretch(1);
    heading->addLayout(titles);
    m_toggle = new NolvarisButton(QString(), QString(), NolvarisButton::Style::bordered, NolvarisButton::Size::small, this);
    m_toggle->setObjectName(QStringLiteral("ShowAllToggle"));
    // The row only reports the click. BrowserView changes the state, and the new wording returns
    // through show().
    connect(m_toggle, &QAbstractButton::clicked, this, &BrowserHeaderRow::toggleShowingAll);
    heading->addWidget(m_toggle);
    m_resultCount = new QLabel(this);
    m_resultCount->setObjectName(QStringLiteral("SurfacedCount"));
    m_resultCount->setFont(BrowserPainting::font(BrowserPainting::TextStyle::caption, QFont::DemiBold));
    // These margins are the room between the number and the edge of the capsule that paintEvent()
    // draws around the label's geometry.
    m_resultCount->setContentsMargins(7, 3, 7, 3);
    // Centred at its own height, so that its capsule hugs the number rather than filling the row.
    heading->addWidget(m_resultCount, 0, Qt::AlignVCenter);
    row->addLayout(heading);
    row->addStretch(1);
    row->addSpacing(2);

    auto *importing = new QHBoxLayout;
    importing->setSpacing(6);
    m_spinner = new BrowserSpinner(this);
    importing->addWidget(m_spinner);
    m_importing = new QLabel(this);
    m_importing->setObjectName(QStringLiteral("ImportingText"));
    m_importing->setFont(BrowserPainting::font(BrowserPainting::TextStyle::caption));
    importing->addWidget(m_importing);
    row->addLayout(importing);

    m_countBadge = new LibraryCountBadge(this);
    m_countBadge->setObjectName(QStringLiteral("LibraryCountBadge"));
    row->addWidget(m_countBadge);
    // Stays last, since it touches labels that have to exist by then.
    recolour();
}

void BrowserHeaderRow::show(const BrowserHeading &heading)
{
    m_heading = heading;
    const bool searching = heading.searching;
    m_sparkles->setVisible(searching);
    // During a search the row uses its own title and subtitle and ignores those in the heading;
    // the toggle gives way to the result count.
    m_title->setText(searching ? tr("Surfaced") : heading.title);
    const std::optional<QString> subtitle =
        searching ? std::optional<QString>(tr("The closest memories rise first.")) : heading.subtitle;
    m_subtitle->setVisible(subtitle.has_value());
    m_subtitle->setText(subtitle.value_or(QString()));
    m_toggle->setVisible(!searching && heading.toggleTitle.has_value());
    m_toggle->setText(heading.toggleTitle.value_or(QString()));
    // The button's width depends on its title, which switches between two texts of different
    // length.
    m_toggle->updateGeometry();
    m_resultCount->setVisible(searching);
    m_resultCount->setText(heading.resultCount);
    m_spinner->setVisible(heading.importingText.has_value());
    m_importing->setVisible(heading.importingText.has_value());
    m_importing->setText(heading.importingText.value_or(QString()));
    // The badge's class is local to this file, so the member is held as a more general type and
    // cast back. This holds as long as the constructor puts nothing but a LibraryCountBadge there.
    static_cast<LibraryCountBadge *>(m_countBadge)->setCount(heading.libraryCountText,
                                                             heading.libraryCountAccessibleName);
    // The capsule belongs to the row and not to the label, so the row must repaint when the number
    // changes or disappears.
    update();
}

void BrowserHeaderRow::recolour()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    NolvarisTheme::setTextColour(m_title, theme.primary);
    NolvarisTheme::setTextColour(m_subtitle, theme.tertiary);
    NolvarisTheme::setTextColour(m_resultCount, theme.secondary);
    NolvarisTheme::setTextColour(m_importing, theme.secondary);
}

void BrowserHeaderRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The labels carry colours taken from the theme at one moment, so a change between light and
    // dark has to set them again.
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void BrowserHeaderRow::paintEvent(QPaintEvent *)
{
    if (!m_resultCount->isVisible())
        return;
    // The result count's capsule.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A parent paints before its children, so the capsule ends up behind the number. A radius of
    // half the height makes its ends round.
    const QRectF capsule = QRectF(m_resultCount->geometry());
    painter.fillPath(BrowserPainting::roundedPath(capsule, capsule.height() / 2),
                     BrowserPainting::material(NolvarisTheme::of(this), Material::thin));
}

// ---------------------------------------------------------------------------------------------
// Selection bar

SelectionBar::SelectionBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SelectionBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(10);
    m_count = new QLabel(this);
    m_count->setFont(BrowserPainting::font(BrowserPainting::TextStyle::caption, QFont::DemiBold));
    row->addWidget(m_count);
    row->addStretch(1);
    m_clear = new NolvarisButton(tr("Clear Selection"), QString(), NolvarisButton::Style::bordered,
                                 NolvarisButton::Size::small, this);
    row->addWidget(m_clear);
    m_delete = new NolvarisButton(tr("Delete Selected\u2026"), QString(), NolvarisButton::Style::bordered,
                                  NolvarisButton::Size::small, this);
    m_delete->setDestructive(true);
    row->addWidget(m_delete);
}

void SelectionBar::setCount(qsizetype count)
{
    // There is no singular form because refresh() shows the bar only from two selected memories
    // on.
    m_count->setText(QString::number(qlonglong(count)) + tr(" selected"));
}

QString SelectionBar::countText() const
{
    // The label holds the only copy of the count, so this returns exactly what is on screen.
    return m_count->text();
}

void SelectionBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // The half pixel inset centres the 1 wide border on the outermost pixels, which keeps it sharp
    // and inside the widget.
    const QPainterPath path = BrowserPainting::roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    painter.fillPath(path, BrowserPainting::material(theme, Material::thin));
    painter.strokePath(path, QPen(NolvarisTheme::withOpacity(theme.primary, 0.06), 1));
}

// ---------------------------------------------------------------------------------------------
// Browser

BrowserView::BrowserView(VeskStore &store, MainViewState &state, MainWindowActions &actions, QWidget *parent)
    : QWidget(parent), m_store(store), m_state(state), m_actions(actions)
{
    setObjectName(QStringLiteral("Browser"));
    auto *split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);

    auto *column = new QWidget(this);
    // Keeps the grid usable when the preview is dragged wide, because the preview has a fixed
    // width and this column takes what remains.
    column->setMinimumWidth(450);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    auto *top = new QWidget(column);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(18, 13, 18, 12);
    topLayout->setSpacing(7);
    m_header = new BrowserHeaderRow(top);
    topLayout->addWidget(m_header);
    m_selectionBar = new SelectionBar(top);
    topLayout->addWidget(m_selectionBar);
    columnLayout->addWidget(top);

    auto *hairline = new QWidget(column);
    hairline->setObjectName(QStringLiteral("BrowserHairline"));
    hairline->setFixedHeight(1);
    auto *hairlineRow = new QHBoxLayout;
    hairlineRow->setContentsMargins(18, 0, 18, 0);
    hairlineRow->addWidget(hairline);
    columnLayout->addLayout(hairlineRow);

    m_grid = new CardGridView(&store, state, column);
    m_grid->setActions(&actions);
    connect(&actions, &MainWindowActions::selectionMoved, this, [this](const QUuid &id) {
        // The selected memory may have no row in the grid at the moment; a negative row leaves the
        // scroll position alone.
        if (const int row = m_grid->gridModel()->rowOf(id); row >= 0)
            m_grid->scrollTo(m_grid->gridModel()->index(row));
    });
    columnLayout->addWidget(m_grid, 1);

    m_banner = new QWidget;
    m_banner->setObjectName(QStringLiteral("RecentBanner"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(4, 4, 4, 0);
    bannerRow->setSpacing(8);
    bannerRow->addWidget(new BrowserSymbolView(QStringLiteral("clock.arrow.circlepath"), 13, true, m_banner));
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setFont(BrowserPainting::font(BrowserPainting::TextStyle::caption));
    bannerRow->addWidget(m_bannerText);
    bannerRow->addStretch(1);
    m_bannerButton = new NolvarisButton(QString(), QString(), NolvarisButton::Style::bordered,
                                        NolvarisButton::Size::small, m_banner);
    m_bannerButton->setObjectName(QStringLiteral("RecentBannerShowAll"));
    bannerRow->addWidget(m_bannerButton);
    // Sets the full list outright, while the button in the header flips between recent and all.
    connect(m_bannerButton, &QAbstractButton::clicked, this, [this] { m_state.setShowingAllVesks(true); });
    m_noResults = new NoResultsView;
    m_noResults->setObjectName(QStringLiteral("NoResultsState"));
    // Banner and empty state go to the grid as its footers instead of into the column's layout.
    // refresh() decides which of them is visible.
    m_grid->setFooters({m_banner, m_noResults});
    split->addWidget(column, 1);

    m_divider = new PreviewDivider(state, this);
    split->addWidget(m_divider);
    m_preview = new PreviewContainer(&store, state, this);
    split->addWidget(m_preview);

    // A second preview that can cover the whole browser. It is in no layout, so refreshPreview()
    // and resizeEvent() give it its geometry.
    m_expanded = new PreviewContainer(&store, state, this);
    m_expanded->setObjectName(QStringLiteral("ExpandedPreview"));
    m_expanded->hide();
    // Covers the browser outside the layout as well, and must be raised again whenever the
    // expanded preview comes to the front.
    m_dropOutline = new DropTargetOutline(state, this);

    connect(m_header, &BrowserHeaderRow::toggleShowingAll, this,
            [this] { m_state.setShowingAllVesks(!m_state.showingAllVesks()); });
    connect(m_selectionBar->clearButton(), &QAbstractButton::clicked, this, [this] { m_actions.clearSelection(); });
    connect(m_selectionBar->deleteButton(), &QAbstractButton::clicked, this,
            [this] { m_actions.requestDeleteSelected(); });
    // Both previews lead to the same slot, so the button works in either size. The slot changes
    // only the state, whose signal then updates the widgets.
    connect(m_preview, &PreviewContainer::expandToggled, this, &BrowserView::toggleExpandedPreview);
    connect(m_expanded, &PreviewContainer::expandToggled, this, &BrowserView::toggleExpandedPreview);
    connect(&m_state, &MainViewState::previewExpansionChanged, this, &BrowserView::followPreviewExpansion);
    // Selecting a report refreshes the preview and repaints the visible cards right here, without
    // waiting for a signal of the store.
    connect(m_grid, &CardGridView::fieldReportClicked, this, [this](const QUuid &id) {
        m_actions.selectFieldReport(id);
        refreshPreview();
        m_grid->viewport()->update();
    });
    connect(m_grid, &CardGridView::cardClicked, this, &BrowserView::refreshPreview);

    // The loop works because these signals share one signature, which gives the list a single
    // pointer type. A signal with arguments needs a connect of its own.
    for (const auto signal : {&VeskStore::itemsChanged, &VeskStore::filteredItemsChanged, &VeskStore::groupsChanged,
                              &VeskStore::selectionChanged, &VeskStore::searchTextChanged,
                              &VeskStore::fieldReportsChanged, &VeskStore::libraryOpenChanged,
                              &VeskStore::libraryTroubleChanged})
        connect(&store, signal, this, &BrowserView::refresh);
    // Of the activity counts only the imports show here: indexing and analysis, which change once per
    // memory in a backfill, repaint nothing.
    // A burst of imports, one after another, keeps showing as importing between them; only the heading follows.
    connect(&store, &VeskStore::activityCountsChanged, this, [this] {
        // Compares with the number last put on screen. heading() stores the new one, so further
        // activity changes with the same import count do nothing.
        if (shownImportCount() != m_shownImportCount)
            m_header->show(heading());
    });
    connect(&state, &MainViewState::visibleItemsChanged, this, &BrowserView::refresh);
    // The surface pulse brightens the search backdrop.
    connect(&state, &MainViewState::pulsesChanged, this, [this] {
        // The pulse shows only in the backdrop, so without one there is nothing to repaint.
        if (m_paintsBackdrop)
            update();
    });
    connect(&state, &MainViewState::syncMarksChanged, this, [this] {
        // The marks appear in the preview and on the cards, so both are redrawn; the heading does
        // not depend on them.
        refreshPreview();
        m_grid->viewport()->update();
    });
    connect(&state, &MainViewState::previewPaneChanged, this, &BrowserView::applyPreviewWidth);
    // update() has several overloads, and qOverload<> picks the one without arguments.
    connect(&state, &MainViewState::workspaceChanged, m_dropOutline, qOverload<>(&QWidget::update));
    // The signals report only later changes, so the state present at construction has to be read
    // once by hand.
    refresh();
    applyPreviewWidth();
}

int BrowserView::shownImportCount() const
{
    // A burst counts as at least one import: none running within a burst gives 1, three running
    // give 3 with or without it. This keeps the indicator from flickering between two imports.
    return std::max(m_store.imports().importCountInProgress(), m_store.isShowingBurst() ? 1 : 0);
}

BrowserHeading BrowserView::heading()
{
    BrowserHeading::Inputs inputs;
    inputs.searchText = m_store.search().searchText();
    inputs.listedCount = m_store.search().filteredCount();
    inputs.libraryCount = m_store.items().size();
    inputs.groups = m_store.groups();
    inputs.groupFilter = m_state.groupFilter();
    inputs.showingAllVesks = m_state.showingAllVesks();
    // Also remembers the count for the activity handler in the constructor, so calling heading()
    // without showing its result would make that handler miss a change.
    inputs.importCountInProgress = m_shownImportCount = shownImportCount();
    inputs.fieldReportCount = m_store.fieldReportIntake().reports().size();
    inputs.libraryOpen = m_store.isLibraryOpen();
    inputs.trouble = m_store.libraryTrouble();
    return BrowserHeading::make(inputs);
}

void BrowserView::refresh()
{
    // The local variable takes the method's name, so the call needs the explicit this.
    const BrowserHeading heading = this->heading();
    m_header->show(heading);

    const qsizetype selected = m_store.selectedIDs().size();
    // One selected memory is the ordinary case and gets no bar; the bar serves actions on several.
    m_selectionBar->setVisible(selected >= 2);
    m_selectionBar->setCount(selected);

    m_bannerText->setText(heading.recentBannerText);
    m_bannerButton->setText(heading.recentBannerButton);
    m_bannerButton->updateGeometry();
    m_banner->setVisible(heading.showsRecentBanner);
    m_noResults->setVisible(heading.showsNoResults);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    NolvarisTheme::setTextColour(m_bannerText, theme.secondary);
    // Called after the texts and visibility of both footers are set, so the grid learns of their
    // final state in one go.
    m_grid->footersChanged();
    refreshPreview();
    // The children repaint what they change; the view itself paints the search backdrop, so it repaints (and
    // with it the whole grid under it) only when that comes or goes.
    const bool backdrop = !m_store.search().searchText().isEmpty();
    if (backdrop != m_paintsBackdrop) {
        // The pulse handler reads this flag too, so it has to follow each change between empty and
        // filled search text.
        m_paintsBackdrop = backdrop;
        update();
    }
}

void BrowserView::refreshPreview()
{
    m_preview->refresh();
    // The large preview is refreshed only while it is open; opening it comes through here as well,
    // so it does not appear with old content.
    if (m_state.isPreviewExpanded) {
        m_expanded->refresh();
        m_expanded->setGeometry(rect());
        m_expanded->show();
        // Raised over grid, divider and side preview. The outline is raised after it below, so a
        // drag over the expanded preview still shows its target.
        m_expanded->raise();
    } else {
        m_expanded->hide();
    }
    m_dropOutline->raise();
}

void BrowserView::toggleExpandedPreview()
{
    // Nothing is shown or hidden here: the state announces the change and followPreviewExpansion()
    // acts on it, which also covers changes made elsewhere.
    m_state.setPreviewExpanded(!m_state.isPreviewExpanded);
}

void BrowserView::followPreviewExpansion()
{
    // The side preview adopts the new state first; refreshPreview() then shows or hides the large
    // one.
    m_preview->applyExpandedState();
    refreshPreview();
}

void BrowserView::applyPreviewWidth()
{
    // The state keeps a fractional width and widgets need whole pixels, so 412.6 becomes 413. The
    // column beside it absorbs the difference through its stretch.
    m_preview->setFixedWidth(int(std::round(m_state.effectivePreviewPaneWidth())));
}

void BrowserView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The state is told how much room the browser has. A previewPaneChanged that follows changes
    // only the width of the preview inside this view.
    m_state.setBrowserAvailableWidth(width());
    // Neither overlay is in the layout, so both must be fitted to the new size by hand.
    m_expanded->setGeometry(rect());
    m_dropOutline->setGeometry(rect());
    m_dropOutline->raise();
}

void BrowserView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // The hairline under the top area.
    if (auto *hairline = findChild<QWidget *>(QStringLiteral("BrowserHairline"))) {
        // The hairline widget paints nothing and only marks a place in the layout. It sits inside
        // the column, so its corner has to be mapped to this view's coordinates.
        const QRect line(hairline->mapTo(this, QPoint(0, 0)), hairline->size());
        painter.fillRect(line, NolvarisTheme::withOpacity(theme.primary, 0.13));
    }
    // The hairline above is drawn in any case; what follows belongs to the search alone.
    if (m_store.search().searchText().isEmpty())
        return;
    // The reference points into the view's own cache and is used at once, before another call can
    // rebuild the image.
    const QImage &backdrop = searchBackdrop();
    // In bands, so that copying a large area stays on this thread.
    BrowserPainting::paintInBands(painter, event->rect(), devicePixelRatioF(), [&] {
        painter.drawImage(QPointF(0, 0), backdrop);
    }, 64);
}

const QImage &BrowserView::searchBackdrop()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const bool pulse = m_state.surfacePulse;
    const qreal ratio = devicePixelRatioF();
    // Holds everything the picture depends on: size, pixel ratio, pulse and the two theme colours.
    // A new ingredient in the drawing below must be added here, or an outdated image stays on
    // screen.
    const size_t key =
        qHashMulti(size_t(0), width(), height(), ratio, pulse, theme.primary.rgba(), theme.accent.rgba());
    // One image is kept for each pulse state, so a pulse that comes and goes switches between two
    // finished pictures instead of painting them anew.
    QImage &kept = m_searchBackdrops[pulse ? 1 : 0];
    size_t &keptKey = m_searchBackdropKeys[pulse ? 1 : 0];
    // The null test covers the first call, when there is a key to compare but no image yet.
    if (key == keptKey && !kept.isNull())
        return kept;
    kept = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before painting, so the painter works in logical coordinates: a view of 900 by 600 at
    // ratio 1.5 has an image of 1350 by 900 pixels but is still painted as 900 by 600.
    kept.setDevicePixelRatio(ratio);
    // A new image has undefined contents, and the faint gradients below would blend with them.
    kept.fill(Qt::transparent);
    keptKey = key;
    // A view without area gives a null image, which cannot be painted on. It is returned as it is,
    // and the null test above tries again on the next call.
    if (kept.isNull())
        return kept;
    QPainter painter(&kept);
    const QRectF area = rect();
    // A barely visible diagonal wash, strongest in the middle with the accent at 0.028.
    QLinearGradient wash(area.topLeft(), area.bottomRight());
    wash.setColorAt(0, NolvarisTheme::withOpacity(theme.primary, 0.01));
    wash.setColorAt(0.5, NolvarisTheme::withOpacity(theme.accent, 0.028));
    wash.setColorAt(1, NolvarisTheme::withOpacity(theme.primary, 0.008));
    painter.fillRect(area, wash);
    QRadialGradient glow(area.topLeft(), 520);
    // The glow has its full strength up to 20 points from the top left corner and fades to nothing
    // at 520. The pulse doubles it from 0.035 to 0.07.
    glow.setColorAt(20.0 / 520.0, NolvarisTheme::withOpacity(theme.accent, pulse ? 0.07 : 0.035));
    glow.setColorAt(1, Qt::transparent);
    painter.fillRect(area, glow);
    return kept;
}
