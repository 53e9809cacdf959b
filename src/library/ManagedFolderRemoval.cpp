#include "library/ManagedFolderRemoval.h"

#include "platform/OutsideFiles.h"
#include "values/VeskItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace ManagedFolderRemoval {

namespace {

bool isDirectoryNoFollow(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::optional<QString> folderToRemove(const QString &storedPath, const QString &itemsFolder, const QUuid &id)
{
    if (storedPath.isEmpty() || !QDir::isAbsolutePath(storedPath) || storedPath.contains(QChar(0)))
        return std::nullopt;
    const QString items = QFileInfo(itemsFolder).canonicalFilePath();
    if (items.isEmpty())
        return std::nullopt;
    const QString ownFolder = items + QLatin1Char('/') + uuidText(id);

    // The written path, without "." and "..", must already sit in the memory's folder...
    const QString cleaned = QDir::cleanPath(storedPath);
    const QString writtenParent = QFileInfo(cleaned).path();
    const QString lexicalOwnFolder = QDir::cleanPath(QFileInfo(itemsFolder).absoluteFilePath()) + QLatin1Char('/') + uuidText(id);
    if (writtenParent != lexicalOwnFolder && writtenParent != ownFolder)
        return std::nullopt;
    // ...and so must the place it leads to once links are resolved.
    if (QFileInfo(writtenParent).canonicalFilePath() != ownFolder)
        return std::nullopt;
    // The folder itself must be a real folder, not a link to one.
    if (!isDirectoryNoFollow(ownFolder))
        return std::nullopt;
    return ownFolder;
}

bool removeTree(const QString &parent, const QString &name)
{
    return !OutsideFiles::removeEntry(parent, name, OutsideFiles::Links::refuse);
}

} // namespace ManagedFolderRemoval
