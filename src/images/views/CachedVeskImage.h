#pragma once
#include "images/views/ImageLoadSlot.h"
#include "values/VeskItem.h"

#include <QFuture>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

// The thumbnail face of a memory card: the card thumbnail filling and cropped to the frame it is
// given, or the "photo" symbol on a light fill until one arrives.
class CachedVeskImage : public QWidget
{
    Q_OBJECT
public:
    using Loader = std::function<QFuture<std::optional<QImage>>(const VeskItem &item)>;

    // Without a loader the shared thumbnail cache answers, at the card size.
    explicit CachedVeskImage(const VeskItem &item, QWidget *parent = nullptr, Loader load = {});

    // A memory of another id loads again; the previous picture stays until the answer arrives.
    void setItem(const VeskItem &item);
    const VeskItem &item() const { return m_item; }
    const std::optional<QImage> &image() const { return m_image; }

    // The part of the picture that fills `frame`, cut equally at its two longer ends.
    static QRectF filledSourceRect(const QSizeF &picture, const QSizeF &frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void load();

    VeskItem m_item;
    Loader m_load;
    std::optional<QImage> m_image;
    std::optional<QUuid> m_loadedID;
    images::ImageLoadSlot m_slot;
};
