#include "capture/ManagedCopy.h"

#include "platform/FileNames.h"
#include "platform/OutsideFiles.h"
#include "platform/Paths.h"
#include "platform/VeskLog.h"
#include "values/VeskItem.h"

#include <QDir>
#include <QSet>
#include <QFileInfo>
#include <sys/stat.h>

namespace ManagedCopy {

namespace {

struct CopyError
{
    QString description;
};

} // namespace

QString itemsDirectory()
{
    return Paths::libraryFolder() + QStringLiteral("/Items");
}

std::optional<QString> copyIntoLibrary(const QString &source, const QUuid &id, const QString &itemsFolder)
{
    // A name that is not UTF-8 is copied under the name a person reads; the source is found by its bytes.
    const QString name = FileNames::readableName(source);
    const QString folder = itemsFolder + QLatin1Char('/') + uuidText(id);
    const QString destination = folder + QLatin1Char('/') + name;
    bool madeFolder = false;
    try {
        if (OutsideFiles::statusOf(destination))
            return destination;
        // The source itself is what the user chose: a link given as the source is followed.
        const std::optional<QString> from = OutsideFiles::canonicalPath(source);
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
            throw CopyError{QStringLiteral("The item \"%1\" couldn't be copied: %2").arg(name, *shortfall)};
        madeFolder = !QFileInfo::exists(folder);
        if (!QDir().mkpath(folder))
            throw CopyError{QStringLiteral("The folder \"%1\" couldn't be created.").arg(QFileInfo(folder).fileName())};
        const std::optional<QString> error = S_ISDIR(status->st_mode)
            ? OutsideFiles::copyFolder(*from, destination)
            : OutsideFiles::copyFile(*from, destination, OutsideFiles::Links::refuse);
        if (error)
            throw CopyError{*error};
        return destination;
    } catch (const CopyError &error) {
        // What this copy made goes with it: no memory will own it.
        if (madeFolder)
            OutsideFiles::removeTree(folder);
        VeskLog(QStringLiteral("Vesk copy error for ") + source + QStringLiteral(": ") + error.description);
        return std::nullopt;
    }
}

void removeLeftovers(const QString &itemsFolder, const QVector<StoredRow> &rows, const QDateTime &madeBefore)
{
    // A database without a single row may be one that was lost or replaced: its folders stay.
    if (rows.isEmpty())
        return;
    const std::optional<QStringList> names = FileNames::list(itemsFolder);
    if (!names)
        return;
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
    for (const QString &name : *names) {
        const std::optional<QUuid> id = parseUuid(name);
        if (!id || owned.contains(*id))
            continue;
        const std::optional<struct stat> status = OutsideFiles::statusOf(itemsFolder + QLatin1Char('/') + name);
        if (!status || !S_ISDIR(status->st_mode))
            continue;
        // A folder changed since then may belong to an import of this run that has no row yet.
        if (qint64(status->st_mtim.tv_sec) * 1000 + status->st_mtim.tv_nsec / 1000000 >= before)
            continue;
        if (const std::optional<QString> error = OutsideFiles::removeEntry(itemsFolder, name, OutsideFiles::Links::refuse))
            VeskLog(QStringLiteral("Vesk could not remove the copy no memory owns ") + escapedForLog(name)
                    + QStringLiteral(": ") + *error);
        else
            VeskLog(QStringLiteral("Vesk removed a copy no memory owns: ") + escapedForLog(name));
    }
}

} // namespace ManagedCopy
