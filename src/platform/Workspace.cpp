/*
 * Decides whether a link or a stored file may go to the desktop's default application, and hands
 * it over through QDesktopServices if so. The open functions run the matching check themselves, so
 * callers need not ask first. For a file, permissions, names and content are judged in turn, and
 * one hit refuses it.
 */
#include "platform/Workspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

namespace Workspace {

namespace {

// Types whose default application runs them (scripts inherit application/x-executable).
bool runsAsProgram(const QMimeType &type)
{
    // JSON is filed under JavaScript, a script, but it is data: its application shows it.
    if (type.inherits(QStringLiteral("application/json")))
        return false;
    static const QStringList programs{
        QStringLiteral("application/x-executable"),  QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-desktop"),     QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-ms-dos-executable"), QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/vnd.microsoft.portable-executable"), QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-java-archive"), QStringLiteral("text/vbscript")};
    // inherits() also holds for the type itself, so one entry covers a type and its subtypes.
    for (const QString &program : programs) {
        if (type.inherits(program))
            return true;
    }
    return false;
}

} // namespace

bool isOpenableLink(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool openLink(const QUrl &url)
{
    if (!isOpenableLink(url))
        return false;
    return QDesktopServices::openUrl(url);
}

bool isOpenableFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // A link is judged by what it leads to, under both names.
    const QString target = info.canonicalFilePath();
    // The canonical path is empty when the file no longer exists.
    if (target.isEmpty() || QFileInfo(target).isExecutable())
        return false;
    static const QMimeDatabase database;
    // Only names count here: a link notes.txt leading to run.sh passes by its own name but is
    // refused by its target's.
    for (const QString &name : {path, target}) {
        if (runsAsProgram(database.mimeTypeForFile(name, QMimeDatabase::MatchExtension)))
            return false;
    }
    // One look at the content is enough, as both names lead to the same file; it catches a shell
    // script named notes.txt by its #! line.
    return !runsAsProgram(database.mimeTypeForFile(target, QMimeDatabase::MatchContent));
}

bool openFile(const QString &path)
{
    if (!isOpenableFile(path))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

} // namespace Workspace
