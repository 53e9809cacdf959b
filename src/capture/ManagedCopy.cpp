#include "capture/ManagedCopy.h"

#include "platform/FileNames.h"
#include "platform/OutsideFiles.h"
#include "platform/Paths.h"
#include "platform/VeskLog.h"
#include "store/VeskItem.h"

#include <QDir>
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

} // namespace ManagedCopy
