#pragma once
#include "capture/InboxWatcher.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class EntriesInFlight;
class QObject;
class ScheduledCall;
namespace Async {
class SerialExecutor;
}

// Whether the files of the cloud inbox are completely local, and asking for those that are not.
// Asked on the watchers' worker threads.
class CloudDownloadState
{
public:
    virtual ~CloudDownloadState() = default;
    // Whether the file at the path is completely local; a missing file is not.
    virtual bool isDownloaded(const QString &path) const = 0;
    // Asks for the file (or an entry not local yet) to be downloaded; the error's description on failure.
    virtual std::optional<QString> requestDownload(const QString &path) = 0;
};

// The container is a local folder that the user's own sync tool fills: whatever exists is downloaded.
class LocalDownloadState final : public CloudDownloadState
{
public:
    bool isDownloaded(const QString &path) const override;
    std::optional<QString> requestDownload(const QString &) override { return std::nullopt; }
};

// Watches the cloud inbox (Documents/VeskInbox in the cloud container) and hands the paths of
// delivered entries to its handler on the GUI thread (never one under a name sync tools and browsers
// give a file still being written): plain files once local and not empty, note
// and activity packages once every file they need is local; either only once two polls in a row
// found the entry unchanged and nobody holds one of its files open for writing, so a file still
// being written in place is left alone. Only regular files and folders are delivered; names are
// kept byte for byte (FileNames). The looks at the inbox, manifests included, run on the watcher's
// own worker thread; the timers and the handler on the GUI thread.
class CloudInboxWatcher
{
public:
    using Handler = std::function<void(const QStringList &paths)>;
    static constexpr qint64 pollDelayMs = 2000;
    static constexpr qint64 retryDelayMs = 800;

    struct Options
    {
        Clock *clock = nullptr;                          // Clock::system()
        // Answers the container folder or an empty text; runs off the GUI thread.
        std::function<QString()> containerLookup;        // Paths::availableCloudContainer()
        std::shared_ptr<CloudDownloadState> downloads;   // LocalDownloadState
        // Whether anyone has a file open for writing; runs on the worker.
        std::function<WriterCheck(const QString &path)> writers; // checkForWriters
    };

    // Creating the watcher starts the container lookup; watching starts when it answers.
    explicit CloudInboxWatcher(Handler handler);
    CloudInboxWatcher(Handler handler, Options options);
    virtual ~CloudInboxWatcher();
    CloudInboxWatcher(const CloudInboxWatcher &) = delete;
    CloudInboxWatcher &operator=(const CloudInboxWatcher &) = delete;

    // The inbox folder once the container is known; empty before and without a container.
    const QString &cloudInboxFolder() const { return m_cloudInbox; }
    bool isRunning() const { return !m_cloudInbox.isEmpty(); }

    void start(const QString &containerFolder);
    // Looks at the inbox between polls: delivers only what the last two polls found unchanged.
    void scan();
    // Blocks until every look begun so far has run; its delivery follows on the event loop.
    void waitForScans();
    // The entries whose delivery is under way: neither offered again nor looked at for writers. Set
    // before the watching starts.
    void setEntriesInFlight(std::shared_ptr<const EntriesInFlight> inFlight) { m_inFlight = std::move(inFlight); }

    // Any thread.
    bool isNotePackage(const QString &path) const;
    bool isActivityPackage(const QString &path) const;
    bool isNotePackageReady(const QString &path) const;
    bool isActivityPackageReady(const QString &path) const;

protected:
    Handler m_handler;

private:
    // What one look at the inbox found: the entries to deliver, in name order, and whether one
    // waits for its download.
    struct Look
    {
        QStringList ready;
        bool pending = false;
    };
    // Each entry's fingerprint at the latest poll, and whether the poll before found the same.
    struct PolledLook
    {
        QString fingerprint;
        bool sameAtTwoPolls = false;
    };

    void schedule(std::shared_ptr<ScheduledCall> &slot, qint64 delayMs, void (CloudInboxWatcher::*action)());
    void poll();
    void queueLook(bool atPoll);
    // On the worker.
    Look lookAtInbox(bool atPoll);
    void lookDidFinish(const Look &look);
    void requestDownload(const QString &path);
    bool isDownloaded(const QString &path) const;
    // Whether someone has the file, or a file of the folder, open for writing.
    WriterCheck writersOf(const QString &path, bool isFolder) const;

    Clock &m_clock;
    std::shared_ptr<CloudDownloadState> m_downloads;
    std::function<WriterCheck(const QString &path)> m_writers;
    std::unique_ptr<QObject> m_context; // GUI-thread receiver of the lookup, the timers and the looks
    std::unique_ptr<Async::SerialExecutor> m_queue;
    std::shared_ptr<ScheduledCall> m_retryCall;
    std::shared_ptr<ScheduledCall> m_pollCall;
    QString m_cloudInbox;
    // Owned by the looks on m_queue.
    QHash<QString, PolledLook> m_polledLooks;
    std::shared_ptr<const EntriesInFlight> m_inFlight;
};
