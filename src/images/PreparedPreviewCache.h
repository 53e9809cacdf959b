#pragma once
#include "images/CachedImageFiles.h"
#include "values/VeskItem.h"

#include <QFuture>
#include <QImage>
#include <QUrl>
#include <memory>
#include <optional>

class ThumbnailCache;
namespace Async {
class SerialExecutor;
}

// The large picture of an image memory for the preview pane: the stored image scaled to at most
// 1800 on its longer side, in memory and as PreparedPreviews/v3-<id>.png in the library folder.
// When none can be made, the memory's thumbnail at 1400 answers instead and nothing is kept.
class PreparedPreviewCache
{
public:
    static constexpr int cacheVersion = 3;
    static constexpr double longestSide = 1800;
    static constexpr double fallbackSide = 1400;
    // What the previews kept in memory may take: about seven previews of 1800 × 1200.
    static constexpr qsizetype defaultMemoryBudget = qsizetype(64) * 1024 * 1024;

    // An empty Application Support folder means the application's own, looked up at each use.
    explicit PreparedPreviewCache(ThumbnailCache &thumbnails, const QString &applicationSupport = {},
                                  qsizetype memoryBudgetBytes = defaultMemoryBudget);
    virtual ~PreparedPreviewCache();
    PreparedPreviewCache(const PreparedPreviewCache &) = delete;
    PreparedPreviewCache &operator=(const PreparedPreviewCache &) = delete;

    static PreparedPreviewCache &shared();

    // <Application Support>/<appFolder>/PreparedPreviews; it is not created.
    QUrl cacheDirectory(const QString &appFolder) const;
    // "3-<ID>" and "v3-<ID>.png" for the memory id.
    static QString memoryKey(const QUuid &id);
    static QString fileName(const QUuid &id);

    virtual QFuture<std::optional<QImage>> image(const VeskItem &item);
    // Forgets the memory's preview and deletes its files of every cache version.
    virtual QFuture<void> removePreparedPreview(const VeskItem &item);

    static std::optional<QImage> scaledImage(const QImage &image, double maxDimension);
    static std::optional<QByteArray> pngData(const QImage &image);

    // Blocks until every request made so far has been answered (not the thumbnail fallbacks).
    void waitForIdle();

private:
    QString directoryPath() const;
    // The prepared picture, or none when the fallback must answer.
    std::optional<QImage> prepare(const VeskItem &item);

    ThumbnailCache &m_thumbnails;
    QString m_applicationSupport;
    // Touched only on the executor's thread.
    images::ImageMemoryCache m_memoryCache;
    images::RemovedIds m_removed;
    std::unique_ptr<Async::SerialExecutor> m_executor;
};
