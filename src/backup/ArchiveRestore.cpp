#include "backup/VeskCompleteArchive.h"

#include "backup/ParallelFiles.h"
#include "backup/SafeFiles.h"
#include "capture/FileDigest.h"
#include "platform/Async.h"
#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <mutex>
#include <sqlite3.h>
#include <unistd.h>

namespace {

using Archive = VeskCompleteArchive;

// The live entries a restore replaces, in the order they move aside.
const char *const replacedEntries[] = {"vesk.sqlite3", "vesk.sqlite3-wal", "vesk.sqlite3-shm", "vesk.sqlite3-journal",
                                       "Items", "Ferrold"};

bool restoreEntryExists(const QString &path)
{
    return SafeFiles::typeOf(path).has_value();
}

// The archive's file records by their standardized path.
using ListedFiles = QHash<QString, Archive::FileRecord>;

// Copies a regular file into a new file while hashing what it reads; the copy stands only when
// size and digest are those of the record.
void installListedFile(const QString &from, const QString &to, const Archive::FileRecord &record)
{
    FileDigest::Sha256 hash;
    qint64 total = 0;
    SafeFiles::copyRegularFileReading(from, to, 0644, [&](const char *data, qsizetype size) {
        hash.update(QByteArray::fromRawData(data, int(size)));
        total += size;
    });
    if (total != record.byteCount || Archive::hexString(hash.finish()).join(QString()) != record.sha256)
        throw Archive::restoreError(QStringLiteral("Archive integrity check failed: ") + record.relativePath);
}

// The files the install copies, whose digests it checks as it reads them.
bool hashedByInstall(const QString &relativePath)
{
    return relativePath.startsWith(QStringLiteral("Originals/"))
        || relativePath.startsWith(QStringLiteral("Receipts/Originals/"))
        || relativePath == Archive::libraryDatabasePath() || relativePath == Archive::receiptsDatabasePath();
}

// Installs the tree `archivePrefix` of the pending folder at `to`: its folders, and of its files only
// those the manifest lists with a matching digest. Answers the archive paths of the files installed.
QSet<QString> installListedTree(const QString &pending, const QString &archivePrefix, const QString &to,
                                const ListedFiles &listed)
{
    const QString from = pending + QLatin1Char('/') + archivePrefix;
    SafeFiles::makeFolders(to);
    QVector<std::pair<QString, Archive::FileRecord>> files;
    QStringList refused;
    SafeFiles::walk(
        from, false,
        [&](const SafeFiles::Entry &entry) {
            if (entry.type == SafeFiles::EntryType::folder) {
                SafeFiles::makeFolders(to + QLatin1Char('/') + entry.relativePath);
                return;
            }
            const QString archivePath = archivePrefix + QLatin1Char('/') + entry.relativePath;
            const auto record = listed.constFind(archivePath);
            if (entry.type == SafeFiles::EntryType::regularFile && record != listed.constEnd())
                files.append({entry.relativePath, *record});
            else
                refused << archivePath;
        },
        true);
    ParallelFiles::run(files.size(), [&](qsizetype index) {
        const auto &[relative, record] = files.at(index);
        installListedFile(from + QLatin1Char('/') + relative, to + QLatin1Char('/') + relative, record);
    });
    for (const QString &path : std::as_const(refused))
        VeskLog(QStringLiteral("NOLVARIS restore left out a file the archive does not list: ") + escapedForLog(path));
    QSet<QString> installed;
    for (const auto &file : std::as_const(files))
        installed.insert(file.second.relativePath);
    return installed;
}

// One database of the pending folder, which must be listed with its digest.
void installListedDatabase(const QString &pending, const QString &archivePath, const QString &to,
                           const ListedFiles &listed)
{
    const auto record = listed.constFind(archivePath);
    if (record == listed.constEnd())
        throw Archive::restoreError(QStringLiteral("Missing or unsafe archived file: ") + archivePath);
    installListedFile(pending + QLatin1Char('/') + archivePath, to, *record);
}

// Runs `update` on a read-write connection to the installed database, inside one transaction.
void updateInstalledDatabase(const QString &path, const std::function<void(sqlite3 *db)> &update)
{
    sqlite3 *db = nullptr;
    const auto fail = [&](const QString &what) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("Unknown SQLite error");
        sqlite3_close(db);
        throw Archive::restoreError(what + QFileInfo(path).fileName() + QStringLiteral(": ") + message);
    };
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail(QStringLiteral("Cannot open restored database "));
    // Nothing else of the restore waits for the disk either: an fsync here would wait for every
    // file just installed to reach it.
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("Cannot update restored database "));
    try {
        update(db);
    } catch (const DomainError &) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        fail(QStringLiteral("Cannot update restored database "));
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("Cannot update restored database "));
    sqlite3_close(db);
}

// Sets one text column by id; throws when the statement fails.
void setPathsById(sqlite3 *db, const char *sql, const QHash<QString, QString> &pathsById)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw Archive::restoreError(QString());
    for (auto it = pathsById.constBegin(); it != pathsById.constEnd(); ++it) {
        const QByteArray path = it.value().toUtf8();
        const QByteArray id = it.key().toUtf8();
        sqlite3_bind_text(statement, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        const int result = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (result != SQLITE_DONE) {
            sqlite3_finalize(statement);
            throw Archive::restoreError(QString());
        }
    }
    sqlite3_finalize(statement);
}

// A managed memory's stored path still names the exporting library: it moves onto this library's
// Items at the same place below it. Outside originals keep their recorded path.
void rebaseMemoryPaths(const QString &database, const QString &items, const QVector<Archive::ItemRecord> &records)
{
    const QString prefix = QStringLiteral("Originals/");
    QHash<QString, QString> paths;
    for (const Archive::ItemRecord &record : records) {
        if (!record.exportedOriginal)
            continue;
        const QString archivePath = QDir::cleanPath(*record.exportedOriginal);
        if (!archivePath.startsWith(prefix) || archivePath.startsWith(QStringLiteral("Originals/../")))
            continue;
        paths.insert(uuidText(record.item.id), items + QLatin1Char('/') + archivePath.mid(prefix.size()));
    }
    if (paths.isEmpty())
        return;
    updateInstalledDatabase(database, [&](sqlite3 *db) {
        setPathsById(db, "UPDATE vesks SET file_path = ?1 WHERE id = ?2", paths);
    });
}

// A receipt's original moves onto this library's Ferrold/Originals when its copy was installed.
void rebaseReceiptPaths(const QString &database, const QString &originals, const QSet<QString> &installed)
{
    const QString marker = QStringLiteral("/Ferrold/Originals/");
    updateInstalledDatabase(database, [&](sqlite3 *db) {
        sqlite3_stmt *statement = nullptr;
        // A receipts database without the table has nothing to move.
        if (sqlite3_prepare_v2(db, "SELECT id, original_file_path FROM receipts", -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return;
        }
        QHash<QString, QString> paths;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const QString id = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            const QString stored = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)));
            const qsizetype at = stored.lastIndexOf(marker);
            if (at < 0)
                continue;
            const QString relative = QDir::cleanPath(stored.mid(at + marker.size()));
            if (installed.contains(QStringLiteral("Receipts/Originals/") + relative))
                paths.insert(id, originals + QLatin1Char('/') + relative);
        }
        sqlite3_finalize(statement);
        setPathsById(db, "UPDATE receipts SET original_file_path = ?1 WHERE id = ?2", paths);
    });
}

// Copies what the restore installs into `installing`, beside the library, so that a refused file
// moves nothing: the copies of "Originals" as "Items", of the library database with its memories'
// paths moved onto `library`, and the receipts store as "Ferrold". Answers the entries made, in the
// order they are installed.
QStringList prepareInstall(const QString &pending, const QString &installing, const QString &library,
                           const Archive::ArchiveManifest &manifest, const ListedFiles &listed)
{
    QStringList entries;
    SafeFiles::makeFolders(installing);
    if (QFileInfo(pending + QStringLiteral("/Originals")).isDir()) {
        installListedTree(pending, QStringLiteral("Originals"), installing + QStringLiteral("/Items"), listed);
        entries << QStringLiteral("Items");
    }
    const QString database = installing + QStringLiteral("/vesk.sqlite3");
    installListedDatabase(pending, Archive::libraryDatabasePath(), database, listed);
    entries << QStringLiteral("vesk.sqlite3");
    rebaseMemoryPaths(database, library + QStringLiteral("/Items"), manifest.records);

    const bool hasReceiptsDatabase = restoreEntryExists(pending + QLatin1Char('/') + Archive::receiptsDatabasePath());
    if (restoreEntryExists(pending + QStringLiteral("/Receipts")) || hasReceiptsDatabase) {
        const QString ferrold = installing + QStringLiteral("/Ferrold");
        SafeFiles::makeFolders(ferrold);
        entries << QStringLiteral("Ferrold");
        QSet<QString> receiptOriginals;
        if (QFileInfo(pending + QStringLiteral("/Receipts/Originals")).isDir())
            receiptOriginals = installListedTree(pending, QStringLiteral("Receipts/Originals"),
                                                 ferrold + QStringLiteral("/Originals"), listed);
        if (hasReceiptsDatabase) {
            installListedDatabase(pending, Archive::receiptsDatabasePath(), ferrold + QStringLiteral("/ferrold.sqlite3"),
                                  listed);
            rebaseReceiptPaths(ferrold + QStringLiteral("/ferrold.sqlite3"),
                               library + QStringLiteral("/Ferrold/Originals"), receiptOriginals);
        }
    }
    return entries;
}

// The five settings from the archive's local state; an unreadable state leaves them as they are.
void restoreLocalState(const QString &path, UserDefaults &defaults)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject state = document.object();
    for (auto it = state.constBegin(); it != state.constEnd(); ++it)
        if (!it.value().isString())
            return;
    for (const QString &key : Archive::localStateKeys()) {
        const auto decoded = QByteArray::fromBase64Encoding(state.value(key).toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (state.contains(key) && decoded)
            defaults.setData(key, *decoded);
        else
            defaults.remove(key);
    }
}

Archive::NoticePresenter &noticePresenter()
{
    static Archive::NoticePresenter presenter;
    return presenter;
}

} // namespace

std::optional<VeskCompleteArchive::StartupNotice> VeskCompleteArchive::applyPendingRestore(
    const Locations &locations, UserDefaults &defaults, const std::function<void(const QString &appliedFolder)> &removeApplied)
{
    // 1.
    const QString support = QDir::cleanPath(locations.applicationSupport);
    const QString pending = support + QLatin1Char('/') + pendingRestoreFolderName();
    if (!restoreEntryExists(pending))
        return std::nullopt;
    const QString safety = support + QLatin1Char('/') + safetyFolderName();
    const QString library = locations.libraryFolder();

    const QString installFolder =
        support + QStringLiteral("/.NOLVARIS-Restore-Installing-") + uuidText(QUuid::createUuid());

    QStringList movedAside;
    QStringList installed;
    bool undoable = false;
    bool installing = false;
    try {
        // 2-4. The digests of the files installed are checked by the copy that installs them, so
        // each is read once.
        validateArchive(pending, hashedByInstall);
        QFile manifestFile(pending + QLatin1Char('/') + manifestFileName());
        if (!manifestFile.open(QIODevice::ReadOnly))
            FileSystemError::raise(QStringLiteral("Could not read"), manifestFile.fileName());
        const ArchiveManifest manifest = ArchiveManifest::decode(manifestFile.readAll());
        ListedFiles listed;
        for (const FileRecord &record : manifest.files)
            listed.insert(QDir::cleanPath(record.relativePath), record);
        if (restoreEntryExists(safety))
            throw restoreError(QStringLiteral("A previous pre-restore safety copy exists at ") + safety
                               + QStringLiteral(". Move it to a safe location before completing another restore."));
        // 7, copied before anything moves: only listed files with their recorded digest enter the library.
        const QStringList prepared = prepareInstall(pending, installFolder, library, manifest, listed);
        SafeFiles::makeFolders(safety);

        // 5-6.
        undoable = true;
        SafeFiles::makeFolders(library);
        for (const char *name : replacedEntries) {
            const QString entry = QString::fromLatin1(name);
            if (!restoreEntryExists(library + QLatin1Char('/') + entry))
                continue;
            SafeFiles::renameWithoutReplacing(library + QLatin1Char('/') + entry, safety + QLatin1Char('/') + entry);
            movedAside << entry;
        }
        installing = true;

        // 7.
        for (const QString &entry : prepared) {
            SafeFiles::renameWithoutReplacing(installFolder + QLatin1Char('/') + entry, library + QLatin1Char('/') + entry);
            installed << entry;
        }
        undoable = false;
        ::rmdir(QFile::encodeName(installFolder).constData());

        // 8.
        restoreLocalState(pending + QLatin1Char('/') + localStatePath(), defaults);

        // 9. Out of the pending name first, so a folder that cannot be removed is never applied again.
        const QString applied = support + QStringLiteral("/.NOLVARIS-Restore-Applied-") + uuidText(QUuid::createUuid());
        SafeFiles::renameWithoutReplacing(pending, applied);
        if (removeApplied)
            removeApplied(applied);
        else
            removeAppliedRestore(applied);
    } catch (const std::exception &error) {
        if (undoable) {
            if (installing) {
                for (qsizetype i = installed.size() - 1; i >= 0; --i)
                    removeIgnoringErrors(library + QLatin1Char('/') + installed.at(i));
                // Whatever else has these names goes too: every live entry of them is in the safety
                // folder by now.
                for (const char *name : replacedEntries)
                    removeIgnoringErrors(library + QLatin1Char('/') + QString::fromLatin1(name));
            }
            for (qsizetype i = movedAside.size() - 1; i >= 0; --i) {
                try {
                    SafeFiles::renameWithoutReplacing(safety + QLatin1Char('/') + movedAside.at(i), library + QLatin1Char('/') + movedAside.at(i));
                } catch (const FileSystemError &) {
                }
            }
            // An empty safety folder would refuse every later restore.
            ::rmdir(QFile::encodeName(safety).constData());
        }
        removeIgnoringErrors(installFolder);
        const QString description = errorDescription(error);
        VeskLog(QStringLiteral("NOLVARIS restore was not completed: ") + description);
        return StartupNotice{QStringLiteral("NOLVARIS Restore Not Completed"),
                             QStringLiteral("Your restore could not finish: ") + description
                                 + QStringLiteral(". The pending archive has been preserved."),
                             true};
    }

    // 10-11.
    VeskLog(QStringLiteral("NOLVARIS: Complete archive restored; prior live data saved at ") + safety);
    return StartupNotice{QStringLiteral("NOLVARIS Collection Restored"),
                         QStringLiteral("Your archived memories, People and Pets associations, and available Receipts "
                                        "have been restored. A safety copy of your previous collection was preserved."),
                         false};
}

void VeskCompleteArchive::removeAppliedRestore(const QString &appliedFolder)
{
    removeIgnoringErrors(appliedFolder);
    if (restoreEntryExists(appliedFolder))
        VeskLog(QStringLiteral("NOLVARIS: Could not remove the applied restore folder; it remains at ") + appliedFolder);
}

QStringList VeskCompleteArchive::leftoverRestoreFolders(const QString &applicationSupport)
{
    QStringList leftovers;
    const QString support = QDir::cleanPath(applicationSupport);
    const QStringList names = QDir(support).entryList({QStringLiteral(".NOLVARIS-Restore-Applied-*"),
                                                      QStringLiteral(".NOLVARIS-Restore-Installing-*")},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        leftovers << support + QLatin1Char('/') + name;
    return leftovers;
}

void VeskCompleteArchive::applyPendingRestore()
{
    const Locations locations = Locations::standard();
    // The applied folder is found below with any that an earlier launch left when it quit first.
    const auto notice = applyPendingRestore(locations, UserDefaults::standard(), [](const QString &) {});
    // Thousands of managed files take a while to remove; the launch need not wait for that.
    const QStringList leftovers = leftoverRestoreFolders(locations.applicationSupport);
    if (!leftovers.isEmpty())
        Async::startLowPriority([leftovers] {
            for (const QString &folder : leftovers)
                removeAppliedRestore(folder);
        });
    if (notice)
        raiseStartupNotice(*notice);
}

void VeskCompleteArchive::setStartupNoticePresenter(NoticePresenter presenter)
{
    noticePresenter() = std::move(presenter);
}

void VeskCompleteArchive::raiseStartupNotice(const StartupNotice &notice)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        showStartupNotice(notice, startupNoticeLastAttempt);
        return;
    }
    QTimer::singleShot(startupNoticeDelayMs, application, [notice] { showStartupNotice(notice, 0); });
}

void VeskCompleteArchive::showStartupNotice(const StartupNotice &notice, int attempt)
{
    if (noticePresenter() && noticePresenter()(notice))
        return;
    QCoreApplication *application = QCoreApplication::instance();
    if (attempt < startupNoticeLastAttempt && application) {
        QTimer::singleShot(startupNoticeDelayMs, application,
                           [notice, attempt] { showStartupNotice(notice, attempt + 1); });
        return;
    }
    VeskLog(QStringLiteral("NOLVARIS startup notice: ") + notice.title + QStringLiteral(": ") + notice.message);
}
