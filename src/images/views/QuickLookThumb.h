#pragma once
#include "images/views/ImageLoadSlot.h"

#include <QFuture>
#include <QImage>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>

// A small picture of a file memory's stored file in the preview pane: the file thumbnail (or its
// type's icon) fitted 12 points inside the view, the "doc" symbol until the first answer.
class QuickLookThumb : public QWidget
{
    Q_OBJECT
public:
    using Loader = std::function<QFuture<QImage>(const QString &path, const QSizeF &size)>;
    // The box the thumbnail is asked for.
    static constexpr QSizeF requestSize{220, 88};
    static constexpr double inset = 12;

    // Without a loader the shared file thumbnail loader answers.
    explicit QuickLookThumb(const QString &path, QWidget *parent = nullptr, Loader load = {});

    void setPath(const QString &path);
    const QString &path() const { return m_path; }
    const std::optional<QImage> &image() const { return m_image; }
    // Where the picture sits in the view.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void load();

    QString m_path;
    Loader m_load;
    std::optional<QImage> m_image;
    std::optional<QString> m_loadedPath;
    images::ImageLoadSlot m_slot;
};
