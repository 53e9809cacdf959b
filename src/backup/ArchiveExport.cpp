#include "backup/VeskCompleteArchive.h"

#include "platform/ParallelFiles.h"
#include "backup/SafeFiles.h"
#include "backup/SqliteBackup.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "library/ManagedFolderRemoval.h"
#include "library/SQLiteDatabase.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

using Archive = VeskCompleteArchive;

// One file to copy into staging and record.
struct ExportCopy
{
    QString source;
    QString archivePath;
};

bool existsInExport(const QString &path)
{
    return SafeFiles::typeOf(path).has_value();
}

// Mirrors a folder of the library below `archivePrefix` in staging: folders as the walk meets them,
// then every regular file copied and recorded on a few threads. Links fail; other entries go to
// `onSpecial`, which may throw. Entries that `leaveOut` accepts are passed over.
QVector<Archive::FileRecord> mirrorIntoExport(const QString &folder, const QString &staging,
                                              const QString &archivePrefix, const QString &cannotEnumerate,
                                              const QString &linkMessage,
                                              const std::function<void(const QString &path)> &onSpecial,
                                              const std::function<bool(const QString &relativePath)> &leaveOut = {})
{
    QVector<ExportCopy> copies;
    // Files directly below the folder need its counterpart too.
    SafeFiles::makeFolders(staging + QLatin1Char('/') + archivePrefix);
    const bool started = SafeFiles::walk(
        folder, false,
        [&](const SafeFiles::Entry &entry) {
            if (leaveOut && leaveOut(entry.relativePath))
                return;
            const QString archivePath = archivePrefix + entry.relativePath;
            switch (entry.type) {
            case SafeFiles::EntryType::symbolicLink: throw Archive::ArchiveError::verificationFailed(linkMessage + entry.path);
            case SafeFiles::EntryType::folder: SafeFiles::makeFolders(staging + QLatin1Char('/') + archivePath); return;
            case SafeFiles::EntryType::regularFile: copies.append({entry.path, archivePath}); return;
            case SafeFiles::EntryType::special: onSpecial(entry.path); return;
            }
        },
        true);
    if (!started)
        throw Archive::ArchiveError::verificationFailed(cannotEnumerate);

    QVector<Archive::FileRecord> records(copies.size());
    Archive::FileRecord *const written = records.data();
    ParallelFiles::run(copies.size(), [&](qsizetype index) {
        const ExportCopy &copy = copies.at(index);
        const QString destination = staging + QLatin1Char('/') + copy.archivePath;
        SafeFiles::copyRegularFile(copy.source, destination);
        written[index] = Archive::fileRecord(destination, copy.archivePath);
    });
    return records;
}

// The target may not be the library or lie inside it, also when reached through a link.
bool insideLibrary(const QString &target, const QString &library)
{
    const auto within = [](const QString &path, const QString &folder) {
        return path == folder || path.startsWith(folder + QLatin1Char('/'));
    };
    return within(QDir::cleanPath(target), QDir::cleanPath(library))
           || within(ParallelFiles::resolvedPath(target), ParallelFiles::resolvedPath(library));
}

QString managedPrefixOf(const QString &items, const QUuid &id)
{
    return QDir::cleanPath(items + QLatin1Char('/') + uuidText(id)) + QLatin1Char('/');
}

// The archived memories or groups in the order the store showed them when the export began; those it did
// not show yet come after that, newest memories first and new groups last, as the store adds them.
template <typename Value>
QVector<Value> inShownOrder(QVector<Value> archived, const QVector<Value> &shown, bool unknownFirst)
{
    QHash<QUuid, qsizetype> place;
    for (qsizetype i = 0; i < shown.size(); ++i)
        place.insert(shown.at(i).id, i);
    const qsizetype unknown = unknownFirst ? -1 : shown.size();
    std::stable_sort(archived.begin(), archived.end(), [&](const Value &a, const Value &b) {
        return place.value(a.id, unknown) < place.value(b.id, unknown);
    });
    return archived;
}

// The memory whose folder below Items holds the entry, when its first component is a memory id.
std::optional<QUuid> owningMemoryOf(const QString &relativePath)
{
    const QString first = relativePath.section(QLatin1Char('/'), 0, 0);
    const auto id = parseUuid(first);
    if (!id || uuidText(*id) != first)
        return std::nullopt;
    return id;
}

} // namespace

VeskCompleteArchive::Locations VeskCompleteArchive::Locations::standard()
{
    return {Paths::applicationSupport(), Paths::settingsFile()};
}

QString VeskCompleteArchive::Locations::libraryFolder(const QString &name) const
{
    return QDir::cleanPath(applicationSupport + QLatin1Char('/') + name);
}

QString VeskCompleteArchive::Locations::realApplicationSupport() const
{
    const QString clean = QDir::cleanPath(applicationSupport);
    const QString real = QFileInfo(clean).canonicalFilePath();
    return real.isEmpty() ? clean : real;
}

bool VeskCompleteArchive::isDiskFull(const std::exception &error)
{
    const auto *fileError = dynamic_cast<const FileSystemError *>(&error);
    return fileError && (fileError->errorNumber() == ENOSPC || fileError->errorNumber() == EDQUOT);
}

QString VeskCompleteArchive::shownDescription(const std::exception &error)
{
    return isDiskFull(error) ? QStringLiteral("The disk is full.") : describe(error);
}

QString VeskCompleteArchive::proposedArchiveName(const QDate &today)
{
    return QStringLiteral("NOLVARIS-Complete-Archive-") + today.toString(QStringLiteral("yyyy-MM-dd"));
}

VeskCompleteArchive::FileRecord VeskCompleteArchive::fileRecord(const QString &path, const QString &relativePath)
{
    const auto [size, digest] = sizeAndSHA256(path);
    return {relativePath, size, digest};
}

void VeskCompleteArchive::backupDatabase(const QString &from, const QString &to)
{
    const auto failure = SqliteBackup::copy(from, to, 100);
    if (!failure)
        return;
    switch (failure->stage) {
    case SqliteBackup::Failure::Stage::openSource: throw ArchiveError::sqlite(QStringLiteral("Cannot open source database"));
    case SqliteBackup::Failure::Stage::openDestination:
        throw ArchiveError::sqlite(QStringLiteral("Cannot create destination database"));
    case SqliteBackup::Failure::Stage::beginBackup: throw ArchiveError::sqlite(QStringLiteral("Cannot begin backup"));
    case SqliteBackup::Failure::Stage::backup:
        if (failure->stepResult == SQLITE_FULL || failure->finishResult == SQLITE_FULL)
            throw FileSystemError::fromErrno(QStringLiteral("Could not copy the database to"), to, ENOSPC);
        throw ArchiveError::sqlite(QStringLiteral("Backup did not finish (%1, %2)")
                                       .arg(failure->stepResult)
                                       .arg(failure->finishResult));
    }
}

void VeskCompleteArchive::removeIgnoringErrors(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return;
    ManagedFolderRemoval::removeTree(slash == 0 ? QStringLiteral("/") : clean.left(slash), clean.mid(slash + 1));
}

void VeskCompleteArchive::exportArchive(const QVector<VeskItem> &items, const QVector<VeskGroup> &groups,
                                        const QString &target, const QString &libraryFolderName,
                                        const Locations &locations)
{
    // 1-2. The target: new, and neither the library nor inside it once links are resolved.
    const QString library = locations.libraryFolder(libraryFolderName);
    const QString cleanTarget = QDir::cleanPath(QDir(target).absolutePath());
    if (insideLibrary(cleanTarget, library) || existsInExport(cleanTarget))
        throw ArchiveError::invalidLocation();
    // Staging and the rename work in the parent as it really is.
    const QString parent = ParallelFiles::resolvedPath(QFileInfo(cleanTarget).path());
    const QString finalPath = parent + QLatin1Char('/') + QFileInfo(cleanTarget).fileName();

    // 3. The staging folder beside the target; from here on it goes whatever happens.
    const QString staging = parent + QStringLiteral("/.vesk-export-") + uuidText(QUuid::createUuid());
    SafeFiles::makeFolders(staging);
    try {
        QVector<FileRecord> files;

        // 7-8 first. Both databases by online backup, when they exist: the records and the files are then
        // taken from the copy, so a memory saved while the export runs is wholly in the archive or not at all.
        const std::pair<QString, QString> databases[] = {
            {QStringLiteral("vesk.sqlite3"), libraryDatabasePath()},
            {QStringLiteral("Ferrold/ferrold.sqlite3"), receiptsDatabasePath()},
        };
        for (const auto &[live, copy] : databases) {
            if (!existsInExport(library + QLatin1Char('/') + live))
                continue;
            const QString destination = staging + QLatin1Char('/') + copy;
            SafeFiles::makeFolders(QFileInfo(destination).path());
            backupDatabase(library + QLatin1Char('/') + live, destination);
            files.append(fileRecord(destination, copy));
        }
        // Without a library database only the memories the store showed can be recorded.
        std::optional<SQLiteDatabase::CopyContents> archived;
        if (existsInExport(staging + QLatin1Char('/') + libraryDatabasePath()))
            archived = SQLiteDatabase::readCopyAt(staging + QLatin1Char('/') + libraryDatabasePath());
        const QVector<VeskItem> memories = archived ? inShownOrder(archived->items, items, true) : items;
        QSet<QUuid> rows;
        if (archived)
            for (const auto &row : std::as_const(archived->storedFiles))
                if (const auto id = parseUuid(row.first))
                    rows.insert(*id);

        // 4. Items, every folder and regular file; a link fails, other entries are left out, and so is the
        // folder of a memory that the archived database does not hold (saved after the copy, or a leftover).
        const QString itemsFolder = Paths::itemsFolder(library);
        if (QFileInfo(itemsFolder).isDir())
            files += mirrorIntoExport(itemsFolder, staging, QStringLiteral("Originals/"),
                                      QStringLiteral("Cannot enumerate Items"), QStringLiteral("Symbolic link in Items: "),
                                      [](const QString &) {}, [&](const QString &relativePath) {
                                          const auto owner = owningMemoryOf(relativePath);
                                          return archived && owner && !rows.contains(*owner);
                                      });

        // 5. One record per memory.
        QVector<ItemRecord> records;
        QStringList missing;
        records.reserve(memories.size());
        for (const VeskItem &item : memories) {
            ItemRecord record{item, std::nullopt};
            const QString stored = item.filePath.value_or(QString());
            if (stored.isEmpty()) {
                records.append(record);
                continue;
            }
            const QString path = QDir::cleanPath(stored);
            if (path.startsWith(managedPrefixOf(itemsFolder, item.id))) {
                const QString archivePath = QStringLiteral("Originals/") + path.mid(itemsFolder.size() + 1);
                if (existsInExport(staging + QLatin1Char('/') + archivePath))
                    record.exportedOriginal = archivePath;
                else
                    missing << item.title + QStringLiteral(": ") + stored;
                records.append(record);
                continue;
            }
            const QString archivePath =
                QStringLiteral("ExternalOriginals/") + uuidText(item.id) + QLatin1Char('/') + QFileInfo(path).fileName();
            const QFileInfo original(path);
            if (!original.exists()) {
                missing << item.title + QStringLiteral(": ") + path;
                records.append(record);
                continue;
            }
            if (original.isDir())
                throw ArchiveError::verificationFailed(QStringLiteral("External folder: ") + path);
            const QString destination = staging + QLatin1Char('/') + archivePath;
            SafeFiles::makeFolders(QFileInfo(destination).path());
            SafeFiles::copyRegularFile(path, destination, true);
            files.append(fileRecord(destination, archivePath));
            record.exportedOriginal = archivePath;
            records.append(record);
        }

        // 6.
        if (!missing.isEmpty())
            throw ArchiveError::missingOriginals(missing);

        // 9. The receipts' originals: here anything but folders and regular files fails.
        const QString receiptOriginals = library + QStringLiteral("/Ferrold/Originals");
        if (QFileInfo(receiptOriginals).isDir())
            files += mirrorIntoExport(receiptOriginals, staging, QStringLiteral("Receipts/Originals/"),
                                      QStringLiteral("Cannot enumerate receipt originals"),
                                      QStringLiteral("Receipt original is a symbolic link: "), [](const QString &path) {
                                          throw ArchiveError::verificationFailed(
                                              QStringLiteral("Unsupported receipt original: ") + path);
                                      });

        // 10. The local state, read from the settings file as it is now.
        SafeFiles::makeFolders(staging + QStringLiteral("/Data"));
        const QString statePath = staging + QLatin1Char('/') + localStatePath();
        writeJSON(localState(UserDefaults(locations.settingsFile)), statePath);
        files.append(fileRecord(statePath, localStatePath()));

        // 11-12. The manifest and the read-me.
        ArchiveManifest manifest;
        manifest.exportedAt = QDateTime::currentDateTimeUtc();
        manifest.numberOfItems = records.size();
        manifest.groups = archived ? inShownOrder(archived->groups, groups, false) : groups;
        manifest.records = records;
        manifest.files = files;
        std::sort(manifest.files.begin(), manifest.files.end(),
                  [](const FileRecord &a, const FileRecord &b) { return a.relativePath < b.relativePath; });
        writeJSON(manifest.toJson(), staging + QLatin1Char('/') + manifestFileName());
        SafeFiles::writeAtomically(staging + QLatin1Char('/') + readMeFileName(), readMeText().toUtf8());

        // 13. Every recorded file read back from staging.
        ParallelFiles::run(files.size(), [&](qsizetype index) {
            const FileRecord &recorded = files.at(index);
            if (fileRecord(staging + QLatin1Char('/') + recorded.relativePath, recorded.relativePath) != recorded)
                throw ArchiveError::verificationFailed(recorded.relativePath);
        });

        // Every memory of the archived database has its record and, where it keeps a file, that file.
        QSet<QString> verified;
        for (const FileRecord &file : std::as_const(files))
            verified.insert(file.relativePath);
        QHash<QUuid, const ItemRecord *> recorded;
        for (const ItemRecord &record : std::as_const(records))
            recorded.insert(record.item.id, &record);
        if (archived)
            for (const VeskItem &item : std::as_const(archived->items)) {
                const ItemRecord *record = recorded.value(item.id);
                if (!record)
                    throw ArchiveError::verificationFailed(QStringLiteral("Memory without a record: ") + uuidText(item.id));
                if (item.filePath.value_or(QString()).isEmpty())
                    continue;
                if (!record->exportedOriginal || !verified.contains(*record->exportedOriginal))
                    throw ArchiveError::verificationFailed(QStringLiteral("Memory without its file: ") + uuidText(item.id));
            }

        // 14. One rename, which never replaces anything that appeared at the target meanwhile.
        SafeFiles::renameWithoutReplacing(staging, finalPath, QStringLiteral("Could not move the archive to"));
    } catch (...) {
        removeIgnoringErrors(staging);
        throw;
    }
}
