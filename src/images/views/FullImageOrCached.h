#pragma once
#include "images/views/ImageLoadSlot.h"
#include "values/VeskItem.h"

#include <QFuture>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;
class StableAppKitImageView;

// The large picture of an image memory in the preview pane: its prepared preview fitted inside the
// pane, with a progress placeholder and "Preparing preview…" until the preview is ready.
class FullImageOrCached : public QWidget
{
    Q_OBJECT
public:
    using Loader = std::function<QFuture<std::optional<QImage>>(const VeskItem &item)>;

    // Without a loader the shared prepared-preview cache answers.
    explicit FullImageOrCached(const VeskItem &item, QWidget *parent = nullptr, Loader load = {});

    void setItem(const VeskItem &item);
    const VeskItem &item() const { return m_item; }
    const std::optional<QImage> &image() const { return m_image; }
    bool isShowingPlaceholder() const;
    StableAppKitImageView *imageView() const { return m_imageView; }

Q_SIGNALS:
    // The prepared preview came back, or none could be made.
    void answered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void load();
    void showAnswer(const std::optional<QImage> &image);
    void applyColours();

    VeskItem m_item;
    Loader m_load;
    std::optional<QImage> m_image;
    std::optional<QUuid> m_loadedID;
    images::ImageLoadSlot m_slot;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_placeholder = nullptr;
    QLabel *m_caption = nullptr;
    StableAppKitImageView *m_imageView = nullptr;
};
