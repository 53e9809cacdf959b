/*
 * Walks folder trees, opens, copies, renames and locks files and folders, and writes files
 * durably, straight through Linux system calls. Entries are classified without following links,
 * and an opened source file is examined again through its descriptor, because the path may name
 * something else by then. Both copy functions open their two ends through OpenedCopy and end in
 * finishCopy; what differs is how the bytes travel in between. writeAtomically ends in syncFolder,
 * and both report to one observer shared by the process.
 */
#include "backup/SafeFiles.h"

#include "backup/BackupErrors.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QVarLengthArray>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFiles {

namespace {

EntryType typeOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return EntryType::folder;
    if (S_ISREG(mode))
        return EntryType::regularFile;
    if (S_ISLNK(mode))
        return EntryType::symbolicLink;
    return EntryType::special;
}

struct DirCloser
{
    void operator()(DIR *folder) const { ::closedir(folder); }
};

// Takes ownership of folderFd and closes it on return, also when visit throws. The recursion keeps
// one descriptor open per level of depth. Below root "/lib", the file b.txt in folder a is
// reported with path "/lib/a/b.txt" and relativePath "a/b.txt".
void walkFolder(int folderFd, const QString &path, const QString &relative, bool skipHidden,
                const std::function<void(const Entry &)> &visit, bool strict)
{
    std::unique_ptr<DIR, DirCloser> folder(::fdopendir(folderFd));
    // fdopendir takes over the descriptor only when it succeeds; after a failure it still has to
    // be closed by hand.
    if (!folder) {
        ::close(folderFd);
        return;
    }
    while (const dirent *child = ::readdir(folder.get())) {
        const char *name = child->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        if (skipHidden && name[0] == '.')
            continue;
        const QString decoded = QFile::decodeName(name);
        Entry entry;
        entry.path = path + QLatin1Char('/') + decoded;
        entry.relativePath = relative.isEmpty() ? decoded : relative + QLatin1Char('/') + decoded;
        struct stat status{};
        if (::fstatat(::dirfd(folder.get()), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            FileSystemError::raise(QStringLiteral("Could not read the attributes of"), entry.path);
        entry.type = typeOfMode(status.st_mode);
        visit(entry);
        if (entry.type != EntryType::folder)
            continue;
        // O_NOFOLLOW covers the moment since fstatat: a folder exchanged for a link by now fails
        // to open instead of being entered.
        const int childFd = ::openat(::dirfd(folder.get()), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd >= 0)
            walkFolder(childFd, entry.path, entry.relativePath, skipHidden, visit, strict);
        else if (strict)
            FileSystemError::raise(QStringLiteral("Could not open the folder"), entry.path);
    }
}

// Asks the kernel for the path of the file that is really open, with links in parent folders
// resolved; realpath of the name is the fallback when /proc gives nothing. An empty answer means
// neither worked.
QString realPathOf(int fd, const QString &path)
{
    char buffer[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), buffer, PATH_MAX);
    if (length > 0)
        return QFile::decodeName(QByteArray(buffer, int(length)));
    char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString result = QFile::decodeName(resolved);
    ::free(resolved);
    return result;
}

std::function<void(const QString &path)> &syncObserver()
{
    static std::function<void(const QString &path)> observer;
    return observer;
}

void observeSync(const QString &path)
{
    if (syncObserver())
        syncObserver()(path);
}

} // namespace

bool walk(const QString &root, bool skipHidden, const std::function<void(const Entry &)> &visit, bool strict)
{
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return false;
    walkFolder(rootFd, root, QString(), skipHidden, visit, strict);
    return true;
}

std::optional<EntryType> typeOf(const QString &path)
{
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return typeOfMode(status.st_mode);
}

// Checks by name first, so that a special file is normally not opened at all, then again on the
// descriptor to catch a path that changed in between. The caller has to close the descriptor it
// gets.
int openRegularFileInside(const QString &path, const QString &realRoot)
{
    const auto type = typeOf(path);
    if (!type)
        return -1;
    if (*type != EntryType::regularFile)
        return unsafeFile;
    // O_NONBLOCK keeps the open from hanging if a pipe without a writer took the file's place
    // after the lstat.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ELOOP ? unsafeFile : -1;
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0)
        return -1;
    if (!S_ISREG(status.st_mode))
        return unsafeFile;
    // The added slash makes the match end at a whole component: with root "/data/lib",
    // "/data/library/x" does not pass. An empty real path is refused as well.
    if (!realPathOf(fd.get(), path).startsWith(realRoot + QLatin1Char('/')))
        return unsafeFile;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.release();
}

namespace {

// Writes all `size` bytes to the descriptor, going on after interruptions. Throws FileSystemError
// naming `path`.
void writeAllOfCopy(int fd, const char *data, qsizetype size, const QString &path)
{
    for (qsizetype written = 0; written < size;) {
        const ssize_t step = ::write(fd, data + written, size_t(size - written));
        if (step < 0) {
            if (errno == EINTR)
                continue;
            FileSystemError::raise(QStringLiteral("Could not write"), path);
        }
        written += step;
    }
}

// Both ends of a copy: the source opened as a regular file and a target that did not exist before.
struct OpenedCopy
{
    // Members are initialised in the order they are declared: status, source, target. openSource
    // fills status, from which the target's mode may then be taken, so moving a declaration would
    // break this. The mode is reduced by the umask: a source of 0664 copied under 022 gives 0644.
    OpenedCopy(const QString &from, const QString &to, bool followLink, std::optional<mode_t> mode)
        : source(openSource(from, followLink, status)),
          target(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        mode.value_or(status.st_mode & 0777)))
    {
        if (target.get() < 0)
            FileSystemError::raise(QStringLiteral("Could not create"), to);
    }

    struct stat status{};
    UniqueFd source;
    UniqueFd target;

private:
    static int openSource(const QString &from, bool followLink, struct stat &status)
    {
        UniqueFd fd(::open(QFile::encodeName(from).constData(),
                           O_RDONLY | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0)
            FileSystemError::raise(QStringLiteral("Could not open"), from);
        if (::fstat(fd.get(), &status) != 0)
            FileSystemError::raise(QStringLiteral("Could not read the attributes of"), from);
        if (!S_ISREG(status.st_mode))
            throw FileSystemError::fromErrno(QStringLiteral("Could not copy"), from, EINVAL);
        return fd.release();
    }
};

// The source's times on the target, which is then closed.
void finishCopy(OpenedCopy &copy, const QString &to)
{
    // Set after the last write, because writing would move the modification time again. The result
    // of futimens is not looked at: a copy without its times still counts.
    const timespec times[2] = {copy.status.st_atim, copy.status.st_mtim};
    ::futimens(copy.target.get(), times);
    // Some file systems report a failed write only at close. release() keeps the destructor from
    // closing the descriptor a second time.
    if (::close(copy.target.release()) != 0)
        FileSystemError::raise(QStringLiteral("Could not write"), to);
}

} // namespace

void copyRegularFile(const QString &from, const QString &to, bool followLink)
{
    OpenedCopy copy(from, to, followLink, std::nullopt);

    // The kernel copies in place where it can; plain reads and writes otherwise.
    bool kernelCopy = true;
    QVarLengthArray<char, 1> buffer;
    for (;;) {
        ssize_t moved = -1;
        if (kernelCopy) {
            // Null offsets make the call use and advance both descriptors' own positions, so if
            // the kernel gives up part-way, the read and write fallback continues at the right
            // byte.
            moved = ::copy_file_range(copy.source.get(), nullptr, copy.target.get(), nullptr, 1 << 30, 0);
            if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                buffer.resize(1 << 20);
                continue;
            }
            if (moved < 0)
                FileSystemError::raise(QStringLiteral("Could not copy"), from);
        } else {
            moved = ::read(copy.source.get(), buffer.data(), size_t(buffer.size()));
            if (moved < 0) {
                if (errno == EINTR)
                    continue;
                FileSystemError::raise(QStringLiteral("Could not read"), from);
            }
            writeAllOfCopy(copy.target.get(), buffer.data(), moved, to);
        }
        if (moved == 0)
            break;
    }
    finishCopy(copy, to);
}

// Each piece is at most 1 MiB, and an empty file gives none. The data is valid only during the
// call, and piece must not call this function again on the same thread, because both would use the
// same buffer.
void copyRegularFileReading(const QString &from, const QString &to, mode_t mode,
                            const std::function<void(const char *data, qsizetype size)> &piece)
{
    OpenedCopy copy(from, to, false, mode);
    ::posix_fadvise(copy.source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // One buffer per thread: restores copy many small files.
    thread_local QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t read = ::read(copy.source.get(), buffer.data(), size_t(buffer.size()));
        if (read < 0) {
            if (errno == EINTR)
                continue;
            FileSystemError::raise(QStringLiteral("Could not read"), from);
        }
        if (read == 0)
            break;
        piece(buffer.constData(), read);
        writeAllOfCopy(copy.target.get(), buffer.constData(), read, to);
    }
    finishCopy(copy, to);
}

void renameWithoutReplacing(const QString &from, const QString &to, const QString &failure)
{
    // RENAME_NOREPLACE makes the test and the rename one step in the kernel; with a separate
    // existence check a file could appear in between. It works within one file system only.
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE)
        != 0) {
        if (failure.isEmpty())
            FileSystemError::raise(QStringLiteral("Could not move"), from);
        FileSystemError::raise(failure, to);
    }
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : path.left(slash);
    const QString name = path.mid(slash + 1);
    // The hidden file sits in the target's own folder because rename cannot cross file systems:
    // "/a/b.json" gives "/a/.b.json.XXXXXX". mkstemp replaces the six X's in place and creates the
    // file with mode 0600, which stays with it after the rename.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.") + name + QStringLiteral(".XXXXXX"));
    UniqueFd fd(::mkstemp(pattern.data()));
    if (fd.get() < 0)
        FileSystemError::raise(QStringLiteral("Could not create"), QFile::decodeName(pattern));
    auto fail = [&](const QString &operation) {
        // Kept before unlink, which may overwrite errno.
        const int error = errno;
        ::unlink(pattern.constData());
        throw FileSystemError::fromErrno(operation, path, error);
    };
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t step = ::write(fd.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Could not write"));
        }
        written += step;
    }
    // Must come before the rename: otherwise a power cut could leave the final name on a file
    // whose content never reached the disk.
    if (::fsync(fd.get()) != 0)
        fail(QStringLiteral("Could not write"));
    observeSync(QFile::decodeName(pattern));
    if (::close(fd.release()) != 0)
        fail(QStringLiteral("Could not write"));
    if (::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0)
        fail(QStringLiteral("Could not write"));
    // The rename is a change to the folder and needs its own sync. If this throws, the new content
    // is already in place under path.
    syncFolder(folder);
}

void syncFolder(const QString &path)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid() || ::fsync(fd.get()) != 0)
        FileSystemError::raise(QStringLiteral("Could not write"), path);
    observeSync(path);
}

void setSyncObserver(std::function<void(const QString &path)> observer)
{
    syncObserver() = std::move(observer);
}

// The lock belongs to this one opening of the folder, so a second call is refused even within the
// same process. LOCK_NB makes it answer at once instead of waiting.
int lockFolder(const QString &path)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return -1;
    return fd.release();
}

void makeFolders(const QString &path)
{
    // mkpath answers only true or false, so errno is cleared first; otherwise a value left by some
    // earlier call could be reported as the cause. EACCES stands in when nothing was set.
    errno = 0;
    if (QDir().mkpath(path))
        return;
    throw FileSystemError::fromErrno(QStringLiteral("Could not create the folder"), path, errno ? errno : EACCES);
}

// The target text is taken as it stands, so a relative link now resolves from its new folder, and
// a dangling one is copied too.
void copySymbolicLink(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    QByteArray target(PATH_MAX + 1, Qt::Uninitialized);
    const ssize_t length = ::readlink(source.constData(), target.data(), size_t(target.size()));
    if (length < 0)
        FileSystemError::raise(QStringLiteral("Could not read the link"), from);
    // readlink cuts a long target silently, so a completely filled buffer counts as too long.
    if (length >= target.size())
        throw FileSystemError::fromErrno(QStringLiteral("Could not read the link"), from, ENAMETOOLONG);
    target.truncate(int(length));
    if (::symlink(target.constData(), QFile::encodeName(to).constData()) != 0)
        FileSystemError::raise(QStringLiteral("Could not create the link"), to);
}

} // namespace SafeFiles
