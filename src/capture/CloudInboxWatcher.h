#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class QObject;
class ScheduledCall;

// Whether the files of the cloud inbox are completely local, and asking for those that are not.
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
// delivered entries to its handler on the GUI thread: plain files once local and not empty, note
// and activity packages once every file they need is local; either only once two polls in a row
// found the entry unchanged, so a file still being written in place is left alone.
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

    bool isNotePackage(const QString &path) const;
    bool isActivityPackage(const QString &path) const;
    bool isNotePackageReady(const QString &path) const;
    bool isActivityPackageReady(const QString &path) const;

protected:
    Handler m_handler;

private:
    void schedule(std::shared_ptr<ScheduledCall> &slot, qint64 delayMs, void (CloudInboxWatcher::*action)());
    void poll();
    void scanInbox(bool atPoll);
    void requestDownload(const QString &path);
    bool isDownloaded(const QString &path) const;

    Clock &m_clock;
    std::shared_ptr<CloudDownloadState> m_downloads;
    std::unique_ptr<QObject> m_context; // GUI-thread receiver of the lookup and the timers
    std::shared_ptr<ScheduledCall> m_retryCall;
    std::shared_ptr<ScheduledCall> m_pollCall;
    QString m_cloudInbox;
    // Each entry's fingerprint at the latest poll, and whether the poll before found the same.
    struct PolledLook
    {
        QString fingerprint;
        bool sameAtTwoPolls = false;
    };
    QHash<QString, PolledLook> m_polledLooks;
};
