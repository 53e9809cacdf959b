#include "capture/InboxWatcher.h"

#include "platform/Async.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/VeskLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

// MARK: Scan

InboxScan InboxScan::run(const QString &folder, const QSet<QString> &closedNames,
                         const QHash<QString, InboxLook> &previous, qint64 nowMs, qint64 settleMs)
{
    InboxScan result;
    QDir dir(folder);
    if (!dir.exists())
        return result;
    // No hidden entries; links are listed so they can be left out below.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Unsorted);
    struct Candidate
    {
        QString path;
        QDateTime modified;
    };
    QVector<Candidate> complete;
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.')) || entry.isHidden() || entry.isSymLink() || entry.isDir()
            || !entry.isFile())
            continue;
        const QDateTime modified = entry.lastModified();
        const InboxLook seen{entry.size(), modified.isValid() ? modified.toMSecsSinceEpoch() : 0, nowMs};
        const auto earlier = previous.constFind(name);
        const bool unchanged = earlier != previous.constEnd() && earlier->size == seen.size
            && earlier->modifiedMs == seen.modifiedMs;
        result.looks.insert(name, unchanged ? *earlier : seen);
        if (closedNames.contains(name) || (unchanged && nowMs - earlier->lookedAtMs >= settleMs))
            complete.append({entry.filePath(), modified});
        else
            result.waiting = true;
    }
    // A date that cannot be read counts as the earliest.
    std::stable_sort(complete.begin(), complete.end(), [](const Candidate &a, const Candidate &b) {
        if (!a.modified.isValid())
            return b.modified.isValid();
        return b.modified.isValid() && a.modified < b.modified;
    });
    for (const Candidate &candidate : complete)
        result.ready << candidate.path;
    return result;
}

// MARK: Watcher

InboxWatcher::InboxWatcher(Handler handler)
    : InboxWatcher(std::move(handler), Paths::libraryFolder() + QStringLiteral("/Inbox"), Clock::system())
{
}

InboxWatcher::InboxWatcher(Handler handler, const QString &inboxFolder, Clock &clock)
    : m_handler(std::move(handler)), m_inboxFolder(inboxFolder), m_clock(clock),
      m_context(std::make_unique<QObject>()),
      m_queue(std::make_unique<Async::SerialExecutor>(QStringLiteral(NOLVARIS_REVERSE_DNS_PREFIX ".vesk.inboxwatcher"))),
      m_looks(std::make_shared<QHash<QString, InboxLook>>())
{
    createInboxFolder();
    startWatching();
    scheduleScan(firstScanDelayMs);
}

InboxWatcher::~InboxWatcher()
{
    if (m_pendingScan)
        m_pendingScan->cancel();
    m_pendingScan.reset();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    // The scans still queued end first; the results they posted are dropped with the context.
    m_queue.reset();
    m_context.reset();
}

void InboxWatcher::createInboxFolder()
{
    if (!QDir().mkpath(m_inboxFolder))
        VeskLog(QStringLiteral("Vesk Inbox create error: Could not create the folder ") + m_inboxFolder);
}

void InboxWatcher::startWatching()
{
    if (m_notifier)
        return;
    const int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const QByteArray path = QFile::encodeName(m_inboxFolder);
    const uint32_t mask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
        | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (descriptor < 0 || inotify_add_watch(descriptor, path.constData(), mask) < 0) {
        if (descriptor >= 0)
            ::close(descriptor);
        VeskLog(QStringLiteral("Vesk Inbox could not open directory for watching."));
        return;
    }
    m_descriptor = descriptor;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, m_context.get());
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_context.get(), [this] { readEvents(); });
}

void InboxWatcher::readEvents()
{
    if (m_descriptor < 0)
        return;
    alignas(inotify_event) char buffer[16 * 1024];
    bool any = false;
    for (;;) {
        const ssize_t length = ::read(m_descriptor, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event)) + event->len;
            any = true;
            if (event->len == 0)
                continue;
            const QString name = QFile::decodeName(event->name);
            ++m_eventCount;
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                m_lastEvent.remove(name);
                m_closedNames.remove(name);
                continue;
            }
            m_lastEvent.insert(name, m_eventCount);
            if (event->mask & IN_CLOSE_WRITE)
                m_closedNames.insert(name);
            else if (event->mask & (IN_CREATE | IN_MODIFY | IN_MOVED_TO))
                m_closedNames.remove(name);
        }
    }
    if (any)
        scheduleScan(settleDelayMs);
}

void InboxWatcher::scheduleScan(qint64 delayMs)
{
    if (m_pendingScan)
        m_pendingScan->cancel();
    m_pendingScan = m_clock.schedule(delayMs, m_context.get(), [this] {
        m_pendingScan.reset();
        scan();
    });
}

void InboxWatcher::scan()
{
    const QString folder = m_inboxFolder;
    const QSet<QString> closed = m_closedNames;
    const qint64 now = m_clock.monotonicMs();
    const quint64 eventsBefore = m_eventCount;
    const std::shared_ptr<QHash<QString, InboxLook>> looks = m_looks;
    QObject *context = m_context.get();
    m_queue->submit([this, context, folder, closed, now, eventsBefore, looks] {
        const InboxScan result = InboxScan::run(folder, closed, *looks, now, settleDelayMs);
        *looks = result.looks;
        // The context outlives every scan (the destructor drains the queue first) and drops the
        // result if the watcher is gone before the GUI thread gets to it.
        Async::onMain(context, [this, result, eventsBefore] { scanDidFinish(result, eventsBefore); });
    });
}

void InboxWatcher::scanDidFinish(const InboxScan &result, quint64 eventsBefore)
{
    // A file touched again since the scan began is not complete after all; its event brings a new scan.
    readEvents();
    QStringList ready;
    bool waiting = result.waiting;
    for (const QString &path : result.ready) {
        if (m_lastEvent.value(QFileInfo(path).fileName(), 0) > eventsBefore)
            waiting = true;
        else
            ready << path;
    }
    if (waiting && !(m_pendingScan && m_pendingScan->isPending()))
        scheduleScan(settleDelayMs);
    if (!ready.isEmpty() && m_handler)
        m_handler(ready);
}

void InboxWatcher::waitForScans()
{
    m_queue->waitForDone();
}
