/*
 * Works out capture dates and small previews of image files and keeps them in memory by path. A
 * date that could not be found is kept as a miss, so later lookups skip the file, while a failed
 * preview leaves nothing behind and is tried again on the next request. Dates and previews have a
 * lock and a thread pool each, and the slow file work runs with neither lock held.
 */
#include "timelines/VeskTimelineMediaCache.h"

#include "cards/VeskCardDates.h"
#include "platform/Async.h"
#include "platform/ImageDecoding.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

// An empty function falls back to the file's own birth time; passing one replaces that source.
VeskTimelineMediaCache::VeskTimelineMediaCache(BirthTime birthTime, qsizetype previewBudget)
    : m_birthTime(birthTime ? std::move(birthTime) : BirthTime(&VeskItem::fileBirthTime)), m_previews(previewBudget)
{
    Async::shape(m_queue, Pool::TimelinePreparation);
    // Reading dates is mostly waiting on files: a long timeline opens faster with more readers at once.
    Async::shape(m_datePool, Pool::TimelineDates);
}

VeskTimelineMediaCache::~VeskTimelineMediaCache()
{
    // Tasks on both pools use the maps and locks of this object, so they are drained while those
    // members still exist.
    m_datePool.waitForDone();
    m_queue.waitForDone();
}

VeskTimelineMediaCache &VeskTimelineMediaCache::shared()
{
    // Never released: work on its threads may still run while the process ends.
    static VeskTimelineMediaCache *instance = new VeskTimelineMediaCache();
    return *instance;
}

std::optional<QDateTime> VeskTimelineMediaCache::captureDate(const VeskItem &item)
{
    if (!item.filePath)
        return std::nullopt;
    const QString &path = *item.filePath;
    {
        QMutexLocker locker(&m_lock);
        const auto found = m_dates.constFind(path);
        // The entry is itself an optional, so a remembered miss is returned here as none.
        if (found != m_dates.constEnd())
            return *found;
    }
    // Read without the lock, so a slow file does not hold up other lookups. Two threads may
    // therefore work out the same path at once; the later insert simply replaces the earlier.
    const std::optional<QDateTime> date = computeCaptureDate(path, item.createdAt, item.searchableText);
    QMutexLocker locker(&m_lock);
    m_dates.insert(path, date);
    return date;
}

void VeskTimelineMediaCache::prefetchCaptureDates(const QVector<VeskItem> &items)
{
    QVector<VeskItem> missing;
    QSet<QString> seen;
    {
        QMutexLocker locker(&m_lock);
        // Items sharing a path are taken once, so parallel readers do not repeat the same file.
        for (const VeskItem &item : items)
            if (item.filePath && !m_dates.contains(*item.filePath) && !seen.contains(*item.filePath)) {
                seen.insert(*item.filePath);
                missing.append(item);
            }
    }
    if (missing.size() < 2) {
        for (const VeskItem &item : missing)
            captureDate(item);
        return;
    }
    // Returns once all the dates are kept. The workers lock m_lock in captureDate, so it must be
    // free by now; holding it here would deadlock.
    QtConcurrent::blockingMap(&m_datePool, missing, [this](const VeskItem &item) { captureDate(item); });
}

std::optional<QDateTime> VeskTimelineMediaCache::computeCaptureDate(const QString &filePath,
                                                                    const QDateTime &createdAt,
                                                                    const QString &searchableText) const
{
    // The sources are tried in order and the first hit wins: EXIF, then a stamp in the text or
    // file name, then the birth time.
    if (const std::optional<QDateTime> exif = VeskCardDates::exifCaptureDate(filePath))
        return exif;
    const QString named = searchableText + QLatin1Char(' ') + QFileInfo(filePath).fileName();
    if (const std::optional<QDateTime> stamp = VeskCardDates::nameCaptureDate(named))
        return stamp;
    const std::optional<QDateTime> birth = m_birthTime(filePath);
    // The birth time counts only when it lies further before createdAt than the margin. With a
    // margin of 60 seconds and a createdAt of 12:00:00, 11:58:00 would be taken and 11:59:30
    // dropped.
    if (birth && *birth < createdAt.addSecs(-VeskCardDates::importMarginSeconds))
        return birth;
    return std::nullopt;
}

bool VeskTimelineMediaCache::hasCaptureDateEntry(const QString &filePath) const
{
    QMutexLocker locker(&m_lock);
    return m_dates.contains(filePath);
}

void VeskTimelineMediaCache::preview(const QString &path, std::function<void()> completion)
{
    if (cachedPreview(path))
        return;
    // Requests are not merged: each runs and answers on its own.
    m_queue.start([this, path, completion = std::move(completion)]() mutable {
        preparePreview(path, std::move(completion));
    });
}

void VeskTimelineMediaCache::preparePreview(const QString &path, std::function<void()> completion)
{
    const std::optional<QImage> image = makePreview(path);
    if (!image)
        return;
    {
        // Kept before the completion is posted, so the callback can fetch the preview through
        // cachedPreview.
        QMutexLocker locker(&m_previewLock);
        m_previews.insert(path, *image);
    }
    // Queued, so the completion runs from the relay's event loop and not on this worker. An empty
    // completion just fills the cache.
    if (completion)
        QMetaObject::invokeMethod(Async::resultRelay(), std::move(completion), Qt::QueuedConnection);
}

std::optional<QImage> VeskTimelineMediaCache::cachedPreview(const QString &path) const
{
    QMutexLocker locker(&m_previewLock);
    return m_previews.image(path);
}

std::optional<QImage> VeskTimelineMediaCache::makePreview(const QString &path)
{
    const std::optional<ImageDecoding::Decoded> decoded =
        ImageDecoding::decode(path, ImageDecoding::fittingInto(QSize(previewMaxPixels, previewMaxPixels)));
    if (!decoded || decoded->image.isNull())
        return std::nullopt;
    return decoded->image;
}

void VeskTimelineMediaCache::waitForPreviews()
{
    // Covers the preview pool only. Completions already posted may still be waiting in the event
    // loop when this returns.
    m_queue.waitForDone();
}
