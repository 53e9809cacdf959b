#pragma once
#include "images/CachedImageFiles.h"
#include "values/VeskItem.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>

// What every timeline needs of a photo and is slow to get: its capture date and a small upright
// preview. Both are worked out once per stored file path and kept for the life of the process.
class VeskTimelineMediaCache
{
public:
    // The birth time of a file; none when the file system keeps none.
    using BirthTime = std::function<std::optional<QDateTime>(const QString &path)>;

    static constexpr int previewMaxPixels = 900;
    static constexpr qsizetype previewBudgetBytes = qsizetype(256) * 1024 * 1024;

    explicit VeskTimelineMediaCache(BirthTime birthTime = {}, qsizetype previewBudget = previewBudgetBytes);
    ~VeskTimelineMediaCache();
    VeskTimelineMediaCache(const VeskTimelineMediaCache &) = delete;
    VeskTimelineMediaCache &operator=(const VeskTimelineMediaCache &) = delete;

    static VeskTimelineMediaCache &shared();

    // Any thread. A memory without a stored file has none, and nothing is kept for it.
    std::optional<QDateTime> captureDate(const VeskItem &item);
    // Works out the dates of the memories not yet looked up, two files at a time, before a sort asks.
    void prefetchCaptureDates(const QVector<VeskItem> &items);
    std::optional<QDateTime> computeCaptureDate(const QString &filePath, const QDateTime &createdAt,
                                                const QString &searchableText) const;
    // Whether a date or a remembered miss is kept for the path.
    bool hasCaptureDateEntry(const QString &filePath) const;

    // GUI thread. Prepares the preview of the file off the GUI thread and calls `completion` there
    // once it is kept; never when it cannot be made, nor when it was kept already.
    void preview(const QString &path, std::function<void()> completion);
    // The kept preview of a path; any thread.
    std::optional<QImage> cachedPreview(const QString &path) const;
    // The upright picture of the file, at most 900 pixels on its longer side.
    static std::optional<QImage> makePreview(const QString &path);
    // Waits for the previews being prepared (tests and benchmarks).
    void waitForPreviews();

private:
    void preparePreview(const QString &path, std::function<void()> completion);

    BirthTime m_birthTime;
    mutable QMutex m_lock;
    QHash<QString, std::optional<QDateTime>> m_dates;
    mutable QMutex m_previewLock;
    mutable images::ImageMemoryCache m_previews;
    QThreadPool m_queue;
    QThreadPool m_datePool;
};
