#include "capture/PackagePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace PackagePaths {

bool isPlainRelativePath(const QString &relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.startsWith(QLatin1Char('~')))
        return false;
    const QStringList pieces = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !pieces.contains(QStringLiteral(".."));
}

QString canonicalRoot(const QString &packagePath)
{
    return QFileInfo(QDir::cleanPath(packagePath)).canonicalFilePath();
}

std::optional<QString> resolvedMember(const QString &root, const QString &packagePath, const QString &relative)
{
    if (root.isEmpty() || !isPlainRelativePath(relative))
        return std::nullopt;
    // canonicalFilePath resolves every link and is empty when nothing exists at the end of them.
    const QString resolved = QFileInfo(QDir::cleanPath(packagePath + QLatin1Char('/') + relative)).canonicalFilePath();
    if (resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return resolved;
}

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace PackagePaths
