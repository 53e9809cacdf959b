#pragma once
#include "mainwindow/CardGridModel.h"
#include "mainwindow/CardMotion.h"

#include <QAbstractItemView>
#include <QCache>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <optional>

class MainViewState;
class MainWindowActions;
class QMenu;
class VeskCardDelegate;
class VeskStore;

// The columns of the card grid for a width: as many as fit at 170 points or more, 14 points
// apart, each at most 220 points wide, leading-aligned.
struct CardGridColumns
{
    static constexpr double minimum = 170;
    static constexpr double maximum = 220;
    static constexpr double spacing = 14;
    static constexpr double rowSpacing = 14;
    int count = 1;
    double width = minimum;
    static CardGridColumns forWidth(double width);
};

// The scrolling card grid: a model/view grid whose cells are painted by the card delegate; only
// the cells in view are painted, so a grid of 100,000 memories costs what a screenful costs. The
// cells that follow the grid (the recent banner and the no-results state) are widgets the view
// places after its last row.
class CardGridView : public QAbstractItemView
{
    Q_OBJECT
public:
    static constexpr double paddingLeft = 18;
    static constexpr double paddingRight = 18;
    static constexpr double paddingTop = 11;
    static constexpr double paddingBottom = 18;
    static constexpr double sectionSpacing = 16;

    using ThumbnailLoader = std::function<QFuture<std::optional<QImage>>(const VeskItem &item)>;
    using FieldReportPainter =
        std::function<void(QPainter &painter, const QRectF &frame, const NolvarisReceivedFieldReport &report,
                           bool selected, const QWidget &view)>;

    CardGridView(VeskStore *store, MainViewState &state, QWidget *parent = nullptr);
    ~CardGridView() override;

    CardGridModel *gridModel() const { return m_model; }
    VeskCardDelegate *cardDelegate() const { return m_delegate; }
    void setActions(MainWindowActions *actions) { m_actions = actions; }
    // Where a click reads the keyboard's modifiers; the platform's current state unless replaced.
    void setModifierSource(std::function<Qt::KeyboardModifiers()> source) { m_modifiers = std::move(source); }
    void setThumbnailLoader(ThumbnailLoader loader) { m_loadThumbnail = std::move(loader); }
    // How every grid draws a received field report's cell (a plain card until one is registered).
    static void setFieldReportPainter(FieldReportPainter painter);
    // Widgets shown after the grid while visible, in this order.
    void setFooters(const QVector<QWidget *> &footers);

    // Re-reads the listed reports and the visible memories.
    void reloadCells();
    // A footer was shown or hidden.
    void footersChanged() { updateGeometries(); }

    CardGridColumns columns() const;
    // The layout frame of a cell, in viewport coordinates.
    QRectF cellFrame(int row) const;
    double contentHeight() const;
    // The rows whose cells meet the viewport.
    std::pair<int, int> rowsInView() const;

    // The card of a listed memory, built from the store and the window as they are now.
    VeskCard cardFor(const VeskItem &item) const;
    // The card and look as the next frame paints them.
    VeskCard shownCard(int row) const;
    VeskCardLook shownLook(int row) const;
    const QImage *thumbnailFor(const VeskItem &item) const;
    bool isAnimating() const { return m_animation.isActive(); }

    // The context menu of a memory's card, built from the current selection.
    QMenu *makeCardContextMenu(const VeskItem &item, QWidget *parent);
    // The context menu of a field report's card: "Rename…", "Show Report in File Manager", "Delete…".
    QMenu *makeFieldReportContextMenu(const NolvarisReceivedFieldReport &report, QWidget *parent);

    // What the delegate calls for each cell.
    void paintCell(QPainter &painter, const VeskCardDelegate &delegate, const QRect &frame, int row) const;

    // QAbstractItemView
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

Q_SIGNALS:
    void fieldReportClicked(const QUuid &reportID);
    void cardClicked();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void handleCardClick(const VeskItem &item);
    void setHovered(int row);
    void tick();
    // The arrows of the shown cards whose phone edits are arriving keep turning while there are any.
    void followSyncMarks();
    void turnSyncArrows();
    // Repaints the card of a memory where it was last painted, or everything when it was not.
    void repaintCard(const QUuid &itemID);
    void startAnimation();
    void placeFooters();
    CardMotion &motionFor(int row) const;

    QPointer<VeskStore> m_store;
    MainViewState &m_state;
    MainWindowActions *m_actions = nullptr;
    CardGridModel *m_model = nullptr;
    VeskCardDelegate *m_delegate = nullptr;
    QVector<QWidget *> m_footers;
    ThumbnailLoader m_loadThumbnail;
    std::function<Qt::KeyboardModifiers()> m_modifiers;
    mutable QHash<QUuid, CardMotion> m_motions;
    // Where each card was last painted, so a frame of motion repaints only the cards that move; after a paint of
    // the whole view, exactly the cards in it.
    mutable QHash<QUuid, QRect> m_paintedFrames;
    mutable QCache<QUuid, QImage> m_thumbnails;
    mutable QSet<QUuid> m_pendingThumbnails;
    mutable QSet<QUuid> m_missingThumbnails;
    QTimer m_animation;
    QTimer m_syncTurns;
    QElapsedTimer m_syncClock;
    QElapsedTimer m_clock;
    std::optional<QUuid> m_hoveredID;
    int m_pressedRow = -1;
};
