#include "capture/CloudInboxWatcher.h"

#include "capture/CaptureText.h"
#include "capture/DeliveredEntries.h"
#include "capture/PackagePaths.h"
#include "capture/PhonePackages.h"
#include "platform/Async.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/OutsideFiles.h"
#include "platform/Paths.h"
#include "platform/VeskLog.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

bool hasExtension(const QString &name, const QLatin1String &extension)
{
    return CaptureText::pathExtension(name).toLower() == extension;
}

} // namespace

bool LocalDownloadState::isDownloaded(const QString &path) const
{
    return OutsideFiles::statusOf(path, OutsideFiles::Links::follow).has_value();
}

CloudInboxWatcher::CloudInboxWatcher(Handler handler) : CloudInboxWatcher(std::move(handler), Options{}) {}

CloudInboxWatcher::CloudInboxWatcher(Handler handler, Options options)
    : m_handler(std::move(handler)), m_clock(options.clock ? *options.clock : Clock::system()),
      m_downloads(options.downloads ? options.downloads : std::make_shared<LocalDownloadState>()),
      m_writers(options.writers ? options.writers : checkForWriters), m_context(std::make_unique<QObject>()),
      m_queue(std::make_unique<Async::SerialExecutor>(Pool::CloudInbox))
{
    std::function<QString()> lookup = options.containerLookup;
    if (!lookup) {
        // The setting is read here; only the look at the disk runs in the background.
        const QString candidate = Paths::cloudContainerCandidate();
        lookup = [candidate] { return QFileInfo(candidate).isDir() ? candidate : QString(); };
    }
    Async::run(
        Pool::Shared, m_context.get(), [lookup] { return lookup(); },
        [this](const QString &container) { start(container); });
}

CloudInboxWatcher::~CloudInboxWatcher()
{
    if (m_retryCall)
        m_retryCall->cancel();
    m_retryCall.reset();
    if (m_pollCall)
        m_pollCall->cancel();
    m_pollCall.reset();
    // The looks still queued end first; the results they posted are dropped with the context.
    m_queue.reset();
    m_context.reset();
}

void CloudInboxWatcher::start(const QString &containerFolder)
{
    if (!m_cloudInbox.isEmpty())
        return;
    if (containerFolder.isEmpty()) {
        VeskLog(QStringLiteral("NOLVARIS iCloud container unavailable."));
        return;
    }
    const QString inbox = QDir::cleanPath(containerFolder + QStringLiteral("/Documents/VeskInbox"));
    if (!QDir().mkpath(inbox))
        VeskLog(QStringLiteral("NOLVARIS cloud Inbox create error: Could not create the folder ") + inbox);
    m_cloudInbox = inbox;
    schedule(m_pollCall, pollDelayMs, &CloudInboxWatcher::poll);
}

void CloudInboxWatcher::schedule(std::shared_ptr<ScheduledCall> &slot, qint64 delayMs,
                                 void (CloudInboxWatcher::*action)())
{
    if (slot)
        slot->cancel();
    slot = m_clock.schedule(delayMs, m_context.get(), [this, action] { (this->*action)(); });
}

void CloudInboxWatcher::poll()
{
    queueLook(true);
    schedule(m_pollCall, pollDelayMs, &CloudInboxWatcher::poll);
}

void CloudInboxWatcher::scan()
{
    queueLook(false);
}

void CloudInboxWatcher::waitForScans()
{
    m_queue->waitForDone();
}

void CloudInboxWatcher::queueLook(bool atPoll)
{
    if (m_cloudInbox.isEmpty())
        return;
    QObject *context = m_context.get();
    // The queue is drained before the watcher goes, and the context drops a look posted too late.
    m_queue->submit([this, context, atPoll] {
        const Look look = lookAtInbox(atPoll);
        Async::onMain(context, [this, look] { lookDidFinish(look); });
    });
}

void CloudInboxWatcher::lookDidFinish(const Look &look)
{
    if (!look.ready.isEmpty() && m_handler)
        m_handler(look.ready);
    if (look.pending)
        schedule(m_retryCall, retryDelayMs, &CloudInboxWatcher::scan);
}

CloudInboxWatcher::Look CloudInboxWatcher::lookAtInbox(bool atPoll)
{
    Look look;
    // Only the inbox's direct entries are candidates; a package's contents are judged through it.
    // Names are kept as the file system spells them, so one that is not UTF-8 leads to its entry.
    QStringList names = FileNames::list(m_cloudInbox).value_or(QStringList());
    names.removeIf([](const QString &name) { return DeliveredEntries::isTemporaryName(name); });
    names.sort();
    QHash<QString, PolledLook> polled;
    for (const QString &name : std::as_const(names)) {
        const QString path = m_cloudInbox + QLatin1Char('/') + name;
        const std::optional<struct stat> status = OutsideFiles::statusOf(path);
        // A link that a sync peer left could point anywhere on this machine, and a FIFO, socket or
        // device would block or never end: only regular files and folders are deliveries.
        if (!status || !(S_ISREG(status->st_mode) || S_ISDIR(status->st_mode)))
            continue;
        const bool isFolder = S_ISDIR(status->st_mode);
        bool isReady = false;
        if (isFolder && hasExtension(name, QLatin1String("veskactivity")))
            isReady = isActivityPackageReady(path);
        else if (isFolder && hasExtension(name, QLatin1String("vesknote")))
            isReady = isNotePackageReady(path);
        else
            isReady = isDownloaded(path) && (isFolder || status->st_size > 0);
        // A file written in place is local all along: it is taken only once two polls in a row
        // found it unchanged, and a scan between polls takes it only while it is still as they found it.
        bool settled = false;
        if (atPoll || isReady) {
            const QString fingerprint = DeliveredEntries::fingerprint(path);
            const auto earlier = m_polledLooks.constFind(path);
            const bool sameAsPolled = earlier != m_polledLooks.constEnd() && earlier->fingerprint == fingerprint;
            if (atPoll)
                polled.insert(path, PolledLook{fingerprint, sameAsPolled});
            settled = sameAsPolled && (atPoll || earlier->sameAtTwoPolls);
        }
        if (!isReady) {
            requestDownload(path);
            look.pending = true;
        } else if (settled
                   && ((m_inFlight && m_inFlight->contains(path)) || writersOf(path, isFolder) != WriterCheck::writing)) {
            // A writer that pauses leaves the entry unchanged across polls: it is taken only once
            // nobody holds it open for writing (where that can be asked). An entry being imported is not
            // asked about: the question's lease would meet the import's reading.
            look.ready << path;
        }
    }
    if (atPoll)
        m_polledLooks = polled;
    return look;
}

WriterCheck CloudInboxWatcher::writersOf(const QString &path, bool isFolder) const
{
    if (!isFolder)
        return m_writers(path);
    WriterCheck answer = WriterCheck::none;
    OutsideFiles::walk(path, [&](const QString &relative, const struct stat &status) {
        if (answer == WriterCheck::writing || !S_ISREG(status.st_mode))
            return;
        const WriterCheck file = m_writers(path + QLatin1Char('/') + relative);
        if (file != WriterCheck::none)
            answer = file;
    });
    return answer;
}

namespace {

bool isFolderAt(const QString &path)
{
    const std::optional<struct stat> status = OutsideFiles::statusOf(path, OutsideFiles::Links::follow);
    return status && S_ISDIR(status->st_mode);
}

} // namespace

bool CloudInboxWatcher::isNotePackage(const QString &path) const
{
    return hasExtension(FileNames::fileName(path), QLatin1String("vesknote")) && isFolderAt(path);
}

bool CloudInboxWatcher::isActivityPackage(const QString &path) const
{
    return hasExtension(FileNames::fileName(path), QLatin1String("veskactivity")) && isFolderAt(path);
}

bool CloudInboxWatcher::isDownloaded(const QString &path) const
{
    return m_downloads->isDownloaded(path);
}

bool CloudInboxWatcher::isNotePackageReady(const QString &path) const
{
    const QString manifestPath = path + QStringLiteral("/note.json");
    if (!isDownloaded(manifestPath) || !isDownloaded(path + QStringLiteral("/note.txt")))
        return false;
    const std::optional<QByteArray> json =
        OutsideFiles::readRegularFile(manifestPath, PhonePackages::manifestLimit, OutsideFiles::Links::follow);
    const std::optional<PhonePackages::NoteReadiness> manifest =
        json ? PhonePackages::NoteReadiness::decode(*json) : std::nullopt;
    if (!manifest)
        return false;
    const QString root = PackagePaths::canonicalRoot(path);
    for (const QString &attachment : manifest->attachments) {
        if (!attachment.startsWith(QLatin1String("media/")))
            return false;
        // A path that leaves the package is never ready; a missing file is not local yet.
        if (!PackagePaths::isPlainRelativePath(attachment))
            return false;
        const std::optional<QString> member = PackagePaths::resolvedMember(root, path, attachment);
        if (!member || !isDownloaded(*member))
            return false;
    }
    return true;
}

bool CloudInboxWatcher::isActivityPackageReady(const QString &path) const
{
    const QString manifestPath = path + QStringLiteral("/activity.json");
    if (!OutsideFiles::statusOf(manifestPath, OutsideFiles::Links::follow) || !isDownloaded(manifestPath))
        return false;
    const std::optional<QByteArray> json =
        OutsideFiles::readRegularFile(manifestPath, PhonePackages::manifestLimit, OutsideFiles::Links::follow);
    const std::optional<PhonePackages::ActivityReadiness> manifest =
        json ? PhonePackages::ActivityReadiness::decode(*json) : std::nullopt;
    if (!manifest)
        return false;
    const QString root = PackagePaths::canonicalRoot(path);
    for (const QString &relative : manifest->eventPaths) {
        const std::optional<QString> member = PackagePaths::resolvedMember(root, path, relative);
        if (!member || !isDownloaded(*member))
            return false;
    }
    bool anyFile = false;
    bool allLocal = true;
    const bool listed = OutsideFiles::walk(path, [&](const QString &relative, const struct stat &status) {
        if (relative.startsWith(QLatin1Char('.')) || relative.contains(QLatin1String("/.")) || !S_ISREG(status.st_mode))
            return;
        anyFile = true;
        allLocal = allLocal && isDownloaded(path + QLatin1Char('/') + relative);
    });
    return listed && anyFile && allLocal;
}

void CloudInboxWatcher::requestDownload(const QString &path)
{
    const QString name = FileNames::readableName(path);
    if (isNotePackage(path) || isActivityPackage(path)) {
        OutsideFiles::walk(path, [&](const QString &relative, const struct stat &status) {
            const QString member = path + QLatin1Char('/') + relative;
            if (relative.startsWith(QLatin1Char('.')) || relative.contains(QLatin1String("/.")) || !S_ISREG(status.st_mode)
                || isDownloaded(member))
                return;
            if (const std::optional<QString> error = m_downloads->requestDownload(member))
                VeskLog(QStringLiteral("NOLVARIS iCloud package download request error for ")
                        + FileNames::readableName(member) + QStringLiteral(": ") + *error);
        });
        return;
    }
    if (const std::optional<QString> error = m_downloads->requestDownload(path))
        VeskLog(QStringLiteral("NOLVARIS iCloud download request error for ") + name + QStringLiteral(": ") + *error);
}
