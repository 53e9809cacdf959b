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
    struct Staged
    {
        QUuid id;
        QString stagingPath;
        QString title;
    };
    QString cloudRoot; // set when this scan found the container
    QVector<Staged> staged;
    FailedCopies failedCopies; // the packages whose copy failed, as they were then
};

namespace {

struct ScanJob
{
    QString cloudRoot;
    std::function<QString()> containerLookup;
    QString localRoot;
    std::shared_ptr<CloudDownloadState> downloads;
    Async::CancellationToken token;
    NolvarisFieldReportReceiver::FailedCopies failedCopies;
};

// Why the package may not be copied: a file over the attachment limit, or more bytes than the
// library's disk can take while keeping its reserve. Looked at before anything is written.
std::optional<QString> copyRefusal(const QString &package, const QString &localRoot)
{
    qint64 total = 0;
    std::optional<QString> refusal;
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
    return OutsideFiles::spaceShortfall(localRoot, total);
}

// Everything of a scan but the final move: listing, validation, the staging copy and its check.
NolvarisFieldReportReceiver::ScanOutcome runScanJob(const ScanJob &job)
{
    NolvarisFieldReportReceiver::ScanOutcome outcome;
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
    // A package whose copy failed is tried again only once it has changed; the others are forgotten.
    const auto noteFailure = [&](const QUuid &id, const QString &fingerprint, const QString &description) {
        outcome.failedCopies.insert(id, fingerprint);
        logImportError(id, description);
    };
    for (const QFileInfo &child : *children) {
        if (job.token.isCancelled())
            break;
        const std::optional<QUuid> id = parseUuid(child.fileName());
        if (!id)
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
        if (job.failedCopies.value(*id) == fingerprint) {
            outcome.failedCopies.insert(*id, fingerprint);
            continue;
        }
        const std::optional<NolvarisFieldReportReceiver::Manifest> manifest =
            NolvarisFieldReportReceiver::validateReportFolder(child.filePath(), *id, downloads);
        if (!manifest)
            continue;
        if (const std::optional<QString> refusal = copyRefusal(child.filePath(), job.localRoot)) {
            noteFailure(*id, fingerprint, *refusal);
            continue;
        }
        if (!QDir().mkpath(job.localRoot)) {
            logImportError(*id, QStringLiteral("The folder \u201CFieldReports\u201D couldn't be created."));
            continue;
        }
        const QString staging = job.localRoot + QStringLiteral("/.staging-") + uuidText(QUuid::createUuid());
        if (const std::optional<QString> error = OutsideFiles::copyFolder(child.filePath(), staging, job.token)) {
            NolvarisFieldReportReceiver::removeQuietly(staging);
            if (job.token.isCancelled())
                logImportError(*id, *error);
            else
                noteFailure(*id, fingerprint, *error);
            continue;
        }
        if (!NolvarisFieldReportReceiver::validateReportFolder(staging, *id, downloads)) {
            NolvarisFieldReportReceiver::removeQuietly(staging);
            continue;
        }
        outcome.staged.append({*id, staging, manifest->report.title});
    }
    if (job.token.isCancelled()) {
        for (const auto &staged : std::as_const(outcome.staged))
            NolvarisFieldReportReceiver::removeQuietly(staged.stagingPath);
        outcome.staged.clear();
    }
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
}

NolvarisFieldReportReceiver::~NolvarisFieldReportReceiver()
{
    m_cancel.cancel();
    if (m_worker)
        m_worker->cancel();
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
    if (m_importInProgress) {
        if (done)
            done();
        return;
    }
    m_importInProgress = true;
    ScanJob job;
    job.cloudRoot = m_cloudRoot;
    job.localRoot = localRootURL();
    job.downloads = m_downloads;
    job.token = m_cancel;
    job.failedCopies = m_failedCopies;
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
    m_failedCopies = outcome.failedCopies;
    const auto finish = [this, done] {
        m_importInProgress = false;
        if (done)
            done();
    };
    if (outcome.staged.isEmpty()) {
        finish();
        return;
    }

    // A deletion may have happened while the copies ran: the list is looked at again here.
    const QString localRoot = localRootURL();
    const QSet<QUuid> deleted = readDeletedList(localRoot).ids;
    QStringList leftovers;
    bool received = false;
    for (const ScanOutcome::Staged &staged : outcome.staged) {
        if (deleted.contains(staged.id)) {
            leftovers << staged.stagingPath;
            continue;
        }
        const QString destination = localRoot + QLatin1Char('/') + uuidText(staged.id);
        if (const std::optional<QString> error = PackageFiles::renameNoReplace(staged.stagingPath, destination)) {
            leftovers << staged.stagingPath;
            logImportError(staged.id, *error);
            continue;
        }
        VeskLog(QStringLiteral("NOLVARIS Field Report received: ") + escapedForLog(staged.title));
        received = true;
    }
    if (!leftovers.isEmpty())
        Async::start(Pool::Shared, [leftovers] {
            for (const QString &path : leftovers)
                removeQuietly(path);
        });
    if (!received) {
        finish();
        return;
    }
    const quint64 handOvers = m_handOvers;
    Async::run(
        Pool::Shared, m_context.get(),
        [localRoot, downloads = m_downloads] { return readLocalStore(localRoot, *downloads); },
        [this, handOvers, finish](const QVector<NolvarisReceivedFieldReport> &reports) {
            // A deletion meanwhile has handed over a newer list already.
            if (handOvers == m_handOvers)
                handOver(reports);
            finish();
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
