#pragma once
#include "backup/BackupErrors.h"
#include "values/VeskGroup.h"
#include "values/VeskItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>
#include <utility>

class QDate;
class UserDefaults;

// The complete archive of the library: an ordinary folder that holds the originals, both databases,
// a JSON manifest with a size and SHA-256 digest for every file, the local state and a read-me.
class VeskCompleteArchive
{
public:
    VeskCompleteArchive() = delete;

    // One archived file.
    struct FileRecord
    {
        QString relativePath;
        qint64 byteCount = 0;
        QString sha256;

        QJsonObject toJson() const;
        bool operator==(const FileRecord &other) const = default;
    };

    // One memory and where its original was copied, if it has one.
    struct ItemRecord
    {
        VeskItem item;
        std::optional<QString> exportedOriginal;

        QJsonObject toJson() const;
        bool operator==(const ItemRecord &other) const = default;
    };

    // The content of "Collection.json".
    struct ArchiveManifest
    {
        QString format = formatName();
        qint64 schemaVersion = 1;
        QDateTime exportedAt;
        qint64 numberOfItems = 0;
        QVector<VeskGroup> groups;
        QVector<ItemRecord> records;
        QVector<FileRecord> files;
        QStringList originalFilesMissing;

        QJsonObject toJson() const;
        // Every key is required except an item record's `exportedOriginal`; unknown keys are
        // ignored. Throws DecodingError.
        static ArchiveManifest decode(const QByteArray &json);
    };

    // The error of the export.
    class ArchiveError : public DescribedError
    {
    public:
        enum class Case { missingOriginals, sqlite, verificationFailed, invalidLocation };

        static ArchiveError missingOriginals(const QStringList &texts);
        static ArchiveError sqlite(const QString &message);
        static ArchiveError verificationFailed(const QString &message);
        static ArchiveError invalidLocation();

        Case errorCase() const { return m_case; }
        const QStringList &texts() const { return m_texts; }
        const QString &message() const { return m_message; }

    private:
        ArchiveError(Case errorCase, QStringList texts, QString message);
        Case m_case;
        QStringList m_texts;
        QString m_message;
    };

    static QString formatName() { return QStringLiteral("NOLVARIS Independent Archive"); }
    static QString manifestFileName() { return QStringLiteral("Collection.json"); }
    static QString readMeFileName() { return QStringLiteral("README.txt"); }
    static QString libraryDatabasePath() { return QStringLiteral("Data/vesk.sqlite3"); }
    static QString receiptsDatabasePath() { return QStringLiteral("Data/Ferrold/ferrold.sqlite3"); }
    static QString localStatePath() { return QStringLiteral("Data/local-state.json"); }
    // The fixed explanation written as the read-me: seventeen lines, no line break after the last.
    static QString readMeText();

    // The five settings a complete archive carries, in order.
    static const QStringList &localStateKeys();
    // Each of those keys that holds a data value, mapped to the Base64 text of its bytes.
    static QJsonObject localState(const UserDefaults &defaults);

    // Pretty-printed JSON with the keys of every object in ascending order.
    static QByteArray encodeJSON(const QJsonObject &value);
    // Writes encodeJSON(value) atomically. Throws FileSystemError.
    static void writeJSON(const QJsonObject &value, const QString &path);

    // The digest's bytes as two-digit lower-case hexadecimal pieces, in byte order.
    static QStringList hexString(const QByteArray &digest);
    // The number of bytes read and their SHA-256 text, read in 1 MiB pieces. Throws FileSystemError.
    static std::pair<qint64, QString> sizeAndSHA256(const QString &path);

    // Checks an archive folder: its manifest, every listed file's size and digest, and both
    // databases. Refuses links and special files anywhere below the root and reads listed files only
    // as regular files inside it. Answers the manifest's `numberOfItems`; throws the restore error,
    // FileSystemError or DecodingError. Changes nothing in the folder. The files whose path below the
    // root `hashedByCopy` accepts are only opened: the caller copies them while checking their digest.
    static qint64 validateArchive(const QString &root, const std::function<bool(const QString &relativePath)> &hashedByCopy = {});
    // Opens the archived database read-only and immutable and runs its integrity check. Throws the
    // restore error.
    static void checkDatabaseIntegrity(const QString &path);
    // The plain error of restores: domain "NOLVARIS.Restore", code 1, the message as description.
    static DomainError restoreError(const QString &message);

    // Where the archive commands find the library, the restore folders and the settings.
    struct Locations
    {
        QString applicationSupport; // holds the library folder and the restore folders
        QString settingsFile;
        // The user's Application Support folder and settings file.
        static Locations standard();
        QString libraryFolder(const QString &name = QStringLiteral("Vesk")) const;
        // The Application Support folder as it really is: links on the way to it are the person's own
        // choice and are resolved once here; what lies inside it is then reached without following one.
        QString realApplicationSupport() const;
    };

    // Whether a failure is the disk running out of room, whatever was being written.
    static bool isDiskFull(const std::exception &error);
    // What a person reads of a failure: "The disk is full." for a full disk, which names no folder of
    // ours; the error's own description otherwise.
    static QString shownDescription(const std::exception &error);

    // "NOLVARIS-Complete-Archive-" and the day as yyyy-MM-dd.
    static QString proposedArchiveName(const QDate &today);

    // Writes a complete archive of the library folder `libraryFolderName` at `target`, built in a
    // hidden staging folder beside it, every file verified, then renamed into place. The databases are
    // copied first and the records and files are those of the memories of that copy, in the order of
    // `items` (what the store showed); `items` and `groups` stand alone only without a library database.
    // Never on the GUI thread. Throws ArchiveError, FileSystemError, DecodingError or DatabaseError;
    // leaves nothing behind then.
    static void exportArchive(const QVector<VeskItem> &items, const QVector<VeskGroup> &groups,
                              const QString &target, const QString &libraryFolderName,
                              const Locations &locations = Locations::standard());
    // The size and digest of the file as it is now, under `relativePath`. Throws FileSystemError.
    static FileRecord fileRecord(const QString &path, const QString &relativePath);
    // Online backup of a live database into a new file, 100 pages a step. Throws ArchiveError.
    static void backupDatabase(const QString &from, const QString &to);
    // Removes the file or folder with everything in it, never following a link; ignores failures.
    static void removeIgnoringErrors(const QString &path);

    static QString pendingRestoreFolderName() { return QStringLiteral(".NOLVARIS-Restore-Pending"); }
    static QString safetyFolderName() { return QStringLiteral("NOLVARIS-Pre-Restore-Safety"); }

    // Copies a validated archive into ".NOLVARIS-Restore-Pending" beside the library, through a
    // ".NOLVARIS-Restore-Preparing-<UUID>" folder that is validated before it is renamed. Only folders
    // and regular files are copied. Throws the restore error, a validation error or FileSystemError.
    static void stageRestore(const QString &archive, const Locations &locations = Locations::standard());

    // The outcome of a restore at launch, shown once a window is on screen.
    struct StartupNotice
    {
        QString title;
        QString message;
        bool isError = false;
        bool operator==(const StartupNotice &other) const = default;
    };
    // Installs a staged restore into the library folder, if one is staged; runs before the database
    // opens. Answers the notice to show, none when nothing was staged. Once installed, the pending
    // folder is renamed aside and handed to `removeApplied` (removed before returning when empty).
    static std::optional<StartupNotice> applyPendingRestore(
        const Locations &locations, UserDefaults &defaults,
        const std::function<void(const QString &appliedFolder)> &removeApplied = {});
    // The launch step: applies a staged restore with the standard places and raises its notice 0.5 s
    // later; the applied folder and any left from earlier launches are removed in the background
    // while the start-up goes on.
    static void applyPendingRestore();
    // Removes a restore folder that was applied, or left over, and logs what remains of it; a copy that a
    // staging still fills is left alone.
    static void removeAppliedRestore(const QString &appliedFolder);
    // The applied restore folders, and the copies of a restore or a staging cut short, in the folder:
    // what the launch step removes in the background, also when an earlier launch quit before it finished.
    static QStringList leftoverRestoreFolders(const QString &applicationSupport);
    // Whether a restore cut short holds the library closed: its journal beside the library cannot be
    // read, so which entries had moved cannot be told and nothing may take their place.
    static bool restoreHoldsLibrary(const QString &libraryFolder);

    // Shows a notice on a window and answers true, or answers false while no window is there.
    using NoticePresenter = std::function<bool(const StartupNotice &notice)>;
    static void setStartupNoticePresenter(NoticePresenter presenter);
    // Raises the notice on the GUI thread 0.5 s from now, with attempt 0.
    static void raiseStartupNotice(const StartupNotice &notice);
    // One try: shows the notice, or tries again 0.5 s later up to attempt 20, then only logs it.
    static void showStartupNotice(const StartupNotice &notice, int attempt);
    static constexpr int startupNoticeLastAttempt = 20;
    static constexpr int startupNoticeDelayMs = 500;
};
