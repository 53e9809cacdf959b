/*
 * Builds the application's paths from Qt's standard locations, one setting and the running
 * executable. The functions put paths together without creating anything, and only
 * availableCloudContainer looks whether its folder is there.
 */
#include "platform/Paths.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Paths {

QString applicationSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString libraryFolder()
{
    return QDir(applicationSupport()).filePath(QStringLiteral("Vesk"));
}

QString itemsFolder(const QString &library)
{
    return library + QLatin1Char('/') + QLatin1String(itemsFolderName);
}

QString temporaryFolder()
{
    return QDir::tempPath();
}

QString cloudContainerCandidate()
{
    const auto configured = UserDefaults::standard().string(QStringLiteral("Nolvaris.CloudContainerPath"));
    // A setting holding only spaces counts as unset; otherwise it would be cleaned into a
    // meaningless path.
    if (configured && !configured->trimmed().isEmpty())
        return QDir::cleanPath(*configured);
    return QDir(applicationSupport()).filePath(QStringLiteral("NolvarisCloud"));
}

QString availableCloudContainer()
{
    const QString path = cloudContainerCandidate();
    return QFileInfo(path).isDir() ? path : QString();
}

QString settingsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Nolvaris/Nolvaris.ini"));
}

QString programFolder(const QString &relative)
{
    // The kernel's link leads to the executable itself, whatever the working directory. From
    // /opt/app/bin, "../lib" gives /opt/app/lib.
    const QString folder = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    return relative.isEmpty() ? folder : QDir::cleanPath(folder + QLatin1Char('/') + relative);
}

} // namespace Paths
