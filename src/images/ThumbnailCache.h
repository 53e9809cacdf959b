#pragma once
#include "images/CachedImageFiles.h"
#include "values/VeskItem.h"

#include <QFuture>
#include <QImage>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVector>
#include <memory>
#include <optional>

namespace Async {
class SerialExecutor;
}

// The shared cache of card thumbnails: in memory and as Thumbnails/<id>.png in the library folder,
// rendered once per memory. Its calls may come from any thread; the work runs on its own thread,
// one request at a time.
class ThumbnailCache
{
public:
    // The largest side of a card thumbnail.
    static constexpr double cardSide = 520;
    // What the thumbnails kept in memory may take: about 160 thumbnails of 520 × 390.
    static constexpr qsizetype defaultMemoryBudget = qsizetype(128) * 1024 * 1024;

    // An empty library folder means the application's own, looked up at each use.
    explicit ThumbnailCache(const QString &libraryFolder = {}, qsizetype memoryBudgetBytes = defaultMemoryBudget);
    virtual ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache &) = delete;
    ThumbnailCache &operator=(const ThumbnailCache &) = delete;

    static ThumbnailCache &shared();

    // The thumbnail folder; it is not created.
    QUrl directoryURL() const;
    // "<ID>.png" for the memory id.
    static QString fileName(const QUuid &id);

    // The memory's thumbnail, kept from the first request that made it whatever size a later one asks
    // for; none when its file gives no picture.
    virtual QFuture<std::optional<QImage>> thumbnail(const VeskItem &item, double maxDimension);
    // Pre-warm: makes or loads the thumbnails of the picture memories of the list, one after another,
    // letting other requests take their turns in between.
    virtual QFuture<void> thumbnail(const QVector<VeskItem> &items);
    // Forgets the memory's thumbnail and deletes its file.
    virtual QFuture<void> removeThumbnail(const VeskItem &item);

    static std::optional<QImage> scaledImage(const QImage &image, double maxDimension);
    static std::optional<QByteArray> pngData(const QImage &image);

    // The lower-case extensions of picture files, in the order the library lists them.
    static const QStringList &imageExtensions();
    // Whether the pre-warm makes a thumbnail for the memory: an image, or a file with an image extension.
    static bool isPrewarmed(const VeskItem &item);
    // Blocks until every request made so far has been answered.
    void waitForIdle();
    // The bytes the thumbnails kept in memory take, and their budget (answered on the cache's thread).
    qsizetype memoryBytes();
    qsizetype memoryBudget() const { return m_memoryBudget; }

private:
    QString directoryPath() const;
    std::optional<QImage> render(const VeskItem &item, double maxDimension);
    void prewarmFrom(std::shared_ptr<struct ThumbnailPrewarm> run);

    QString m_libraryFolder;
    qsizetype m_memoryBudget;
    // Touched only on the executor's thread.
    images::ImageMemoryCache m_memoryCache;
    images::RemovedIds m_removed;
    std::unique_ptr<Async::SerialExecutor> m_executor;
};
