#include "fieldreports/PackageFiles.h"

#include "platform/UniqueFd.h"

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

QString nameOf(const QByteArray &name)
{
    return QFile::decodeName(name);
}

struct CopyFailure
{
    QString description;
};

[[noreturn]] void fail(const QString &what, const QByteArray &name, int error)
{
    throw CopyFailure{QStringLiteral("%1 \u201C%2\u201D: %3").arg(what, nameOf(name), systemError(error))};
}

constexpr size_t chunkBytes = 8 << 20;

void copyBytes(int in, int out, const QByteArray &name, const Async::CancellationToken &token)
{
    bool kernelCopy = true;
    std::unique_ptr<char[]> buffer;
    for (;;) {
        if (token.isCancelled())
            throw CopyFailure{QStringLiteral("The copy was cancelled.")};
        if (kernelCopy) {
            const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, chunkBytes, 0);
            if (copied > 0)
                continue;
            if (copied == 0)
                return;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                fail(QStringLiteral("Could not copy"), name, errno);
            kernelCopy = false; // the file systems cannot copy between them: read and write
        }
        if (!buffer)
            buffer.reset(new char[1 << 20]);
        const ssize_t read = ::read(in, buffer.get(), 1 << 20);
        if (read < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Could not read"), name, errno);
        }
        if (read == 0)
            return;
        for (ssize_t written = 0; written < read;) {
            const ssize_t step = ::write(out, buffer.get() + written, size_t(read - written));
            if (step < 0) {
                if (errno == EINTR)
                    continue;
                fail(QStringLiteral("Could not write"), name, errno);
            }
            written += step;
        }
    }
}

void copyRegularFile(int fromFolder, int toFolder, const QByteArray &name, const Async::CancellationToken &token)
{
    // O_NONBLOCK: should the entry have turned into a FIFO since it was looked at, opening it
    // does not wait for a writer; the check on the open descriptor then skips it.
    UniqueFd in(::openat(fromFolder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.isValid()) {
        if (errno == ELOOP)
            return; // became a link
        fail(QStringLiteral("Could not open"), name, errno);
    }
    struct stat status;
    if (::fstat(in.get(), &status) != 0)
        fail(QStringLiteral("Could not read"), name, errno);
    if (!S_ISREG(status.st_mode))
        return;
    UniqueFd out(::openat(toFolder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.isValid())
        fail(QStringLiteral("Could not create"), name, errno);
    copyBytes(in.get(), out.get(), name, token);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(out.get(), times);
}

void copyFolderContents(int fromFolder, int toFolder, const Async::CancellationToken &token)
{
    const int listing = ::dup(fromFolder);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        throw CopyFailure{QStringLiteral("Could not list a folder: ") + systemError(errno)};
    }
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());

    for (const QByteArray &name : names) {
        if (token.isCancelled())
            throw CopyFailure{QStringLiteral("The copy was cancelled.")};
        struct stat status;
        if (::fstatat(fromFolder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            fail(QStringLiteral("Could not read"), name, errno);
        }
        if (S_ISREG(status.st_mode)) {
            copyRegularFile(fromFolder, toFolder, name, token);
        } else if (S_ISDIR(status.st_mode)) {
            UniqueFd from(::openat(fromFolder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!from.isValid()) {
                if (errno == ELOOP || errno == ENOTDIR)
                    continue; // replaced by a link or a file meanwhile
                fail(QStringLiteral("Could not open"), name, errno);
            }
            if (::mkdirat(toFolder, name.constData(), 0777) != 0)
                fail(QStringLiteral("Could not create"), name, errno);
            UniqueFd to(::openat(toFolder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!to.isValid())
                fail(QStringLiteral("Could not open"), name, errno);
            copyFolderContents(from.get(), to.get(), token);
        }
        // Links, FIFOs, sockets and devices are left behind.
    }
}

} // namespace

Kind kindAt(const QString &path)
{
    struct stat status;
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

std::optional<QByteArray> readRegularFile(const QString &path)
{
    UniqueFd in(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.isValid())
        return std::nullopt;
    struct stat status;
    if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t read = ::read(in.get(), buffer, sizeof buffer);
        if (read < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (read == 0)
            return bytes;
        bytes.append(buffer, qsizetype(read));
    }
}

std::optional<QString> copyFolder(const QString &from, const QString &to, const Async::CancellationToken &token)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    try {
        UniqueFd fromFolder(::open(source.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fromFolder.isValid())
            fail(QStringLiteral("Could not open the folder"), QFileInfo(from).fileName().toUtf8(), errno);
        if (::mkdir(target.constData(), 0777) != 0)
            fail(QStringLiteral("Could not create the folder"), QFileInfo(to).fileName().toUtf8(), errno);
        UniqueFd toFolder(::open(target.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!toFolder.isValid())
            fail(QStringLiteral("Could not open the folder"), QFileInfo(to).fileName().toUtf8(), errno);
        copyFolderContents(fromFolder.get(), toFolder.get(), token);
        return std::nullopt;
    } catch (const CopyFailure &failure) {
        return failure.description;
    }
}

std::optional<QString> renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const auto failure = [&](int error) {
        return QStringLiteral("Could not move \u201C%1\u201D to \u201C%2\u201D: %3")
            .arg(QFileInfo(from).fileName(), QFileInfo(to).fileName(), systemError(error));
    };
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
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
