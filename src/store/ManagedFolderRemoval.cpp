#include "store/ManagedFolderRemoval.h"

#include "store/VeskItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ManagedFolderRemoval {

namespace {

bool isDirectoryNoFollow(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Removes `name` below the open folder `parentFd`; links and files are unlinked, folders emptied
// through descriptors opened with O_NOFOLLOW, so a link swapped in midway is never entered.
bool removeAt(int parentFd, const char *name)
{
    struct stat status{};
    if (::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;

    const int folderFd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    DIR *folder = ::fdopendir(folderFd);
    if (!folder) {
        ::close(folderFd);
        return false;
    }
    bool removedAll = true;
    while (const dirent *entry = ::readdir(folder)) {
        const char *child = entry->d_name;
        if (qstrcmp(child, ".") == 0 || qstrcmp(child, "..") == 0)
            continue;
        removedAll = removeAt(::dirfd(folder), child) && removedAll;
    }
    ::closedir(folder);
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && removedAll;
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
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return false;
    const int parentFd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    const bool removed = removeAt(parentFd, QFile::encodeName(name).constData());
    ::close(parentFd);
    return removed;
}

} // namespace ManagedFolderRemoval
