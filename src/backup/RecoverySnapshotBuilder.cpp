/*
 * Builds dated recovery snapshots of a library folder and finds the newest usable one. A snapshot
 * is assembled in a hidden staging folder: a helper thread links or copies the two file trees
 * while the calling thread copies the databases, then the settings and manifest are added. One
 * rename gives it its dated name, and only after that are older snapshots pruned. Listing, pruning
 * and the search for a good snapshot all rely on folder names that sort by time.
 */
#include "backup/RecoverySnapshotBuilder.h"

#include "backup/BackupErrors.h"
#include "backup/BinaryPropertyList.h"
#include "backup/SafeFiles.h"
#include "backup/SqliteBackup.h"
#include "backup/VeskCompleteArchive.h"
#include "platform/Clock.h"
#include "values/DateCoding.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "library/ManagedFolderRemoval.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <thread>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The leading dot keeps a folder under construction out of snapshotFolders, so it is neither
// offered for recovery nor counted when pruning.
const QString buildingPrefix = QStringLiteral(".building-");

bool exists(const QString &path)
{
    return SafeFiles::typeOf(path).has_value();
}

// Follows links, so a library tree that is itself a link to a folder still counts as one.
bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

// Removes a folder with everything in it, never following a link; failures are ignored.
void removeQuietly(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    ManagedFolderRemoval::removeTree(path.left(slash), path.mid(slash + 1));
}

} // namespace

QString FolderNameFormatter::format(const QDateTime &date) const
{
    const QDateTime local = date.toTimeZone(m_zone);
    const QDate day = local.date();
    const QTime time = local.time();
    // Zero padding and the order from year to millisecond make text order match local time order,
    // as in 2024-03-05_07-08-09-045.
    return QString::asprintf("%04d-%02d-%02d_%02d-%02d-%02d-%03d", day.year(), day.month(), day.day(), time.hour(),
                             time.minute(), time.second(), time.msec());
}

std::optional<QDateTime> FolderNameFormatter::parse(const QString &name) const
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})_(\d{2})-(\d{2})-(\d{2})-(\d{3})$)"));
    const auto match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                     match.captured(7).toInt());
    // The pattern checks only digits and separators; a name such as 2024-13-40_25-00-00-000 passes
    // it and is refused here.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime date(day, time, m_zone);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

RecoverySnapshotBuilder::RecoverySnapshotBuilder(Clock &clock, QString libraryFolder, QString settingsFile)
    : m_clock(clock), m_libraryFolder(std::move(libraryFolder)), m_settingsFile(std::move(settingsFile))
{
}

const FolderNameFormatter &RecoverySnapshotBuilder::folderNameFormatter()
{
    // The time zone is read once, on first use, and then kept for the life of the process.
    static const FolderNameFormatter formatter(QTimeZone::systemTimeZone());
    return formatter;
}

QString RecoverySnapshotBuilder::snapshotsRootURL() const
{
    return m_libraryFolder + QStringLiteral("/Recovery/Snapshots");
}

QStringList RecoverySnapshotBuilder::snapshotFolders() const
{
    // A library without a snapshots folder yields an empty list, whereas a folder that exists but
    // cannot be opened is an error.
    const QString root = snapshotsRootURL();
    if (!exists(root))
        return {};
    DIR *folder = ::opendir(QFile::encodeName(root).constData());
    if (!folder)
        FileSystemError::raise(QStringLiteral("Could not list"), root);
    QStringList names;
    while (const dirent *entry = ::readdir(folder)) {
        // Skips the two entries for the folder itself and its parent as well as staging folders.
        if (entry->d_name[0] == '.')
            continue;
        // Only real folders count: a link to a folder is neither a snapshot nor ever pruned.
        struct stat status{};
        if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
            names << QFile::decodeName(entry->d_name);
    }
    ::closedir(folder);
    // Descending names put the newest first, which both pruning and newestGoodSnapshot depend on.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a > b; });
    QStringList paths;
    for (const QString &name : names)
        paths << root + QLatin1Char('/') + name;
    return paths;
}

void RecoverySnapshotBuilder::pruneSnapshots() const
{
    // Keeps the first maximumSnapshotCount folders: with a limit of 3 and five folders, indexes 3
    // and 4 go. Any folder without a leading dot takes a place, whatever its name.
    const QStringList folders = snapshotFolders();
    for (qsizetype i = maximumSnapshotCount; i < folders.size(); ++i)
        removeQuietly(folders.at(i));
}

void RecoverySnapshotBuilder::backupDatabase(const QString &from, const QString &to)
{
    const auto failure = SqliteBackup::copy(from, to, pagesPerStep, SqliteBackup::Source::asItWas);
    if (!failure)
        return;
    // Failing to open either side is reported as an open error, any other stage as a failed
    // backup.
    const bool opening = failure->stage == SqliteBackup::Failure::Stage::openSource
                         || failure->stage == SqliteBackup::Failure::Stage::openDestination;
    throw RecoveryError(opening ? RecoveryError::Case::sqliteOpen : RecoveryError::Case::sqliteBackup,
                        failure->message);
}

int RecoverySnapshotBuilder::linkOrCopyTree(const QString &from, const QString &to)
{
    SafeFiles::makeFolders(to);
    int count = 0;
    // The walk visits every folder before its contents, so each parent exists by the time it is needed.
    SafeFiles::walk(from, true, [&](const SafeFiles::Entry &entry) {
        const QString target = to + QLatin1Char('/') + entry.relativePath;
        const QByteArray targetName = QFile::encodeName(target);
        switch (entry.type) {
        case SafeFiles::EntryType::folder:
            // A folder that is already there is accepted and filled.
            if (::mkdir(targetName.constData(), 0755) != 0 && errno != EEXIST)
                FileSystemError::raise(QStringLiteral("Could not create the folder"), target);
            return;
        case SafeFiles::EntryType::regularFile:
            // A hard link takes no extra space but shares its contents with the library file, so
            // rewriting that file in place would change the snapshot as well. Where linking fails,
            // for instance across file systems, the file is copied.
            if (::link(QFile::encodeName(entry.path).constData(), targetName.constData()) != 0)
                SafeFiles::copyRegularFile(entry.path, target);
            ++count;
            return;
        case SafeFiles::EntryType::symbolicLink:
            // Recreated as a link: its target is never read into the snapshot.
            SafeFiles::copySymbolicLink(entry.path, target);
            ++count;
            return;
        case SafeFiles::EntryType::special:
            // FIFOs, sockets and devices are left out: reading one could block or never end.
            return;
        }
    });
    return count;
}

void RecoverySnapshotBuilder::writeStateFile(const QString &to) const
{
    const UserDefaults defaults(m_settingsFile);
    BinaryPropertyList::Dictionary state{{QStringLiteral("snapshotFormat"), qint64(1)}};
    const std::pair<const char *, const char *> copied[] = {
        {"Vesk.ManualTags.v1", "manualTags"},
        {"Vesk.UsageSignals.v1", "usageSignals"},
        {"Vesk.PersonTimeline.Edits.v1", "Vesk.PersonTimeline.Edits.v1"},
        {"NOLVARIS.Pets.Confirmed.v1", "NOLVARIS.Pets.Confirmed.v1"},
    };
    // Settings without stored data are left out, so a reader must expect missing keys;
    // snapshotFormat is always present.
    for (const auto &[key, name] : copied)
        if (const auto bytes = defaults.data(QLatin1String(key)))
            state.append({QLatin1String(name), *bytes});
    SafeFiles::writeAtomically(to, BinaryPropertyList::serialize(state));
}

std::optional<QString> RecoverySnapshotBuilder::newestGoodSnapshot() const
{
    QStringList folders;
    try {
        // A listing that fails counts as having no snapshot, so the caller gets an empty result
        // instead of an exception.
        folders = snapshotFolders();
    } catch (const std::exception &) {
        return std::nullopt;
    }
    for (const QString &folder : std::as_const(folders)) {
        const QString database = folder + QStringLiteral("/vesk.sqlite3");
        // quickCheck returns a description of the damage, so an empty result means the database
        // passed. Damaged snapshots are passed over in favour of older ones.
        if (exists(database) && !SqliteBackup::quickCheck(database))
            return folder;
    }
    return std::nullopt;
}

std::optional<QString> RecoverySnapshotBuilder::newestGoodSnapshot(const QString &libraryFolder)
{
    // The search reads neither the clock nor the settings file, so placeholders are enough here.
    return RecoverySnapshotBuilder(Clock::system(), libraryFolder, QString()).newestGoodSnapshot();
}

void RecoverySnapshotBuilder::makeSnapshot(const QString &reason) const
{
    // Old snapshots are pruned only once a new one is in place. A missing database or an exception
    // leaves them all untouched.
    if (buildSnapshot(reason))
        pruneSnapshots();
}

bool RecoverySnapshotBuilder::buildSnapshot(const QString &reason) const
{
    const QString database = m_libraryFolder + QStringLiteral("/vesk.sqlite3");
    if (!exists(database))
        return false;
    const QString root = snapshotsRootURL();
    SafeFiles::makeFolders(root);
    const QString finalFolder = root + QLatin1Char('/') + folderNameFormatter().format(m_clock.now());
    // Staging lies in the same root as the final folder, so the closing rename stays within one
    // folder; the UUID keeps concurrent or abandoned builds apart.
    const QString stagingName = buildingPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString staging = root + QLatin1Char('/') + stagingName;
    SafeFiles::makeFolders(staging);

    try {
        // The two trees are mirrored on a helper thread while the databases are copied here; a
        // failure is reported as the first failing step in the order database, Items, receipts
        // database, receipt originals.
        const QString items = Paths::itemsFolder(m_libraryFolder);
        const QString originals = m_libraryFolder + QStringLiteral("/Ferrold/Originals");
        int itemsCount = 0;
        int originalsCount = 0;
        std::exception_ptr itemsFailure;
        std::exception_ptr originalsFailure;
        std::thread trees([&] {
            try {
                if (isFolder(items))
                    itemsCount = linkOrCopyTree(items, Paths::itemsFolder(staging));
            } catch (...) {
                // An exception leaving the thread function would end the process, so it is carried
                // over to the calling thread. After a failure in Items the originals are not
                // attempted.
                itemsFailure = std::current_exception();
                return;
            }
            try {
                if (isFolder(originals))
                    originalsCount = linkOrCopyTree(originals, staging + QStringLiteral("/Ferrold/Originals"));
            } catch (...) {
                originalsFailure = std::current_exception();
            }
        });
        // Failures on this side are also held back until the join, since destroying a thread that
        // is still joinable ends the process.
        std::exception_ptr databaseFailure;
        std::exception_ptr receiptsFailure;
        try {
            backupDatabase(database, staging + QStringLiteral("/vesk.sqlite3"));
            // A damaged library is never kept as a snapshot: it would push a good one out.
            if (const std::optional<QString> damage = SqliteBackup::quickCheck(staging + QStringLiteral("/vesk.sqlite3")))
                throw RecoveryError(RecoveryError::Case::sqliteBackup,
                                    QStringLiteral("the library database is damaged (%1)").arg(*damage));
        } catch (...) {
            databaseFailure = std::current_exception();
        }
        const QString receipts = m_libraryFolder + QStringLiteral("/Ferrold/ferrold.sqlite3");
        // A failed main database is reported first anyway, so the receipts copy is skipped.
        if (!databaseFailure && exists(receipts)) {
            try {
                // The helper thread creates this folder only if there are originals, and perhaps
                // later than this point.
                SafeFiles::makeFolders(staging + QStringLiteral("/Ferrold"));
                backupDatabase(receipts, staging + QStringLiteral("/Ferrold/ferrold.sqlite3"));
            } catch (...) {
                receiptsFailure = std::current_exception();
            }
        }
        // The counts and exceptions written by the helper may be read only after this join.
        trees.join();
        for (const std::exception_ptr &failure : {databaseFailure, itemsFailure, receiptsFailure, originalsFailure})
            if (failure)
                std::rethrow_exception(failure);
        writeStateFile(staging + QStringLiteral("/Vesk-State.plist"));

        QJsonObject manifest;
        manifest.insert(QStringLiteral("version"), 1);
        manifest.insert(QStringLiteral("createdAt"), DateCoding::iso8601(m_clock.now()));
        manifest.insert(QStringLiteral("reason"), reason);
        manifest.insert(QStringLiteral("managedFileCount"), itemsCount + originalsCount);
        manifest.insert(QStringLiteral("secureValuesIncluded"), false);
        VeskCompleteArchive::writeJSON(manifest, staging + QStringLiteral("/manifest.json"));

        // Two snapshots can get the same millisecond name, and a rename cannot replace a folder
        // that has contents. Since removeQuietly hides its failures, the folder is looked for
        // again.
        if (exists(finalFolder)) {
            removeQuietly(finalFolder);
            if (exists(finalFolder))
                throw FileSystemError::fromErrno(QStringLiteral("Could not remove"), finalFolder, EEXIST);
        }
        // This step publishes the snapshot, so everything in it must be written before.
        if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(finalFolder).constData()) != 0)
            FileSystemError::raise(QStringLiteral("Could not move the snapshot to"), finalFolder);
    } catch (...) {
        removeQuietly(staging);
        throw;
    }
    return true;
}
