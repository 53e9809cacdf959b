/*
 * Turns a path named by a manifest into a real path inside the package, or into none. The text is
 * checked first, then links are resolved and the result is compared with the canonical root, since
 * a plain-looking path can still leave through a link. Callers get the root from canonicalRoot; an
 * empty one makes both lookups answer none.
 */
#include "capture/PackagePaths.h"

#include "platform/OutsideFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace PackagePaths {

bool isPlainRelativePath(const QString &relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.startsWith(QLatin1Char('~')))
        return false;
    // Whole pieces are compared: "a/../b" is refused, "a/..b" passes.
    const QStringList pieces = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !pieces.contains(QStringLiteral(".."));
}

QString canonicalRoot(const QString &packagePath)
{
    return OutsideFiles::canonicalPath(QDir::cleanPath(packagePath)).value_or(QString());
}

std::optional<QString> resolvedMember(const QString &root, const QString &packagePath, const QString &relative)
{
    if (root.isEmpty() || !isPlainRelativePath(relative))
        return std::nullopt;
    // Every link is resolved, and nothing is found when nothing exists at the end of them.
    const QString resolved =
        OutsideFiles::canonicalPath(QDir::cleanPath(packagePath + QLatin1Char('/') + relative)).value_or(QString());
    // The added slash keeps a sibling out: "/p/Note2/x" does not lie below "/p/Note".
    if (resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return resolved;
}

std::optional<QString> memberPath(const QString &root, const QString &packagePath, const QString &relative)
{
    if (root.isEmpty() || !isPlainRelativePath(relative))
        return std::nullopt;
    const QString path = QDir::cleanPath(packagePath + QLatin1Char('/') + relative);
    if (QFileInfo::exists(path))
        return resolvedMember(root, packagePath, relative);
    QString existing = path;
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        // exists() follows links, so a dangling link counts as missing and has to be asked for
        // separately.
        if (QFileInfo(existing).isSymLink())
            return std::nullopt;
        const int slash = int(existing.lastIndexOf(QLatin1Char('/')));
        if (slash <= 0)
            return std::nullopt;
        missing.prepend(existing.mid(slash + 1));
        existing.truncate(slash);
    }
    // With only "/p/N" there, "a/b.jpg" leaves `missing` as "a", "b.jpg" and gives "/p/N/a/b.jpg".
    // Here the folder may be the root itself.
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved != root && !resolved.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return resolved + QLatin1Char('/') + missing.join(QLatin1Char('/'));
}

} // namespace PackagePaths
