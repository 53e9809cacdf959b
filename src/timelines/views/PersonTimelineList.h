#pragma once
#include "timelines/VeskTimelinePhoto.h"
#include "timelines/views/TimelinePreviewRequests.h"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QHash>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QPixmap>
#include <memory>
#include <optional>

class NolvarisButton;
class QMenu;
class QTimer;
class VeskPersonTimelineView;
class VeskTimelineMediaCache;

namespace timelines {

// The shown occurrences of a person timeline, one row each.
class PersonTimelineRows : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Keeps the rows when only their content changed, so the list does not jump.
    void setPhotos(const QVector<VeskTimelinePhoto> &photos);
    const QVector<VeskTimelinePhoto> &photos() const { return m_photos; }
    const VeskTimelinePhoto &photo(int row) const { return m_photos.at(row); }
    int rowOf(const QUuid &occurrence) const;

private:
    QVector<VeskTimelinePhoto> m_photos;
};

// Where the parts of a row sit, for painting and for clicks.
struct PersonTimelineRowLayout
{
    QRectF insertionLine; // empty when none shows
    QRectF row;
    QRectF dateColumn;
    QRectF thumbnail;
    QRectF textColumn;
    QRectF title;
    QRectF note; // empty without a note
    QRectF actionLine;
    QRectF removeButton;
};

// The list of a person timeline: a view whose delegate paints every row, asking the media cache
// for the thumbnails of the rows it paints. Rows are dragged to move them; an entry or the list
// itself takes the drop.
class PersonTimelineList : public QListView
{
    Q_OBJECT
public:
    static constexpr int padding = 20;
    static constexpr double insertionLineHeight = 36 + 10;

    PersonTimelineList(VeskPersonTimelineView &window, VeskTimelineMediaCache &cache, QWidget *parent = nullptr);

    PersonTimelineRows &rows() const { return *m_rows; }
    VeskTimelineMediaCache &mediaCache() const { return m_cache; }
    bool showsInsertionLine(const QUuid &occurrence) const;
    void setPhotos(const QVector<VeskTimelinePhoto> &photos);
    // Lays the rows out again after the insertion line came or went.
    void relayout();

    PersonTimelineRowLayout rowLayout(const QModelIndex &index) const;
    PersonTimelineRowLayout rowLayout(const VeskTimelinePhoto &photo, const QRectF &entry) const;
    // The height of a row without the insertion line, for the width the rows get.
    double rowHeight(const VeskTimelinePhoto &photo) const;
    int rowWidth() const;
    // The lines a title or a note is wrapped into at `width`.
    QStringList wrappedLines(const QString &text, bool note, double width) const;
    // The part of an item that is its entry: the padding at the ends and beside it belongs to the list.
    QRect entryRect(const QModelIndex &index) const;
    QRect entryRect(const QModelIndex &index, const QRect &item) const;
    // The occurrence whose entry is under `position` in the viewport; none in the gaps and the padding.
    std::optional<QUuid> entryAt(const QPoint &position) const;
    // The context menu of a row.
    QMenu *makeRowMenu(const VeskTimelinePhoto &photo, QWidget *parent);

    // The row's "Remove" button as drawn, pressed or not, in the list's colours.
    QPixmap removeButtonPixmap(bool pressed) const;
    bool removePressed(int row) const { return m_pressOnRemove && m_pressedRow == row; }
    int spinnerStep() const { return m_spinnerStep; }
    // Asks once per path for a preview that is not kept yet; a row that gets one is painted again.
    std::optional<QImage> previewFor(const VeskTimelinePhoto &photo);
    // Whether a thumbnail painted last still waits for its preview.
    bool showsPlaceholders() const { return !m_placeholders.isEmpty(); }
    // The spinner then turns in the thumbnails that were painted without a preview, and only there.
    void notePlaceholderPainted(const QRectF &thumbnail) { m_placeholders.append(thumbnail.toAlignedRect()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void startRowDrag(const VeskTimelinePhoto &photo);
    void hoverEntry(const std::optional<QUuid> &entry);
    // Repaints the thumbnails of the rows in view that show the file.
    void updateThumbnailsOf(const QString &path);

    VeskPersonTimelineView &m_window;
    VeskTimelineMediaCache &m_cache;
    PersonTimelineRows *m_rows;
    std::unique_ptr<NolvarisButton> m_removeLook;
    mutable QHash<QString, QPixmap> m_removePixmaps;
    QTimer *m_spinner;
    TimelinePreviewRequests m_previews;
    int m_spinnerStep = 0;
    QVector<QRect> m_placeholders;
    QPoint m_placeholdersOffset;
    struct KeptHeight
    {
        int width;
        size_t texts;
        double height;
    };
    mutable QHash<QUuid, KeptHeight> m_heights;
    mutable QHash<QString, QStringList> m_wrapped;
    // What every row's height is made of but its title, measured once for the list.
    struct RowMetrics
    {
        QFontMetricsF title;
        double standardTextHeight;
        double noteHeight;
    };
    const RowMetrics &rowMetrics() const;
    mutable std::optional<RowMetrics> m_rowMetrics;
    bool m_dragging = false;
    std::optional<QUuid> m_hoveredEntry;
    std::optional<int> m_pressedRow;
    QPoint m_pressPosition;
    bool m_pressOnRemove = false;
};

class PersonTimelineRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PersonTimelineRowDelegate(PersonTimelineList &list);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    PersonTimelineList &m_list;
};

} // namespace timelines
