#include "backup/VeskCompleteArchive.h"

#include "platform/ParallelFiles.h"
#include "backup/SafeFiles.h"
#include "capture/FileDigest.h"
#include "platform/Async.h"
#include "platform/DescribedError.h"
#include "platform/KillPoint.h"
#include "platform/UniqueFd.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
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
                                       Paths::itemsFolderName, "Ferrold"};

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
        installListedTree(pending, QStringLiteral("Originals"), Paths::itemsFolder(installing), listed);
        entries << QLatin1String(Paths::itemsFolderName);
    }
    const QString database = installing + QStringLiteral("/vesk.sqlite3");
    installListedDatabase(pending, Archive::libraryDatabasePath(), database, listed);
    entries << QStringLiteral("vesk.sqlite3");
    rebaseMemoryPaths(database, Paths::itemsFolder(library), manifest.records);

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

// The five settings as the archive's local state gives them, in order: the bytes to store, or none to
// remove the key. None at all when the state cannot be read: the settings are left as they are.
using RestoredSettings = QVector<std::pair<QString, std::optional<QByteArray>>>;

std::optional<RestoredSettings> localStateSettings(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject state = document.object();
    for (auto it = state.constBegin(); it != state.constEnd(); ++it)
        if (!it.value().isString())
            return std::nullopt;
    RestoredSettings settings;
    for (const QString &key : Archive::localStateKeys()) {
        const auto decoded = QByteArray::fromBase64Encoding(state.value(key).toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (state.contains(key) && decoded)
            settings.append({key, *decoded});
        else
            settings.append({key, std::nullopt});
    }
    return settings;
}

// What a restore has committed to, written before anything of the library moves. A launch that
// finds it carries the swap through, or takes it back when it had failed, so that the library is
// always the old collection or the new one, its settings included.
struct RestoreJournal
{
    QString installing;    // the folder beside the library holding the prepared copies
    QStringList aside;     // the live entries that move into the safety folder, in order
    QStringList install;   // the prepared entries that move into the library, in order
    std::optional<RestoredSettings> settings;
    bool undoing = false;  // a step failed: what was done is being taken back

    QByteArray encoded() const
    {
        QJsonObject object{{QStringLiteral("installing"), installing},
                           {QStringLiteral("aside"), QJsonArray::fromStringList(aside)},
                           {QStringLiteral("install"), QJsonArray::fromStringList(install)},
                           {QStringLiteral("undoing"), undoing}};
        if (settings) {
            QJsonArray values;
            for (const auto &[key, bytes] : *settings)
                values.append(QJsonObject{{QStringLiteral("key"), key},
                                          {QStringLiteral("value"), bytes ? QJsonValue(QString::fromLatin1(bytes->toBase64()))
                                                                          : QJsonValue(QJsonValue::Null)}});
            object.insert(QStringLiteral("settings"), values);
        }
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }

    static std::optional<RestoreJournal> decode(const QByteArray &bytes)
    {
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(bytes, &error).object();
        if (error.error != QJsonParseError::NoError || !object.value(QStringLiteral("installing")).isString())
            return std::nullopt;
        const auto names = [&](const QString &key) {
            QStringList list;
            for (const QJsonValue &value : object.value(key).toArray())
                list << value.toString();
            return list;
        };
        RestoreJournal journal;
        journal.installing = object.value(QStringLiteral("installing")).toString();
        journal.aside = names(QStringLiteral("aside"));
        journal.install = names(QStringLiteral("install"));
        journal.undoing = object.value(QStringLiteral("undoing")).toBool();
        // Only the names a restore moves, each directly inside its folder.
        static const QSet<QString> movable = [] {
            QSet<QString> set;
            for (const char *name : replacedEntries)
                set.insert(QString::fromLatin1(name));
            return set;
        }();
        for (const QString &name : journal.aside + journal.install)
            if (!movable.contains(name))
                return std::nullopt;
        if (!journal.installing.startsWith(QStringLiteral(".NOLVARIS-Restore-Installing-"))
            || journal.installing.contains(QLatin1Char('/')))
            return std::nullopt;
        if (object.value(QStringLiteral("settings")).isArray()) {
            RestoredSettings settings;
            for (const QJsonValue &value : object.value(QStringLiteral("settings")).toArray()) {
                const QJsonObject setting = value.toObject();
                if (!Archive::localStateKeys().contains(setting.value(QStringLiteral("key")).toString()))
                    return std::nullopt;
                const QJsonValue bytes = setting.value(QStringLiteral("value"));
                settings.append({setting.value(QStringLiteral("key")).toString(),
                                 bytes.isString() ? std::optional(QByteArray::fromBase64(bytes.toString().toLatin1()))
                                                  : std::nullopt});
            }
            journal.settings = settings;
        }
        return journal;
    }
};

QString journalName()
{
    return QStringLiteral(".NOLVARIS-Restore-Journal.json");
}

std::optional<RestoreJournal> readJournal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return RestoreJournal::decode(file.read(64 * 1024 * 1024));
}

// The places of one restore, all directly in the Application Support folder.
struct RestorePlaces
{
    QString support;
    QString library;
    QString safety;
    QString pending;
    QString installing;
    QString journal;
};

void writeJournal(const RestoreJournal &journal, const RestorePlaces &at)
{
    KillPoint::reached("restore");
    SafeFiles::writeAtomically(at.journal, journal.encoded());
}

// A rename that is on the disk when it returns: the folders on both sides are synced.
void moveDurably(const QString &from, const QString &to)
{
    SafeFiles::renameWithoutReplacing(from, to);
    const QString source = QFileInfo(from).path();
    const QString target = QFileInfo(to).path();
    SafeFiles::syncFolder(target);
    if (source != target)
        SafeFiles::syncFolder(source);
}

void syncIgnoringErrors(const QString &folder)
{
    try {
        SafeFiles::syncFolder(folder);
    } catch (const FileSystemError &) {
    }
}

void removeJournal(const RestorePlaces &at)
{
    KillPoint::reached("restore");
    if (!QFile::remove(at.journal) && restoreEntryExists(at.journal))
        VeskLog(QStringLiteral("NOLVARIS: Could not remove the restore journal at ") + at.journal);
}

// Moves the live entries aside, then the prepared ones in. A step already done is passed over, so a
// launch after a kill picks up where the last one stopped.
void swapIn(const RestoreJournal &journal, const RestorePlaces &at)
{
    SafeFiles::makeFolders(at.safety);
    SafeFiles::makeFolders(at.library);
    SafeFiles::syncFolder(at.support);
    for (const QString &entry : journal.aside) {
        const QString live = at.library + QLatin1Char('/') + entry;
        if (restoreEntryExists(at.safety + QLatin1Char('/') + entry) || !restoreEntryExists(live))
            continue;
        KillPoint::reached("restore");
        moveDurably(live, at.safety + QLatin1Char('/') + entry);
    }
    for (const QString &entry : journal.install) {
        const QString prepared = at.installing + QLatin1Char('/') + entry;
        if (!restoreEntryExists(prepared))
            continue;
        KillPoint::reached("restore");
        moveDurably(prepared, at.library + QLatin1Char('/') + entry);
    }
    ::rmdir(QFile::encodeName(at.installing).constData());
}

// Takes a swap back, whichever of its steps were done: what came in goes, what went aside returns.
// Nothing in the safety folder is deleted. The journal says so first, so a kill meanwhile goes on
// taking it back at the next launch.
void takeBack(RestoreJournal journal, const RestorePlaces &at)
{
    if (!journal.undoing) {
        journal.undoing = true;
        try {
            writeJournal(journal, at);
        } catch (const std::exception &) {
            // Taken back all the same; a kill now would finish the swap instead.
        }
    }
    // An entry in the library under a name the restore moves is not the live one once that is in the
    // safety folder, nor where there was no live one: it came with the restore, whole or in part.
    for (const char *name : replacedEntries) {
        const QString entry = QString::fromLatin1(name);
        const bool liveAside = journal.aside.contains(entry) && restoreEntryExists(at.safety + QLatin1Char('/') + entry);
        if (liveAside || !journal.aside.contains(entry))
            Archive::removeIgnoringErrors(at.library + QLatin1Char('/') + entry);
    }
    for (qsizetype i = journal.aside.size() - 1; i >= 0; --i) {
        const QString entry = journal.aside.at(i);
        if (!restoreEntryExists(at.safety + QLatin1Char('/') + entry))
            continue;
        try {
            KillPoint::reached("restore");
            moveDurably(at.safety + QLatin1Char('/') + entry, at.library + QLatin1Char('/') + entry);
        } catch (const FileSystemError &) {
        }
    }
    // The library is whole on the disk before the journal goes.
    syncIgnoringErrors(at.library);
    // An empty safety folder would refuse every later restore.
    ::rmdir(QFile::encodeName(at.safety).constData());
    Archive::removeIgnoringErrors(at.installing);
    syncIgnoringErrors(at.support);
    removeJournal(at);
}

// Writes the restored settings; false when the settings file could not be written (or its folder synced).
bool writeSettings(const RestoreJournal &journal, UserDefaults &defaults)
{
    if (!journal.settings)
        return true;
    bool written = true;
    for (const auto &[key, bytes] : *journal.settings) {
        KillPoint::reached("restore");
        written = (bytes ? defaults.setData(key, *bytes) : defaults.remove(key)) && written;
    }
    try {
        if (written)
            SafeFiles::syncFolder(QFileInfo(defaults.filePath()).path());
    } catch (const FileSystemError &) {
        written = false;
    }
    return written;
}

// The notice of a restore that did not finish, and its log line with the full description.
Archive::StartupNotice failureNotice(const QString &description, const QString &shown)
{
    VeskLog(QStringLiteral("NOLVARIS restore was not completed: ") + description);
    return {QStringLiteral("NOLVARIS Restore Not Completed"),
            QStringLiteral("Your restore could not finish: ") + shown + QStringLiteral(". The pending archive has been preserved."),
            true};
}

Archive::StartupNotice failureNotice(const QString &description)
{
    return failureNotice(description, description);
}

Archive::StartupNotice failureNotice(const std::exception &error)
{
    return failureNotice(describe(error), Archive::isDiskFull(error) ? QStringLiteral("The disk is full") : describe(error));
}

// Once the library holds the new collection: the settings, the pending folder set aside for removal,
// the journal gone. A failure here undoes nothing.
Archive::StartupNotice finishRestore(const RestoreJournal &journal, const RestorePlaces &at, UserDefaults &defaults,
                                     const std::function<void(const QString &appliedFolder)> &removeApplied)
{
    // Settings that cannot be written keep the journal, and with it the restore, for the next launch.
    if (!writeSettings(journal, defaults))
        return failureNotice(QStringLiteral("The restored settings could not be written to ") + defaults.filePath()
                             + QStringLiteral("; NOLVARIS will try again when it next opens"));
    try {
        // Out of the pending name first, so a folder that cannot be removed is never applied again.
        if (restoreEntryExists(at.pending)) {
            const QString applied = at.support + QStringLiteral("/.NOLVARIS-Restore-Applied-") + uuidText(QUuid::createUuid());
            KillPoint::reached("restore");
            moveDurably(at.pending, applied);
            removeJournal(at);
            if (removeApplied)
                removeApplied(applied);
            else
                Archive::removeAppliedRestore(applied);
        } else {
            removeJournal(at);
        }
    } catch (const std::exception &error) {
        removeJournal(at);
        return failureNotice(error);
    }
    VeskLog(QStringLiteral("NOLVARIS: Complete archive restored; prior live data saved at ") + at.safety);
    return {QStringLiteral("NOLVARIS Collection Restored"),
            QStringLiteral("Your archived memories, People and Pets associations, and available Receipts "
                           "have been restored. A safety copy of your previous collection was preserved."),
            false};
}

// A launch after one that stopped part-way through a swap: the swap is carried through, or taken back
// when it had failed.
std::optional<Archive::StartupNotice> resumeRestore(RestorePlaces at, UserDefaults &defaults,
                                                    const std::function<void(const QString &appliedFolder)> &removeApplied)
{
    const std::optional<RestoreJournal> journal = readJournal(at.journal);
    if (!journal) {
        // Which entries had moved cannot be told: everything stays where it is, the library stays closed
        // (nothing may take the place of what moved), and the person is told.
        return failureNotice(QStringLiteral("The restore journal ") + at.journal
                             + QStringLiteral(" could not be read; NOLVARIS left the library and the restore folders as "
                                              "they are and did not open the library"));
    }
    at.installing = at.support + QLatin1Char('/') + journal->installing;
    if (journal->undoing) {
        VeskLog(QStringLiteral("NOLVARIS: Taking back a restore that was interrupted"));
        takeBack(*journal, at);
        return failureNotice(QStringLiteral("The restore was interrupted"));
    }
    VeskLog(QStringLiteral("NOLVARIS: Finishing a restore that was interrupted"));
    try {
        swapIn(*journal, at);
    } catch (const std::exception &error) {
        takeBack(*journal, at);
        return failureNotice(error);
    }
    return finishRestore(*journal, at, defaults, removeApplied);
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
    RestorePlaces at;
    at.support = locations.realApplicationSupport();
    at.library = at.support + QStringLiteral("/Vesk");
    at.safety = at.support + QLatin1Char('/') + safetyFolderName();
    at.pending = at.support + QLatin1Char('/') + pendingRestoreFolderName();
    at.journal = at.support + QLatin1Char('/') + journalName();
    if (restoreEntryExists(at.journal))
        return resumeRestore(at, defaults, removeApplied);

    // 1.
    if (!restoreEntryExists(at.pending))
        return std::nullopt;
    const QString installingName = QStringLiteral(".NOLVARIS-Restore-Installing-") + uuidText(QUuid::createUuid());
    at.installing = at.support + QLatin1Char('/') + installingName;

    std::optional<RestoreJournal> journal;
    try {
        // 2-4. The digests of the files installed are checked by the copy that installs them, so
        // each is read once.
        validateArchive(at.pending, hashedByInstall);
        QFile manifestFile(at.pending + QLatin1Char('/') + manifestFileName());
        if (!manifestFile.open(QIODevice::ReadOnly))
            FileSystemError::raise(QStringLiteral("Could not read"), manifestFile.fileName());
        const ArchiveManifest manifest = ArchiveManifest::decode(manifestFile.readAll());
        ListedFiles listed;
        for (const FileRecord &record : manifest.files)
            listed.insert(QDir::cleanPath(record.relativePath), record);
        if (restoreEntryExists(at.safety))
            throw restoreError(QStringLiteral("A previous pre-restore safety copy exists at ") + at.safety
                               + QStringLiteral(". Move it to a safe location before completing another restore."));
        // 7, copied before anything moves: only listed files with their recorded digest enter the library.
        RestoreJournal plan;
        plan.installing = installingName;
        // Stored paths name the library as the person reaches it.
        plan.install = prepareInstall(at.pending, at.installing, locations.libraryFolder(), manifest, listed);
        for (const char *name : replacedEntries)
            if (restoreEntryExists(at.library + QLatin1Char('/') + QString::fromLatin1(name)))
                plan.aside << QString::fromLatin1(name);
        // 8, decided now and carried out after the swap.
        plan.settings = localStateSettings(at.pending + QLatin1Char('/') + localStatePath());

        // 5-7 as one swap: from here on a later launch finishes it, or takes it back.
        writeJournal(plan, at);
        journal = plan;
        swapIn(plan, at);
    } catch (const std::exception &error) {
        if (journal)
            takeBack(*journal, at);
        removeIgnoringErrors(at.installing);
        return failureNotice(error);
    }
    // 8-11.
    return finishRestore(*journal, at, defaults, removeApplied);
}

namespace {

bool isPreparing(const QString &folder)
{
    return QFileInfo(folder).fileName().startsWith(QStringLiteral(".NOLVARIS-Restore-Preparing-"));
}

} // namespace

void VeskCompleteArchive::removeAppliedRestore(const QString &appliedFolder)
{
    // A copy being staged right now holds its folder.
    const bool preparing = isPreparing(appliedFolder);
    const UniqueFd held(preparing ? SafeFiles::lockFolder(appliedFolder) : -1);
    if (preparing && !held.isValid())
        return;
    removeIgnoringErrors(appliedFolder);
    if (!restoreEntryExists(appliedFolder))
        return;
    if (preparing)
        VeskLog(QStringLiteral("NOLVARIS: Could not remove an unfinished restore copy; it remains at ") + appliedFolder);
    else
        VeskLog(QStringLiteral("NOLVARIS: Could not remove the applied restore folder; it remains at ") + appliedFolder);
}

QStringList VeskCompleteArchive::leftoverRestoreFolders(const QString &applicationSupport)
{
    QStringList leftovers;
    const QString support = Locations{applicationSupport, {}}.realApplicationSupport();
    // A swap whose journal remains still needs its prepared copies.
    if (restoreEntryExists(support + QLatin1Char('/') + journalName()))
        return leftovers;
    const QStringList names = QDir(support).entryList({QStringLiteral(".NOLVARIS-Restore-Applied-*"),
                                                      QStringLiteral(".NOLVARIS-Restore-Installing-*"),
                                                      QStringLiteral(".NOLVARIS-Restore-Preparing-*")},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString folder = support + QLatin1Char('/') + name;
        // A copy that a staging still fills is not left over.
        if (isPreparing(folder) && !UniqueFd(SafeFiles::lockFolder(folder)).isValid())
            continue;
        leftovers << folder;
    }
    return leftovers;
}

bool VeskCompleteArchive::restoreHoldsLibrary(const QString &libraryFolder)
{
    const QString journal = Locations{QFileInfo(QDir::cleanPath(libraryFolder)).path(), {}}.realApplicationSupport()
        + QLatin1Char('/') + journalName();
    return restoreEntryExists(journal) && !readJournal(journal);
}

void VeskCompleteArchive::applyPendingRestore()
{
    const Locations locations = Locations::standard();
    // The applied folder is found below with any that an earlier launch left when it quit first.
    const auto notice = applyPendingRestore(locations, UserDefaults::standard(), [](const QString &) {});
    // Thousands of managed files take a while to remove; the launch need not wait for that.
    const QStringList leftovers = leftoverRestoreFolders(locations.applicationSupport);
    if (!leftovers.isEmpty())
        Async::start(Pool::SharedLowered, [leftovers] {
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
