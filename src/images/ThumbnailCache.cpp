/*
 * Makes item thumbnails and keeps them in memory and as PNG files, one per item id. Single
 * requests, removals and pre-warming all go through one serial executor, where the memory cache
 * and the removed ids are used. Pre-warming a list is a chain of jobs: each renders one item and
 * then queues the next, so the list never fills the queue. Its future finishes when no item is
 * left.
 */
#include "images/ThumbnailCache.h"

#include "platform/Async.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

// The state of one pre-warming run, held by shared_ptr so that it lives from job to job. Only one
// step of the chain uses it at a time, so it has no lock.
struct ThumbnailPrewarm
{
    QVector<VeskItem> items;
    int next = 0;
    QPromise<void> promise;
};

ThumbnailCache::ThumbnailCache(const QString &libraryFolder, qsizetype memoryBudgetBytes)
    : m_libraryFolder(libraryFolder), m_memoryBudget(memoryBudgetBytes), m_memoryCache(memoryBudgetBytes),
      m_executor(std::make_unique<Async::SerialExecutor>(Pool::ThumbnailCache))
{
}

ThumbnailCache::~ThumbnailCache() = default;

ThumbnailCache &ThumbnailCache::shared()
{
    // Never destroyed: a pre-warm still running must not hold up the exit.
    static auto *cache = new ThumbnailCache();
    return *cache;
}

QString ThumbnailCache::directoryPath() const
{
    // An empty m_libraryFolder means the application's own library folder, asked for on each call
    // rather than fixed at construction.
    const QString library = m_libraryFolder.isEmpty() ? Paths::libraryFolder() : m_libraryFolder;
    return QDir(library).filePath(QStringLiteral("Thumbnails"));
}

QUrl ThumbnailCache::directoryURL() const
{
    return QUrl::fromLocalFile(directoryPath() + QLatin1Char('/'));
}

QString ThumbnailCache::fileName(const QUuid &id)
{
    // Always from the parsed id, so the name can never leave the folder.
    return uuidText(id) + QStringLiteral(".png");
}

std::optional<QImage> ThumbnailCache::scaledImage(const QImage &image, double maxDimension)
{
    return images::aspectFitImage(image, maxDimension, images::Interpolation::platformDefault);
}

std::optional<QByteArray> ThumbnailCache::pngData(const QImage &image)
{
    return images::pngBytes(image);
}

const QStringList &ThumbnailCache::imageExtensions()
{
    static const QStringList extensions{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("gif"),
                                        QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),
                                        QStringLiteral("webp")};
    return extensions;
}

// An item of another kind still counts when its file has an image extension; the suffix is
// lowercased first, so "Photo.JPG" matches "jpg".
bool ThumbnailCache::isPrewarmed(const VeskItem &item)
{
    if (item.kind == VeskKind::image)
        return true;
    return item.filePath
        && imageExtensions().contains(QFileInfo(*item.filePath).suffix().toLower());
}

std::optional<QImage> ThumbnailCache::render(const VeskItem &item, double maxDimension)
{
    // The slot is named by id alone, without a size: maxDimension takes effect only when neither
    // memory nor disk already holds a picture for the item.
    const images::CacheSlot slot{uuidText(item.id), directoryPath(), fileName(item.id)};
    return images::cachedPicture(m_memoryCache, m_removed, slot, item.id, item.filePath,
                                 {maxDimension, images::Interpolation::platformDefault,
                                  QStringLiteral("Vesk thumbnail cache write error: ")});
}

QFuture<std::optional<QImage>> ThumbnailCache::thumbnail(const VeskItem &item, double maxDimension)
{
    return m_executor->submit([this, item, maxDimension] { return render(item, maxDimension); });
}

// Skips items that need no pre-warming, then queues one render. For an image, a note without a
// file and a .jpg file, it queues the first, skips the second, queues the third and then finishes
// the promise. An empty list finishes at once, on the caller's thread.
void ThumbnailCache::prewarmFrom(std::shared_ptr<ThumbnailPrewarm> run)
{
    // One memory per turn: requests queued meanwhile run before the next one.
    while (run->next < run->items.size() && !isPrewarmed(run->items.at(run->next)))
        ++run->next;
    if (run->next >= run->items.size()) {
        run->promise.finish();
        return;
    }
    // next moves on before the job is queued, because the job may start at once and reads it
    // through prewarmFrom.
    const VeskItem item = run->items.at(run->next++);
    m_executor->submit([this, run, item] {
        // The picture itself is dropped; the call is made for what it leaves in the cache. An item
        // that gives none does not stop the run.
        render(item, cardSide);
        prewarmFrom(run);
    });
}

QFuture<void> ThumbnailCache::thumbnail(const QVector<VeskItem> &items)
{
    auto run = std::make_shared<ThumbnailPrewarm>();
    run->items = items;
    run->promise.start();
    QFuture<void> future = run->promise.future();
    prewarmFrom(run);
    return future;
}

QFuture<void> ThumbnailCache::removeThumbnail(const VeskItem &item)
{
    const QUuid id = item.id;
    // Queued like the renders, so it never deletes a file while one of them is writing it, and
    // renders that run afterwards find the id marked and store nothing.
    return m_executor->submit([this, id] {
        m_removed.add(id);
        m_memoryCache.remove(uuidText(id));
        const QString path = QDir(directoryPath()).filePath(fileName(id));
        if (QFileInfo::exists(path))
            QFile::remove(path);
    });
}

void ThumbnailCache::waitForIdle()
{
    m_executor->waitForDone();
}

qsizetype ThumbnailCache::memoryBytes()
{
    // The total is read on the executor's thread, where the cache is changed, so the caller blocks
    // until that job has had its turn.
    return m_executor->submit([this] { return m_memoryCache.totalBytes(); }).result();
}
