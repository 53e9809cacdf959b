/*
 * Looks up, renames and saves files by path, using Linux system calls and Qt. Both lookups use
 * lstat, so a symbolic link is judged as itself. The rename and the save return the error's text,
 * and nullopt means success; fileError turns such a text into an error to throw.
 */
#include "fieldreports/PackageFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PackageFiles {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Kind kindAt(const QString &path)
{
    struct stat status;
    // Kind::missing stands for each failure of lstat, so a path inside a folder that may not be
    // searched reads like an absent one.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Kind::missing;
    if (S_ISLNK(status.st_mode))
        return Kind::link;
    if (S_ISREG(status.st_mode))
        return Kind::regularFile;
    if (S_ISDIR(status.st_mode))
        return Kind::folder;
    return Kind::other;
}

std::optional<qint64> regularFileSize(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return qint64(status.st_size);
}

std::optional<QString> renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // The error number comes in as an argument, so the string work in here cannot change errno
    // before it is read.
    const auto failure = [&](int error) {
        return QStringLiteral("Could not move \u201C%1\u201D to \u201C%2\u201D: %3")
            .arg(QFileInfo(from).fileName(), QFileInfo(to).fileName(), systemError(error));
    };
    // The kernel checks and renames in one step: a file that appears at the target at the last
    // moment gives EEXIST and is kept.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    // EINVAL and ENOSYS lead on to the fallback; other errors, such as EEXIST, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return failure(errno);
    // A file system without the no-replace flag: look first, then rename.
    if (kindAt(to) != Kind::missing)
        return failure(EEXIST);
    if (::rename(source.constData(), target.constData()) != 0)
        return failure(errno);
    return std::nullopt;
}

std::optional<QString> writeAtomically(const QString &path, const QByteArray &bytes)
{
    // Without a successful commit the destructor discards the temporary file and leaves the path
    // untouched.
    QSaveFile file(path);
    // The explicit flush: a short write at the last flush would otherwise not stop the commit.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() && file.commit())
        return std::nullopt;
    return QStringLiteral("The file \u201C%1\u201D couldn't be saved: %2").arg(QFileInfo(path).fileName(), file.errorString());
}

DomainError fileError(const QString &description)
{
    return DomainError(QStringLiteral("NOLVARIS.File"), 1, description);
}

} // namespace PackageFiles
