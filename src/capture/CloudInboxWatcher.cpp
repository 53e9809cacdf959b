#include "capture/CloudInboxWatcher.h"

#include "capture/CaptureText.h"
#include "capture/DeliveredEntries.h"
#include "capture/PackagePaths.h"
#include "capture/PhonePackages.h"
#include "platform/Async.h"
#include "platform/Clock.h"
#include "platform/OutsideFiles.h"
#include "platform/Paths.h"
#include "platform/VeskLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

bool hasExtension(const QString &path, const QLatin1String &extension)
{
    return CaptureText::pathExtension(QFileInfo(path).fileName()).toLower() == extension;
}

} // namespace

bool LocalDownloadState::isDownloaded(const QString &path) const
{
    return QFileInfo::exists(path);
}

CloudInboxWatcher::CloudInboxWatcher(Handler handler) : CloudInboxWatcher(std::move(handler), Options{}) {}

CloudInboxWatcher::CloudInboxWatcher(Handler handler, Options options)
    : m_handler(std::move(handler)), m_clock(options.clock ? *options.clock : Clock::system()),
      m_downloads(options.downloads ? options.downloads : std::make_shared<LocalDownloadState>()),
      m_context(std::make_unique<QObject>())
{
    std::function<QString()> lookup = options.containerLookup;
    if (!lookup) {
        // The setting is read here; only the look at the disk runs in the background.
        const QString candidate = Paths::cloudContainerCandidate();
        lookup = [candidate] { return QFileInfo(candidate).isDir() ? candidate : QString(); };
    }
    Async::detached(
        m_context.get(), [lookup] { return lookup(); },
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
    scanInbox(true);
    schedule(m_pollCall, pollDelayMs, &CloudInboxWatcher::poll);
}

void CloudInboxWatcher::scan()
{
    scanInbox(false);
}

void CloudInboxWatcher::scanInbox(bool atPoll)
{
    if (m_cloudInbox.isEmpty())
        return;
    // Only the inbox's direct entries are candidates; a package's contents are judged through it.
    const QFileInfoList entries =
        QDir(m_cloudInbox).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList ready;
    bool pending = false;
    QHash<QString, PolledLook> polled;
    for (const QFileInfo &entry : entries) {
        // A link that a sync peer left could point anywhere on this machine: it is not a delivery.
        if (entry.isSymLink())
            continue;
        const QString path = entry.filePath();
        bool isReady = false;
        if (!entry.exists())
            isReady = false;
        else if (isActivityPackage(path))
            isReady = isActivityPackageReady(path);
        else if (isNotePackage(path))
            isReady = isNotePackageReady(path);
        else
            isReady = isDownloaded(path) && (!entry.isFile() || entry.size() > 0);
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
            pending = true;
        } else if (settled) {
            ready << path;
        }
    }
    if (atPoll)
        m_polledLooks = polled;
    if (!ready.isEmpty() && m_handler)
        m_handler(ready);
    if (pending)
        schedule(m_retryCall, retryDelayMs, &CloudInboxWatcher::scan);
}

bool CloudInboxWatcher::isNotePackage(const QString &path) const
{
    return hasExtension(path, QLatin1String("vesknote")) && QFileInfo(path).isDir();
}

bool CloudInboxWatcher::isActivityPackage(const QString &path) const
{
    return hasExtension(path, QLatin1String("veskactivity")) && QFileInfo(path).isDir();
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
    if (!QFileInfo::exists(manifestPath) || !isDownloaded(manifestPath))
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
    QDirIterator it(path, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo member = it.fileInfo();
        if (member.isFile() && !member.isSymLink()) {
            anyFile = true;
            if (!isDownloaded(member.filePath()))
                return false;
        }
    }
    return anyFile;
}

void CloudInboxWatcher::requestDownload(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (isNotePackage(path) || isActivityPackage(path)) {
        QDirIterator it(path, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo member = it.fileInfo();
            if (!member.isFile() || member.isSymLink() || isDownloaded(member.filePath()))
                continue;
            if (const std::optional<QString> error = m_downloads->requestDownload(member.filePath()))
                VeskLog(QStringLiteral("NOLVARIS iCloud package download request error for ") + member.fileName()
                        + QStringLiteral(": ") + *error);
        }
        return;
    }
    if (const std::optional<QString> error = m_downloads->requestDownload(path))
        VeskLog(QStringLiteral("NOLVARIS iCloud download request error for ") + name + QStringLiteral(": ") + *error);
}
