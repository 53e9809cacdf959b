#include "capture/InboxWatcher.h"

#include "capture/DeliveredEntries.h"
#include "platform/Async.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/OutsideFiles.h"
#include "platform/Paths.h"
#include "platform/VeskLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A lease that breaks sends SIGIO to its holder, whose default action ends the process; the leases
// here last a moment and nobody else in the process asks for the signal.
void ignoreLeaseBreakSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(SIGIO, SIG_IGN);
    });
}

} // namespace

WriterCheck checkForWriters(const QString &path)
{
    ignoreLeaseBreakSignal();
    // Non-blocking, so a lease someone else holds answers at once instead of waiting for its break.
    const int descriptor = ::open(FileNames::encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0)
        return errno == EWOULDBLOCK ? WriterCheck::writing : WriterCheck::unknown;
    WriterCheck answer = WriterCheck::unknown;
    if (::fcntl(descriptor, F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(descriptor, F_SETLEASE, F_UNLCK);
        answer = WriterCheck::none;
    } else if (errno == EAGAIN || errno == EBUSY) {
        answer = WriterCheck::writing;
    }
    ::close(descriptor);
    return answer;
}

InboxScan InboxScan::run(const QString &folder, const QHash<QString, InboxWriteState> &events,
                         const QHash<QString, InboxLook> &previous, qint64 nowMs, qint64 settleMs,
                         const std::function<WriterCheck(const QString &path)> &writers,
                         const EntriesInFlight *inFlight)
{
    InboxScan result;
    // Names as the file system spells them, so that one that is not UTF-8 still leads to its file.
    const std::optional<QStringList> names = FileNames::list(folder);
    if (!names)
        return result;
    struct Candidate
    {
        QString path;
        QDateTime modified;
    };
    QVector<Candidate> complete;
    const auto retryAfter = [&result](qint64 ms) { result.retryMs = std::min(result.retryMs.value_or(ms), ms); };
    for (const QString &name : *names) {
        // No hidden entries, no links, folders, FIFOs, sockets or devices.
        const QString path = folder + QLatin1Char('/') + name;
        if (DeliveredEntries::isTemporaryName(name))
            continue;
        const std::optional<struct stat> status = OutsideFiles::statusOf(path);
        if (!status || !S_ISREG(status->st_mode))
            continue;
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(
            qint64(status->st_mtim.tv_sec) * 1000 + status->st_mtim.tv_nsec / 1000000, Qt::UTC);
        const auto state = events.constFind(name);
        const bool evented = state != events.constEnd();
        if (evented && *state != InboxWriteState::created) {
            // A writer the events saw closes the file, and its close brings the next scan.
            if (*state == InboxWriteState::complete)
                complete.append({path, modified});
            continue;
        }
        // An entry being imported is not looked at for writers: the look's lease would get in its reading's
        // way. Offered again, it goes round once more after its delivery.
        const WriterCheck writersNow = inFlight && inFlight->contains(path) ? WriterCheck::none : writers(path);
        if (evented && writersNow == WriterCheck::unknown)
            continue;
        switch (writersNow) {
        case WriterCheck::none:
            complete.append({path, modified});
            break;
        case WriterCheck::writing:
            retryAfter(InboxWatcher::writerRetryDelayMs);
            break;
        case WriterCheck::unknown: {
            const InboxLook seen{qint64(status->st_size), modified.toMSecsSinceEpoch(), nowMs};
            const auto earlier = previous.constFind(name);
            const bool unchanged = earlier != previous.constEnd() && earlier->size == seen.size
                && earlier->modifiedMs == seen.modifiedMs;
            result.looks.insert(name, unchanged ? *earlier : seen);
            if (unchanged && nowMs - earlier->lookedAtMs >= settleMs)
                complete.append({path, modified});
            else
                retryAfter(settleMs);
            break;
        }
        }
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

InboxWatcher::InboxWatcher(Handler handler)
    : InboxWatcher(std::move(handler), Paths::libraryFolder() + QStringLiteral("/Inbox"), Clock::system())
{
}

InboxWatcher::InboxWatcher(Handler handler, const QString &inboxFolder, Clock &clock)
    : m_handler(std::move(handler)), m_inboxFolder(inboxFolder), m_clock(clock),
      m_context(std::make_unique<QObject>()),
      m_queue(std::make_unique<Async::SerialExecutor>(Pool::InboxWatcher)),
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
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: every file is judged as one found without them.
                m_writeStates.clear();
                continue;
            }
            if (event->len == 0)
                continue;
            const QString name = FileNames::decode(event->name);
            ++m_eventCount;
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                m_lastEvent.remove(name);
                m_writeStates.remove(name);
                continue;
            }
            m_lastEvent.insert(name, m_eventCount);
            if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
                m_writeStates.insert(name, InboxWriteState::complete);
            else if (event->mask & IN_MODIFY)
                m_writeStates.insert(name, InboxWriteState::writing);
            else if (event->mask & IN_CREATE)
                m_writeStates.insert(name, InboxWriteState::created);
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
    const QHash<QString, InboxWriteState> states = m_writeStates;
    const qint64 now = m_clock.monotonicMs();
    const quint64 eventsBefore = m_eventCount;
    const std::shared_ptr<QHash<QString, InboxLook>> looks = m_looks;
    QObject *context = m_context.get();
    m_queue->submit([this, context, folder, states, now, eventsBefore, looks, inFlight = m_inFlight] {
        const InboxScan result = InboxScan::run(folder, states, *looks, now, settleDelayMs, checkForWriters,
                                                inFlight.get());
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
    for (const QString &path : result.ready) {
        if (m_lastEvent.value(FileNames::fileName(path), 0) <= eventsBefore)
            ready << path;
    }
    if (result.retryMs && !(m_pendingScan && m_pendingScan->isPending()))
        scheduleScan(*result.retryMs);
    if (!ready.isEmpty() && m_handler)
        m_handler(ready);
}

void InboxWatcher::waitForScans()
{
    m_queue->waitForDone();
}
