#pragma once
#include <QImage>
#include <QWidget>
#include <optional>

// Shows an image fitted inside its bounds with the aspect ratio kept, centred on a clear background.
// It gives the layout no size of its own, so the picture never changes the pane's layout, and
// applying the image it already shows touches nothing.
class AspectFitLayerView : public QWidget
{
    Q_OBJECT
public:
    explicit AspectFitLayerView(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {}; }
    QSize minimumSizeHint() const override { return {}; }

    void setImage(const QImage &image);
    const std::optional<QImage> &currentImage() const { return m_currentImage; }
    // The picture drawn: none when the image gave no pixels.
    const QImage &contents() const { return m_contents; }
    // The contents scale: the main screen's pixel ratio, 2 without a screen.
    double contentsScale() const { return m_contentsScale; }
    // How often an image was really applied (an identical one is not).
    int appliedCount() const { return m_appliedCount; }
    // Where the picture sits inside `bounds`.
    static QRectF fittedRect(const QSizeF &picture, const QRectF &bounds);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QImage> m_currentImage;
    QImage m_contents;
    double m_contentsScale = 2.0;
    int m_appliedCount = 0;
};

// The large picture of the preview pane, made from an image: an AspectFitLayerView that the image
// is applied to at each update.
class StableAppKitImageView : public QWidget
{
    Q_OBJECT
public:
    explicit StableAppKitImageView(const QImage &image, QWidget *parent = nullptr);
    void setImage(const QImage &image);
    AspectFitLayerView *layerView() const { return m_view; }

    QSize sizeHint() const override { return {}; }
    QSize minimumSizeHint() const override { return {}; }

private:
    AspectFitLayerView *m_view = nullptr;
};
