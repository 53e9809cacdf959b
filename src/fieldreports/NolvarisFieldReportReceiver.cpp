#include "fieldreports/NolvarisFieldReportReceiver.h"

#include "capture/CloudInboxWatcher.h"
#include "capture/DeliveredEntries.h"
#include "fieldreports/PackageFiles.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/DomainError.h"
#include "platform/Paths.h"
#include "platform/VeskLog.h"
#include "values/VeskItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString deletedListName = QStringLiteral(".DeletedFieldReports.json");

struct DeletedList
{
    QSet<QUuid> ids;
    bool unreadable = false; // present but not a readable list of UUIDs
};

DeletedList readDeletedList(const QString &localRoot)
{
    const QString path = NolvarisFieldReportReceiver::deletedListPath(localRoot);
    if (PackageFiles::kindAt(path) == PackageFiles::Kind::missing)
        return {};
    DeletedList unreadable;
    unreadable.unreadable = true;
    const std::optional<QByteArray> bytes = OutsideFiles::readRegularFile(path, PackageFiles::deletedListLimit);
    if (!bytes)
        return unreadable;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return unreadable;
    DeletedList list;
    for (const QJsonValue &value : document.array()) {
        const std::optional<QUuid> id = value.isString() ? parseUuid(value.toString()) : std::nullopt;
        if (!id)
            return unreadable;
        list.ids.insert(*id);
    }
    return list;
}

std::optional<NolvarisReceivedFieldReport> reportFromFolder(const QString &folder, const QSet<QUuid> &deleted,
                                                            CloudDownloadState &downloads)
{
    const std::optional<QUuid> id = parseUuid(QFileInfo(folder).fileName());
    if (!id || deleted.contains(*id))
        return std::nullopt;
    const std::optional<NolvarisFieldReportReceiver::Manifest> manifest =
        NolvarisFieldReportReceiver::validateReportFolder(folder, *id, downloads);
    if (!manifest)
        return std::nullopt;
    NolvarisReceivedFieldReport report = manifest->report;
    report.folderURL = QUrl::fromLocalFile(folder);
    return report;
}

// Visible entries of a folder in name order; none when it cannot be listed.
std::optional<QFileInfoList> visibleEntries(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    return dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The whole local store, read in one pass; any thread.
QVector<NolvarisReceivedFieldReport> readLocalStore(const QString &localRoot, CloudDownloadState &downloads)
{
    QVector<NolvarisReceivedFieldReport> reports;
    const std::optional<QFileInfoList> entries = visibleEntries(localRoot);
    if (!entries)
        return reports;
    const QSet<QUuid> deleted = readDeletedList(localRoot).ids;
    for (const QFileInfo &entry : *entries)
        if (std::optional<NolvarisReceivedFieldReport> report = reportFromFolder(entry.filePath(), deleted, downloads))
            reports.append(std::move(*report));
    NolvarisFieldReportReceiver::sortNewestFirst(reports);
    return reports;
}

void logImportError(const QUuid &id, const QString &description)
{
    VeskLog(QStringLiteral("NOLVARIS Field Report import error (%1): %2").arg(uuidText(id), description));
}

using PackageFiles::fileError;

void moveToTrash(const QString &path)
{
    QFile item(path);
    if (!item.moveToTrash())
        throw fileError(QStringLiteral("\u201C%1\u201D couldn't be moved to the Trash: %2")
                            .arg(QFileInfo(path).fileName(), item.errorString()));
}

} // namespace

struct NolvarisFieldReportReceiver::ScanOutcome
{
    // A package ready to be copied: valid, unchanged since the scan before, and nobody writing to it.
    struct Ready
    {
        QUuid id;
        QString path;
        QString fingerprint;
        QString title;
    };
    QString cloudRoot; // set when this scan found the container
    QVector<Ready> ready;
    FailedCopies failedCopies;  // the packages whose copy failed, still as they were then
    QSet<QUuid> failuresLookedAt; // the failed copies this scan was given
    FailedCopies refusedForRoom; // the packages refused for want of room, as they are now
    QHash<QUuid, QString> polledLooks;
};

struct NolvarisFieldReportReceiver::CopyOutcome
{
    QUuid id;
    QString title;
    QString fingerprint;
    std::optional<QString> stagingPath; // the checked copy, ready to take its place
    std::optional<QString> error;       // the copy failed (logged by the GUI thread)
    bool passing = false;               // the failure may pass by itself: tried again at a later scan
};

namespace {

const QLatin1String stagingPrefix(".staging-");

struct ScanJob
{
    QString cloudRoot;
    std::function<QString()> containerLookup;
    QString localRoot;
    std::shared_ptr<CloudDownloadState> downloads;
    std::function<WriterCheck(const QString &path)> writers;
    Async::CancellationToken token;
    NolvarisFieldReportReceiver::FailedCopies failedCopies;
    NolvarisFieldReportReceiver::FailedCopies refusedForRoom;
    QHash<QUuid, QString> polledLooks;
    QSet<QUuid> copying;
    bool sweepStaging = false;
};

// Why the package may not be copied: a file over the attachment limit (`forRoom` false), or more bytes
// than the library's disk can take while keeping its reserve (`forRoom` true). Looked at before
// anything is written.
std::optional<QString> copyRefusal(const QString &package, const QString &localRoot, bool &forRoom)
{
    qint64 total = 0;
    std::optional<QString> refusal;
    forRoom = false;
    OutsideFiles::walk(package, [&](const QString &relative, const struct stat &status) {
        if (refusal || !S_ISREG(status.st_mode))
            return;
        const qint64 size = qint64(status.st_size);
        if (size > PackageFiles::attachmentLimit.bytes)
            refusal = QStringLiteral("\u201C%1\u201D holds %2 bytes, more than a %3 may hold (%4 bytes).")
                          .arg(escapedForLog(FileNames::readable(relative)), QString::number(size),
                               QString(PackageFiles::attachmentLimit.role),
                               QString::number(PackageFiles::attachmentLimit.bytes));
        total += size;
    });
    if (refusal)
        return refusal;
    forRoom = true;
    return OutsideFiles::spaceShortfall(localRoot, total);
}

// Whether someone has one of the package's files open for writing.
bool beingWritten(const QString &package, const std::function<WriterCheck(const QString &path)> &writers)
{
    bool writing = false;
    OutsideFiles::walk(package, [&](const QString &relative, const struct stat &status) {
        if (!writing && S_ISREG(status.st_mode))
            writing = writers(package + QLatin1Char('/') + relative) == WriterCheck::writing;
    });
    return writing;
}

// Removes the staging folders a run left behind when it ended during a copy.
void sweepStagingFolders(const QString &localRoot)
{
    for (const QString &name : FileNames::list(localRoot).value_or(QStringList()))
        if (name.startsWith(stagingPrefix)) {
            NolvarisFieldReportReceiver::removeQuietly(localRoot + QLatin1Char('/') + name);
            VeskLog(QStringLiteral("NOLVARIS Field Reports: removed an unfinished copy ") + escapedForLog(name));
        }
}

// Everything of a scan but the copies: listing, validation and the packages' readiness.
NolvarisFieldReportReceiver::ScanOutcome runScanJob(const ScanJob &job)
{
    NolvarisFieldReportReceiver::ScanOutcome outcome;
    for (auto it = job.failedCopies.cbegin(); it != job.failedCopies.cend(); ++it)
        outcome.failuresLookedAt.insert(it.key());
    if (job.sweepStaging)
        sweepStagingFolders(job.localRoot);
    QString dropFolder = job.cloudRoot;
    if (dropFolder.isEmpty()) {
        const QString container = job.containerLookup();
        if (container.isEmpty())
            return outcome;
        dropFolder = QDir::cleanPath(container + QStringLiteral("/Documents/NolvarisFieldReports"));
        outcome.cloudRoot = dropFolder;
    }
    const std::optional<QFileInfoList> children = visibleEntries(dropFolder);
    if (!children)
        return outcome;
    CloudDownloadState &downloads = *job.downloads;
    for (const QFileInfo &child : *children) {
        if (job.token.isCancelled())
            break;
        const std::optional<QUuid> id = parseUuid(child.fileName());
        if (!id || job.copying.contains(*id))
            continue;
        // A link is skipped like a plain file: only a folder of the drop folder is a package.
        if (PackageFiles::kindAt(child.filePath()) != PackageFiles::Kind::folder)
            continue;
        if (readDeletedList(job.localRoot).ids.contains(*id))
            continue;
        const QString idText = uuidText(*id);
        if (PackageFiles::kindAt(job.localRoot + QLatin1Char('/') + idText) != PackageFiles::Kind::missing)
            continue;
        const QString fingerprint = DeliveredEntries::fingerprint(child.filePath());
        // A package whose copy failed is tried again only once it has changed; the others are forgotten.
        if (job.failedCopies.value(*id) == fingerprint) {
            outcome.failedCopies.insert(*id, fingerprint);
            continue;
        }
        const std::optional<NolvarisFieldReportReceiver::Manifest> manifest =
            NolvarisFieldReportReceiver::validateReportFolder(child.filePath(), *id, downloads);
        if (!manifest)
            continue;
        // A file still being written is complete as far as it goes: the package is taken only once two
        // scans in a row found it the same and nobody holds one of its files open for writing.
        outcome.polledLooks.insert(*id, fingerprint);
        if (job.polledLooks.value(*id) != fingerprint || beingWritten(child.filePath(), job.writers))
            continue;
        bool forRoom = false;
        if (const std::optional<QString> refusal = copyRefusal(child.filePath(), job.localRoot, forRoom)) {
            if (!forRoom) {
                outcome.failedCopies.insert(*id, fingerprint);
                logImportError(*id, *refusal);
            } else {
                // The disk may make room: told once while the package stays the same, tried at every scan.
                if (job.refusedForRoom.value(*id) != fingerprint)
                    logImportError(*id, *refusal);
                outcome.refusedForRoom.insert(*id, fingerprint);
            }
            continue;
        }
        outcome.ready.append({*id, child.filePath(), fingerprint, manifest->report.title});
    }
    return outcome;
}

struct CopyJob
{
    NolvarisFieldReportReceiver::ScanOutcome::Ready package;
    QString localRoot;
    std::shared_ptr<CloudDownloadState> downloads;
    Async::CancellationToken token;
    std::function<std::optional<QString>(const QString &, const QString &, const Async::CancellationToken &, int *)>
        copyFolder;
};

// One package copied to a staging folder and checked there; the staging folder goes on any failure.
NolvarisFieldReportReceiver::CopyOutcome runCopyJob(const CopyJob &job)
{
    NolvarisFieldReportReceiver::CopyOutcome outcome{job.package.id, job.package.title, job.package.fingerprint,
                                                     std::nullopt, std::nullopt, false};
    if (!QDir().mkpath(job.localRoot)) {
        outcome.error = QStringLiteral("The folder \u201CFieldReports\u201D couldn't be created.");
        return outcome;
    }
    const QString staging = job.localRoot + QLatin1Char('/') + stagingPrefix + uuidText(QUuid::createUuid());
    int error = 0;
    if (const std::optional<QString> failure = job.copyFolder(job.package.path, staging, job.token, &error)) {
        NolvarisFieldReportReceiver::removeQuietly(staging);
        outcome.error = failure;
        outcome.passing = job.token.isCancelled() || OutsideFiles::isPassing(error);
        return outcome;
    }
    // A package written to while it was copied is copied again once it has settled.
    if (!NolvarisFieldReportReceiver::validateReportFolder(staging, job.package.id, *job.downloads)
        || DeliveredEntries::fingerprint(job.package.path) != job.package.fingerprint) {
        NolvarisFieldReportReceiver::removeQuietly(staging);
        return outcome;
    }
    outcome.stagingPath = staging;
    return outcome;
}

} // namespace

NolvarisFieldReportReceiver::NolvarisFieldReportReceiver(Handler handler)
    : NolvarisFieldReportReceiver(std::move(handler), Options{})
{
}

NolvarisFieldReportReceiver::NolvarisFieldReportReceiver(Handler handler, Options options)
    : m_handler(std::move(handler)), m_options(std::move(options)),
      m_clock(m_options.clock ? *m_options.clock : Clock::system()),
      m_downloads(m_options.downloads ? m_options.downloads : std::make_shared<LocalDownloadState>()),
      m_context(std::make_unique<QObject>())
{
    if (!m_options.writers)
        m_options.writers = checkForWriters;
    if (!m_options.copyFolder)
        m_options.copyFolder = [](const QString &from, const QString &to, const Async::CancellationToken &token,
                                  int *error) { return OutsideFiles::copyFolder(from, to, token, error); };
}

NolvarisFieldReportReceiver::~NolvarisFieldReportReceiver()
{
    m_cancel.cancel();
    if (m_worker)
        m_worker->cancel();
    // A copy cut short by the quit removes its staging folder before the receiver goes, and so does one
    // that ended without its folder taking its place.
    for (QFuture<void> &copy : m_copies)
        copy.waitForFinished();
    if (!m_copies.isEmpty())
        sweepStagingFolders(localRootURL());
    m_context.reset(); // drops pending background answers
}

QString NolvarisFieldReportReceiver::localRootURL() const
{
    const QString library = m_options.libraryFolder.isEmpty() ? Paths::libraryFolder() : m_options.libraryFolder;
    return QDir::cleanPath(library + QStringLiteral("/FieldReports"));
}

QString NolvarisFieldReportReceiver::deletedListPath(const QString &localRoot)
{
    return localRoot + QLatin1Char('/') + deletedListName;
}

void NolvarisFieldReportReceiver::start()
{
    if (m_started)
        return;
    m_started = true;
    loadLocalReports();
    m_worker = m_clock.schedule(0, m_context.get(), [this] { pollTurn(); });
}

void NolvarisFieldReportReceiver::pollTurn()
{
    if (m_cancel.isCancelled())
        return;
    scan([this] { m_worker = m_clock.schedule(scanIntervalMs, m_context.get(), [this] { pollTurn(); }); });
}

void NolvarisFieldReportReceiver::handOver(const QVector<NolvarisReceivedFieldReport> &reports)
{
    ++m_handOvers;
    if (m_handler)
        m_handler(reports);
}

void NolvarisFieldReportReceiver::loadLocalReports()
{
    handOver(readLocalStore(localRootURL(), *m_downloads));
}

std::optional<NolvarisReceivedFieldReport> NolvarisFieldReportReceiver::loadReport(const QString &folder) const
{
    return reportFromFolder(folder, readDeletedList(localRootURL()).ids, *m_downloads);
}

void NolvarisFieldReportReceiver::sortNewestFirst(QVector<NolvarisReceivedFieldReport> &reports)
{
    std::stable_sort(reports.begin(), reports.end(),
                     [](const NolvarisReceivedFieldReport &a, const NolvarisReceivedFieldReport &b) {
                         return a.reportDate > b.reportDate;
                     });
}

void NolvarisFieldReportReceiver::scanCloudFolder()
{
    scan({});
}

void NolvarisFieldReportReceiver::scan(std::function<void()> done)
{
    if (m_importInProgress || m_paused) {
        if (done)
            done();
        return;
    }
    m_importInProgress = true;
    ScanJob job;
    job.cloudRoot = m_cloudRoot;
    job.localRoot = localRootURL();
    job.downloads = m_downloads;
    job.writers = m_options.writers;
    job.token = m_cancel;
    job.failedCopies = m_failedCopies;
    job.refusedForRoom = m_refusedForRoom;
    job.polledLooks = m_polledLooks;
    for (auto it = m_copies.cbegin(); it != m_copies.cend(); ++it)
        job.copying.insert(it.key());
    job.sweepStaging = !m_stagingSwept && m_copies.isEmpty();
    m_stagingSwept = true;
    if (m_cloudRoot.isEmpty()) {
        job.containerLookup = m_options.containerLookup;
        if (!job.containerLookup) {
            // The setting is read here; only the look at the disk runs in the background.
            const QString candidate = Paths::cloudContainerCandidate();
            job.containerLookup = [candidate] { return QFileInfo(candidate).isDir() ? candidate : QString(); };
        }
    }
    Async::run(
        Pool::Shared, m_context.get(), [job] { return runScanJob(job); },
        [this, done = std::move(done)](const ScanOutcome &outcome) { finishScan(outcome, done); });
}

void NolvarisFieldReportReceiver::finishScan(const ScanOutcome &outcome, std::function<void()> done)
{
    if (m_cloudRoot.isEmpty() && !outcome.cloudRoot.isEmpty())
        m_cloudRoot = outcome.cloudRoot;
    // Failures of copies that ended while the scan ran are kept along with the ones it found unchanged.
    FailedCopies failed = outcome.failedCopies;
    for (auto it = m_failedCopies.cbegin(); it != m_failedCopies.cend(); ++it)
        if (!outcome.failuresLookedAt.contains(it.key()))
            failed.insert(it.key(), it.value());
    m_failedCopies = failed;
    m_refusedForRoom = outcome.refusedForRoom;
    m_polledLooks = outcome.polledLooks;

    // Each package is copied on its own, side by side with the others and with the next scans.
    const QString localRoot = localRootURL();
    for (const ScanOutcome::Ready &package : outcome.ready) {
        if (m_copies.contains(package.id))
            continue;
        const CopyJob job{package, localRoot, m_downloads, m_cancel, m_options.copyFolder};
        QObject *context = m_context.get();
        m_copies.insert(package.id, QFuture<void>(Async::submit(Pool::Shared, [this, job, context] {
                            const CopyOutcome copied = runCopyJob(job);
                            Async::onMain(context, [this, copied] { finishCopy(copied); });
                        })));
    }
    // A long copy holds back no report that came in beside it: what came in is handed over at the next scan.
    if (m_receivedSinceHandOver && !m_copies.isEmpty())
        reloadAfterReceiving();
    m_importInProgress = false;
    if (done)
        done();
}

void NolvarisFieldReportReceiver::finishCopy(const CopyOutcome &outcome)
{
    m_copies.remove(outcome.id);
    m_polledLooks.remove(outcome.id);
    if (outcome.error) {
        if (!outcome.passing)
            m_failedCopies.insert(outcome.id, outcome.fingerprint);
        if (!m_cancel.isCancelled())
            logImportError(outcome.id, *outcome.error);
        return;
    }
    if (!outcome.stagingPath)
        return;
    // A deletion may have happened while the copy ran: the list is looked at again here.
    const QString localRoot = localRootURL();
    const QString staging = *outcome.stagingPath;
    const auto removeLater = [staging] { Async::start(Pool::Shared, [staging] { removeQuietly(staging); }); };
    if (readDeletedList(localRoot).ids.contains(outcome.id)) {
        removeLater();
        return;
    }
    const QString destination = localRoot + QLatin1Char('/') + uuidText(outcome.id);
    if (const std::optional<QString> error = PackageFiles::renameNoReplace(staging, destination)) {
        removeLater();
        logImportError(outcome.id, *error);
        return;
    }
    VeskLog(QStringLiteral("NOLVARIS Field Report received: ") + escapedForLog(outcome.title));
    // Reports whose copies end together are handed over together, once the last of them is in.
    m_receivedSinceHandOver = true;
    if (m_copies.isEmpty())
        reloadAfterReceiving();
}

void NolvarisFieldReportReceiver::reloadAfterReceiving()
{
    const quint64 handOvers = m_handOvers;
    m_receivedSinceHandOver = false;
    ++m_reloads;
    Async::run(
        Pool::Shared, m_context.get(),
        [localRoot = localRootURL(), downloads = m_downloads] { return readLocalStore(localRoot, *downloads); },
        [this, handOvers](const QVector<NolvarisReceivedFieldReport> &reports) {
            --m_reloads;
            // A deletion meanwhile has handed over a newer list already; of several reloads under way, the
            // last to end hands over the store as it is then.
            if (handOvers == m_handOvers && m_reloads == 0)
                handOver(reports);
        });
}

void NolvarisFieldReportReceiver::deleteReport(const NolvarisReceivedFieldReport &report)
{
    const QString localRoot = localRootURL();
    const QString idText = uuidText(report.id);
    const QString expected = QDir::cleanPath(localRoot + QLatin1Char('/') + idText);
    const QString folder = report.folderURL.isLocalFile() ? QDir::cleanPath(report.folderURL.toLocalFile()) : QString();
    if (folder != expected)
        throw DomainError(QStringLiteral("NolvarisFieldReportReceiver"), 1,
                          QStringLiteral("Unexpected Field Report location."));

    DeletedList list = readDeletedList(localRoot);
    if (!QDir().mkpath(localRoot))
        throw fileError(QStringLiteral("The folder \u201CFieldReports\u201D couldn't be created."));
    const QString listPath = deletedListPath(localRoot);
    if (list.unreadable) {
        // The only record of earlier deletions is kept aside, never written over.
        const QString aside = listPath + QStringLiteral(".unreadable-")
            + m_clock.now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        if (const std::optional<QString> error = PackageFiles::renameNoReplace(listPath, aside))
            throw fileError(*error);
        VeskLog(QStringLiteral("NOLVARIS Field Reports: unreadable deleted list moved aside to ")
                + QFileInfo(aside).fileName());
    }
    list.ids.insert(report.id);
    QJsonArray ids;
    for (const QUuid &id : std::as_const(list.ids))
        ids.append(uuidText(id));
    if (const std::optional<QString> error =
            PackageFiles::writeAtomically(listPath, QJsonDocument(ids).toJson(QJsonDocument::Compact)))
        throw fileError(*error);

    const QString edits = localRoot + QStringLiteral("/.FieldReportEdits/") + idText;
    if (PackageFiles::kindAt(edits) != PackageFiles::Kind::missing)
        moveToTrash(edits);
    if (PackageFiles::kindAt(expected) != PackageFiles::Kind::missing)
        moveToTrash(expected);
    loadLocalReports();
}

void NolvarisFieldReportReceiver::removeQuietly(const QString &path)
{
    if (PackageFiles::kindAt(path) == PackageFiles::Kind::folder)
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}
