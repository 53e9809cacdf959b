#pragma once
#include <QAbstractScrollArea>
#include <QMargins>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QFont;
class QTimer;
class VeskTimelineMediaCache;

namespace timelines {
class TimelinePreviewRequests;

// The lines of `text` wrapped at `width`, at most `limit` of them (no limit at 0); the last one
// shown ends in an ellipsis when the text goes on.
QStringList wrappedTextLines(const QString &text, const QFont &font, double width, int limit);

// A vertical grid of painted cells in adaptive columns: as many as fit at the narrowest width,
// widened up to the widest, the block centred. Only the cells in view are painted, so a grid of
// thousands costs what its visible rows cost.
class TimelinePhotoGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    struct Metrics
    {
        int minimumWidth = 200;
        int maximumWidth = 280;
        int columnSpacing = 16;
        int rowSpacing = 16;
        QMargins padding{20, 20, 20, 20};
        int cellHeight = 200;
    };
    struct CellState
    {
        bool hovered = false;
        bool pressed = false;
        // Where the pointer is inside the cell, when it is.
        std::optional<QPointF> pointer;
    };
    using CellPainter = std::function<void(QPainter &painter, int index, const QRectF &cell, const CellState &state)>;

    TimelinePhotoGrid(Metrics metrics, VeskTimelineMediaCache &cache, CellPainter painter, QWidget *parent = nullptr);
    ~TimelinePhotoGrid() override;

    void setCount(int count);
    int count() const { return m_count; }
    int columns() const;
    double cellWidth() const;
    // In viewport coordinates, scrolled.
    QRectF cellRect(int index) const;
    std::optional<int> indexAt(const QPoint &position) const;
    // A cell's thumbnail: the file's preview fitted into `frame`, or the turning placeholder until it comes.
    void paintThumbnail(QPainter &painter, const std::optional<QString> &path, const QRectF &frame, const QColor &primary);

Q_SIGNALS:
    // A click released over the cell it began on; `position` is inside the cell.
    void cellClicked(int index, const QPointF &position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void updateScrollRange();
    double contentHeight() const;

    Metrics m_metrics;
    CellPainter m_painter;
    int m_count = 0;
    std::optional<int> m_hovered;
    std::optional<int> m_pressed;
    std::optional<QPointF> m_pointer;
    std::unique_ptr<TimelinePreviewRequests> m_previews;
    QTimer *m_spinner;
    int m_spinnerStep = 0;
    bool m_placeholderPainted = false;
};

} // namespace timelines
