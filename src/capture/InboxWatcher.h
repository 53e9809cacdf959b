#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class EntriesInFlight;
class QObject;
class QSocketNotifier;
class ScheduledCall;
namespace Async {
class SerialExecutor;
}

// What one look at the Inbox saw of a file.
struct InboxLook
{
    qint64 size = -1;
    qint64 modifiedMs = 0;
    qint64 lookedAtMs = 0; // the clock's monotonic time of the look that first saw these values

    bool operator==(const InboxLook &other) const = default;
};

// Whether anyone holds a file open for writing, asked with a write lease (which the kernel refuses
// while the file is open); `unknown` where leases are not to be had (another owner, a file system
// without them).
enum class WriterCheck { none, writing, unknown };
WriterCheck checkForWriters(const QString &path);

// What the folder events said of a file since watching began: created (and nothing written yet),
// written to, or closed after writing or renamed into the folder with nothing written since. A file
// without events was there before (or they were lost).
enum class InboxWriteState { created, writing, complete };

// One listing of the Inbox: the complete regular files, oldest modification first, and when to
// look again for the files that are not complete yet.
struct InboxScan
{
    QStringList ready;
    // A file waits for its writer to close it, which brings an event: no look is needed for it.
    // A file whose writer the events never saw is looked at again after `retryMs`.
    std::optional<qint64> retryMs;
    QHash<QString, InboxLook> looks; // by file name, for the next scan

    // Lists `folder` (no hidden entries, no folders, no links, no names starting with "."). A file
    // seen written is complete once closed after writing or renamed into the folder. A file without
    // events, or only created (a link made to it), is complete when nobody has it open for writing;
    // where that cannot be asked, a file without events is complete when an earlier look, at least
    // `settleMs` before `nowMs`, saw the same size and modification time.
    // Names that sync tools and browsers use while writing are never taken; an entry whose delivery is
    // under way (`inFlight`) is not looked at for writers.
    static InboxScan run(const QString &folder, const QHash<QString, InboxWriteState> &events,
                         const QHash<QString, InboxLook> &previous, qint64 nowMs, qint64 settleMs,
                         const std::function<WriterCheck(const QString &path)> &writers = checkForWriters,
                         const EntriesInFlight *inFlight = nullptr);
};

// Watches the Inbox folder and hands the paths of delivered files to its handler on the GUI thread.
// Folder events come from inotify; scans run on the watcher's own worker thread.
class InboxWatcher
{
public:
    using Handler = std::function<void(const QStringList &paths)>;
    static constexpr qint64 firstScanDelayMs = 50;
    static constexpr qint64 settleDelayMs = 220;
    // How soon a file held open by a writer the events never saw is looked at again.
    static constexpr qint64 writerRetryDelayMs = 1000;

    // Creating the watcher starts it: <library folder>/Inbox on the system clock.
    explicit InboxWatcher(Handler handler);
    // Creates `inboxFolder` when missing, starts watching it and schedules the first scan.
    InboxWatcher(Handler handler, const QString &inboxFolder, Clock &clock);
    virtual ~InboxWatcher();
    InboxWatcher(const InboxWatcher &) = delete;
    InboxWatcher &operator=(const InboxWatcher &) = delete;

    const QString &inboxFolder() const { return m_inboxFolder; }
    bool isWatching() const { return m_descriptor >= 0; }
    // Watching a second time changes nothing.
    void startWatching();
    // Replaces the pending scan by one after `delayMs`.
    void scheduleScan(qint64 delayMs);
    // Blocks until every scan begun so far has listed the folder; its delivery follows on the event loop.
    void waitForScans();
    // The entries whose delivery is under way; set before the first scan.
    void setEntriesInFlight(std::shared_ptr<const EntriesInFlight> inFlight) { m_inFlight = std::move(inFlight); }

protected:
    Handler m_handler;

private:
    void createInboxFolder();
    void readEvents();
    void scan();
    void scanDidFinish(const InboxScan &result, quint64 eventsBefore);

    QString m_inboxFolder;
    Clock &m_clock;
    std::unique_ptr<QObject> m_context; // GUI-thread receiver of timers, events and results
    std::unique_ptr<Async::SerialExecutor> m_queue;
    std::shared_ptr<ScheduledCall> m_pendingScan;
    int m_descriptor = -1;
    QSocketNotifier *m_notifier = nullptr;
    // Folder events by file name: the sequence number of the latest, and whether the file is being
    // written or was closed after writing (or renamed in) with nothing written since.
    quint64 m_eventCount = 0;
    QHash<QString, quint64> m_lastEvent;
    QHash<QString, InboxWriteState> m_writeStates;
    // Owned by the scans on m_queue.
    std::shared_ptr<QHash<QString, InboxLook>> m_looks;
    std::shared_ptr<const EntriesInFlight> m_inFlight;
};
