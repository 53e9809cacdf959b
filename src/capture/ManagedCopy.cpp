#include "capture/ManagedCopy.h"

#include "platform/Paths.h"
#include "platform/VeskLog.h"
#include "store/VeskItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ManagedCopy {

namespace {

struct CopyError
{
    QString description;
};

void keepModificationTime(const QString &path, const QFileInfo &source)
{
    QFile copy(path);
    if (copy.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        copy.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
}

void copyFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.copy(to))
        throw CopyError{QStringLiteral("The file \"%1\" couldn't be copied: %2")
                            .arg(QFileInfo(from).fileName(), source.errorString())};
    keepModificationTime(to, QFileInfo(from));
}

// Copies the folder's regular files and folders; links and special files stay behind.
void copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkdir(to))
        throw CopyError{QStringLiteral("The folder \"%1\" couldn't be created.").arg(QFileInfo(to).fileName())};
    const QDir folder(from);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink())
            continue;
        if (entry.isDir())
            copyFolder(entry.filePath(), target);
        else if (entry.isFile())
            copyFile(entry.filePath(), target);
    }
}

} // namespace

QString itemsDirectory()
{
    return Paths::libraryFolder() + QStringLiteral("/Items");
}

std::optional<QString> copyIntoLibrary(const QString &source, const QUuid &id, const QString &itemsFolder)
{
    const QString name = QFileInfo(source).fileName();
    const QString folder = itemsFolder + QLatin1Char('/') + uuidText(id);
    const QString destination = folder + QLatin1Char('/') + name;
    try {
        if (!QDir().mkpath(folder))
            throw CopyError{QStringLiteral("The folder \"%1\" couldn't be created.").arg(QFileInfo(folder).fileName())};
        const QFileInfo existing(destination);
        if (!existing.exists() && !existing.isSymLink()) {
            // The source itself is what the user chose: a link given as the source is followed.
            const QFileInfo from(QFileInfo(source).canonicalFilePath());
            if (!from.exists())
                throw CopyError{QStringLiteral("The file \"%1\" doesn't exist.").arg(name)};
            if (from.isDir())
                copyFolder(from.filePath(), destination);
            else if (from.isFile())
                copyFile(from.filePath(), destination);
            else
                throw CopyError{QStringLiteral("The item \"%1\" is not a file or a folder.").arg(name)};
        }
        return destination;
    } catch (const CopyError &error) {
        VeskLog(QStringLiteral("Vesk copy error for ") + source + QStringLiteral(": ") + error.description);
        return std::nullopt;
    }
}

} // namespace ManagedCopy
