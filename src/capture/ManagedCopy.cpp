/*
 * Brings a captured file or folder into the library by building it in a staging folder and
 * renaming that folder into place as the last step. The two copy functions share one worker and
 * differ in whether a digest is worked out. The sweep is the counterpart: it compares the folders,
 * staging folders and journals found on disk with the database rows and decides what goes, what
 * stays and what is handed back. The name prefixes, the journal's one id a line and the single
 * entry in a copy's folder must therefore stay the same on the writing and the sweeping side.
 */
#include "capture/ManagedCopy.h"

#include "capture/DeliveredEntries.h"
#include "capture/FileDigest.h"
#include "platform/FileNames.h"
#include "platform/OutsideFiles.h"

#include "platform/VeskLog.h"
#include "values/VeskItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace ManagedCopy {

namespace {

// Thrown and caught inside copyInto, so it does not reach callers. `error` holds an errno value
// from which the failure is judged passing or not; it stays 0 where no code is at hand.
struct CopyError
{
    QString description;
    int error = 0;
};

// The sweep recognises leftovers of earlier runs by these prefixes, so changing one would leave
// folders or journals already on disk unrecognised.
const QLatin1String stagingPrefix(".staging-");
const QLatin1String journalPrefix(".removing-");

// Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12345. Widening the seconds
// before multiplying keeps the product from overflowing where time_t is narrower.
qint64 modifiedMs(const struct stat &status)
{
    return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

// Every failure in here is thrown as a CopyError and ends in the one handler below, which clears
// the staging folder, logs and fills in `passing`.
Copy copyInto(const QString &source, const QUuid &id, const QString &itemsFolder, bool withDigest)
{
    Copy copy;
    // A name that is not UTF-8 is copied under the name a person reads; the source is found by its bytes.
    const QString name = FileNames::readableName(source);
    const QString folder = itemsFolder + QLatin1Char('/') + uuidText(id);
    const QString destination = folder + QLatin1Char('/') + name;
    const QString staging = stagingFolder(itemsFolder, id);
    bool madeStaging = false;
    try {
        // Asked before the source is looked at, so a copy already in place is answered even when
        // its source has gone. Such an answer carries the path alone: no digest or fingerprint,
        // even when a digest was asked for.
        if (OutsideFiles::statusOf(destination)) {
            copy.path = destination;
            return copy;
        }
        // The source itself is what the user chose: a link given as the source is followed.
        const std::optional<QString> from = OutsideFiles::canonicalPath(source);
        // The links were resolved in the line before, so the check and the copying below work on
        // the resolved path and refuse a link found there.
        const std::optional<struct stat> status =
            from ? OutsideFiles::statusOf(*from, OutsideFiles::Links::refuse) : std::nullopt;
        if (!status)
            throw CopyError{QStringLiteral("The file \"%1\" doesn't exist.").arg(name)};
        if (!S_ISREG(status->st_mode) && !S_ISDIR(status->st_mode))
            throw CopyError{QStringLiteral("The item \"%1\" is not a file or a folder.").arg(name)};
        // Checked before anything is written: a copy that does not fit would fill the disk the
        // library database saves to.
        if (const std::optional<QString> shortfall =
                OutsideFiles::spaceShortfall(itemsFolder, OutsideFiles::copySize(*from).value_or(0)))
            throw CopyError{QStringLiteral("The item \"%1\" couldn't be copied: %2").arg(name, *shortfall), ENOSPC};
        if (!QDir().mkpath(staging))
            throw CopyError{QStringLiteral("The folder \"%1\" couldn't be created.").arg(uuidText(id))};
        // Set only once the folder stands, so a failure in the checks above does not make the
        // handler remove anything.
        madeStaging = true;
        const QString stagedPath = staging + QLatin1Char('/') + name;
        if (S_ISDIR(status->st_mode)) {
            // For a folder, `digest` and `sourceFingerprint` stay empty and `sourceChanged` stays
            // false, which here means not checked rather than unchanged.
            int error = 0;
            if (const std::optional<QString> failure = OutsideFiles::copyFolder(*from, stagedPath, {}, &error))
                throw CopyError{*failure, error};
        } else {
            // The digest is fed from the bytes as they are copied, so the source need not be read
            // a second time. `sha` is captured by reference and has to outlive the copyFile call.
            FileDigest::Sha256 sha;
            OutsideFiles::FileCopy details;
            if (withDigest)
                details.observe = [&sha](QByteArrayView bytes) {
                    // fromRawData wraps the bytes without copying them, so the wrapper may be used
                    // only while this callback runs.
                    sha.update(QByteArray::fromRawData(bytes.data(), bytes.size()));
                };
            if (const std::optional<QString> failure =
                    OutsideFiles::copyFile(*from, stagedPath, OutsideFiles::Links::refuse, {}, &details))
                throw CopyError{*failure, details.error};
            if (withDigest)
                copy.digest = FileDigest::hexString(sha.finish());
            // A source that changed while it was read does not fail the copy; the copy is still
            // published, but without a fingerprint, since none would describe the bytes that were
            // read.
            copy.sourceChanged = details.sourceChanged();
            if (!copy.sourceChanged)
                copy.sourceFingerprint = DeliveredEntries::fingerprintOf(details.after);
        }
        // The path is set only after this rename: up to here the copy exists under its staging
        // name alone.
        if (const std::optional<QString> failure = publishStaged(itemsFolder, id))
            throw CopyError{*failure};
        copy.path = destination;
        return copy;
    } catch (const CopyError &error) {
        // What this copy made goes with it: no memory will own it.
        if (madeStaging)
            OutsideFiles::removeTree(staging);
        VeskLog(QStringLiteral("Vesk copy error for ") + source + QStringLiteral(": ") + error.description);
        // A fresh result, because `copy` may already hold a digest or fingerprint of a copy that
        // was just thrown away.
        Copy failed;
        failed.passing = OutsideFiles::isPassing(error.error);
        return failed;
    }
}

} // namespace

QString stagingFolder(const QString &itemsFolder, const QUuid &id)
{
    return itemsFolder + QLatin1Char('/') + stagingPrefix + uuidText(id);
}

// Both names lie in the same folder, so this is a single rename and not a second copy.
// RENAME_NOREPLACE makes it fail when <id> exists already, where a plain rename would silently
// replace an empty folder. This also catches an <id> folder holding a different name, which
// copyInto's check of the full destination path lets through.
std::optional<QString> publishStaged(const QString &itemsFolder, const QUuid &id)
{
    const QByteArray from = FileNames::encode(stagingFolder(itemsFolder, id));
    const QByteArray to = FileNames::encode(itemsFolder + QLatin1Char('/') + uuidText(id));
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    return QStringLiteral("The copy couldn't take its place: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
}

std::optional<QString> copyIntoLibrary(const QString &source, const QUuid &id, const QString &itemsFolder)
{
    return copyInto(source, id, itemsFolder, false).path;
}

Copy copyWithDigest(const QString &source, const QUuid &id, const QString &itemsFolder)
{
    return copyInto(source, id, itemsFolder, true);
}

std::optional<QString> removeCopy(const QString &itemsFolder, const QUuid &id)
{
    return OutsideFiles::removeEntry(itemsFolder, uuidText(id), OutsideFiles::Links::refuse);
}

// None is also the answer when there are no ids or no items folder, so it does not by itself mean
// that writing failed. A random id in the name lets several journals stand side by side.
std::optional<QString> writeRemovalJournal(const QString &itemsFolder, const QSet<QUuid> &ids)
{
    if (ids.isEmpty() || !QFileInfo(itemsFolder).isDir())
        return std::nullopt;
    QByteArray lines;
    for (const QUuid &id : ids)
        lines += uuidText(id).toLatin1() + '\n';
    const QString path = itemsFolder + QLatin1Char('/') + journalPrefix + uuidText(QUuid::createUuid());
    QFile journal(path);
    // NewOnly refuses to open a file that exists. The flush brings a write error to light here,
    // while the half-written journal can still be dropped, instead of when the file is closed.
    if (!journal.open(QIODevice::WriteOnly | QIODevice::NewOnly) || journal.write(lines) != lines.size()
        || !journal.flush()) {
        journal.remove();
        return std::nullopt;
    }
    return path;
}

void removeJournal(const QString &path)
{
    QFile::remove(path);
}

QVector<Orphan> sweepLeftovers(const QString &itemsFolder, const QVector<StoredRow> &rows, const QDateTime &madeBefore)
{
    QVector<Orphan> orphans;
    const std::optional<QStringList> names = FileNames::list(itemsFolder);
    if (!names)
        return orphans;
    // A row owns the folder named by its id and also the folder its stored path points into, as
    // the two may differ. With "/lib/Items/" as `inside`, "/lib/Items/<uuid>/a.pdf" gives <uuid>.
    // Both paths are cleaned first because the comparison is of plain text.
    QSet<QUuid> owned;
    const QString inside = QDir::cleanPath(itemsFolder) + QLatin1Char('/');
    for (const StoredRow &row : rows) {
        if (const std::optional<QUuid> id = parseUuid(row.id))
            owned.insert(*id);
        const QString path = QDir::cleanPath(row.filePath);
        if (path.startsWith(inside))
            if (const std::optional<QUuid> folder = parseUuid(path.mid(inside.size()).section(QLatin1Char('/'), 0, 0)))
                owned.insert(*folder);
    }
    const qint64 before = madeBefore.toMSecsSinceEpoch();
    // Anything changed since the launch may belong to work of this run.
    const auto leftBefore = [&](const QString &name) -> std::optional<struct stat> {
        // For a folder this is the time an entry was last added, removed or renamed directly in
        // it; writing to a file inside does not move it.
        const std::optional<struct stat> status = OutsideFiles::statusOf(itemsFolder + QLatin1Char('/') + name);
        // A time equal to the limit counts as this run's: with a limit of 5000, 4999 passes and
        // 5000 does not.
        if (!status || modifiedMs(*status) >= before)
            return std::nullopt;
        return status;
    };
    // A removal that fails is logged and the sweep goes on with the next name.
    const auto remove = [&](const QString &name, const QString &done) {
        if (const std::optional<QString> error = OutsideFiles::removeEntry(itemsFolder, name, OutsideFiles::Links::refuse))
            VeskLog(QStringLiteral("Vesk could not remove ") + escapedForLog(name) + QStringLiteral(": ") + *error);
        else
            VeskLog(done + escapedForLog(name));
    };

    // Removals cut short are finished first, so that their folders are not taken for lost copies.
    QSet<QUuid> removed;
    for (const QString &name : *names) {
        if (!name.startsWith(journalPrefix) || !leftBefore(name))
            continue;
        const QString journal = itemsFolder + QLatin1Char('/') + name;
        const std::optional<QByteArray> bytes =
            OutsideFiles::readRegularFile(journal, FileLimit{qint64(64) << 20, QLatin1String("removal journal")});
        if (!bytes)
            continue;
        for (const QByteArray &line : bytes->split('\n')) {
            // A line that is not an id is passed over. An id that still has a row keeps its
            // folder, whatever the journal says.
            const std::optional<QUuid> id = parseUuid(QString::fromLatin1(line.trimmed()));
            if (!id || owned.contains(*id))
                continue;
            // Noted whether or not the removal below succeeds: `names` was listed before it, so
            // the second loop meets the folder's name again and must not answer a deleted memory
            // as an orphan.
            removed.insert(*id);
            if (OutsideFiles::statusOf(itemsFolder + QLatin1Char('/') + uuidText(*id)))
                remove(uuidText(*id), QStringLiteral("Vesk finished removing the copy of a deleted memory: "));
        }
        removeJournal(journal);
    }
    for (const QString &name : *names) {
        if (name.startsWith(stagingPrefix)) {
            const std::optional<struct stat> status = leftBefore(name);
            if (status && S_ISDIR(status->st_mode))
                remove(name, QStringLiteral("Vesk removed an unfinished copy: "));
            continue;
        }
        const std::optional<QUuid> id = parseUuid(name);
        if (!id || owned.contains(*id) || removed.contains(*id))
            continue;
        const std::optional<struct stat> status = leftBefore(name);
        if (!status || !S_ISDIR(status->st_mode))
            continue;
        const QString folder = itemsFolder + QLatin1Char('/') + name;
        const QStringList entries = FileNames::list(folder).value_or(QStringList{QStringLiteral(".")});
        if (entries.isEmpty()) {
            remove(name, QStringLiteral("Vesk removed an empty folder no memory owns: "));
        } else if (entries.size() == 1 && !entries.first().startsWith(QLatin1Char('.'))) {
            // One visible entry is the shape copyInto publishes. Several entries, or a single
            // hidden one, do not count as a finished copy and the folder stays where it is.
            orphans.append({*id, folder + QLatin1Char('/') + entries.first(),
                            QDateTime::fromMSecsSinceEpoch(modifiedMs(*status), Qt::UTC)});
        } else {
            VeskLog(QStringLiteral("Vesk left a folder no memory owns as it is: ") + escapedForLog(name));
        }
    }
    return orphans;
}

} // namespace ManagedCopy
