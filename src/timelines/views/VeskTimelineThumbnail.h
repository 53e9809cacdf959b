#pragma once
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;
class QTimer;
class VeskTimelineMediaCache;

// A timeline cell's picture: a placeholder with a small progress indicator until the media cache
// has the preview, then the preview fitted into at most 390 × 260, centred, with rounded corners.
class VeskTimelineThumbnail : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 390;
    static constexpr int maxHeight = 260;
    static constexpr qreal cornerRadius = 10;

    explicit VeskTimelineThumbnail(std::optional<QString> path = std::nullopt, QWidget *parent = nullptr,
                                   VeskTimelineMediaCache *cache = nullptr);

    const std::optional<QString> &path() const { return m_path; }
    void setPath(std::optional<QString> path);
    const std::optional<QImage> &preview() const { return m_preview; }
    bool showsPlaceholder() const { return !m_preview.has_value(); }

    QSize sizeHint() const override;

    // Draws a preview fitted into `box` (at most 390 × 260, centred), or the placeholder with its
    // indicator at `spinnerStep` (0 to 11) when there is none. Lists that draw their own cells use it too.
    static void paint(QPainter &painter, const QRectF &box, const std::optional<QImage> &preview, int spinnerStep,
                      const QColor &primary);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void load();
    void updateSpinner();

    VeskTimelineMediaCache *m_cache;
    std::optional<QString> m_path;
    std::optional<QImage> m_preview;
    // Rises at every load, so an answer for an earlier path is dropped.
    quint64 m_request = 0;
    QTimer *m_spinner;
    int m_spinnerStep = 0;
};
