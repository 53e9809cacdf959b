#pragma once
#include "store/VeskItem.h"

#include <QFuture>
#include <QImage>
#include <QUuid>
#include <QVector>
#include <optional>

// The shared cache of card thumbnails (memory and Thumbnails/<id>.png in the library folder). Its
// calls may come from any thread.
class ThumbnailCache
{
public:
    virtual ~ThumbnailCache() = default;

    static ThumbnailCache &shared();

    // The memory's card thumbnail scaled to fit maxDimension, or none when it cannot be made.
    virtual QFuture<std::optional<QImage>> thumbnail(const VeskItem &item, int maxDimension);
    // Makes or loads the thumbnails of the picture memories of the list, one after another.
    virtual void prewarm(const QVector<VeskItem> &items);
    // Forgets the memory's thumbnail and deletes its file.
    virtual void removeThumbnail(const QUuid &id);
};
