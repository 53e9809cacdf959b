#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

class Clock;

// Snapshot folder names: local time as "yyyy-MM-dd_HH-mm-ss-SSS" in the time zone current when the
// formatter was made. Every field has a fixed width, so names sort as text in time order.
class FolderNameFormatter
{
public:
    explicit FolderNameFormatter(QTimeZone zone) : m_zone(std::move(zone)) {}
    QString format(const QDateTime &date) const;
    // None for a name that is not such a timestamp.
    std::optional<QDateTime> parse(const QString &name) const;

private:
    QTimeZone m_zone;
};

// Builds one recovery snapshot of the library folder: both databases by online backup, the managed
// files as hard links, four settings in Vesk-State.plist and manifest.json, assembled under a hidden
// ".building-" name, renamed into place, then pruned to the newest six. A library database that fails
// its quick check is never snapshotted, so a damaged copy never pushes a good one out. Runs on the
// recovery queue.
class RecoverySnapshotBuilder
{
public:
    static constexpr int maximumSnapshotCount = 6;
    static constexpr int pagesPerStep = 128;

    RecoverySnapshotBuilder(Clock &clock, QString libraryFolder, QString settingsFile);

    // The process's formatter, made on first use with the system time zone of that moment.
    static const FolderNameFormatter &folderNameFormatter();

    // Builds a snapshot and prunes; without a library database does nothing. Throws the first failure.
    void makeSnapshot(const QString &reason) const;
    // makeSnapshot without the pruning; answers whether a snapshot was made.
    bool buildSnapshot(const QString &reason) const;
    // <library>/Recovery/Snapshots; not created here.
    QString snapshotsRootURL() const;
    // Paths of the finished snapshot folders, greatest name first; throws when the folder cannot be read.
    QStringList snapshotFolders() const;
    // The newest snapshot folder whose library database passes a quick check; none when there is none.
    std::optional<QString> newestGoodSnapshot() const;
    // The same for the library in `libraryFolder`.
    static std::optional<QString> newestGoodSnapshot(const QString &libraryFolder);
    // Removes every snapshot folder after the newest six; throws only when listing throws.
    void pruneSnapshots() const;
    // Writes Vesk-State.plist; throws FileSystemError.
    void writeStateFile(const QString &to) const;

    // Copies one database by online backup; throws RecoveryError.
    static void backupDatabase(const QString &from, const QString &to);
    // Mirrors a folder tree (hard links, else copies; links recreated as links; hidden entries and
    // special files left out) and returns the number of files placed. Throws FileSystemError.
    static int linkOrCopyTree(const QString &from, const QString &to);

private:
    Clock &m_clock;
    QString m_libraryFolder;
    QString m_settingsFile;
};
