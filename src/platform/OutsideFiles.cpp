/*
 * Reads, measures, copies, walks and removes files with Linux system calls, judging a source by
 * its open descriptor where the path could have changed meanwhile. Copies run from copyFile, or
 * from copyFolder through copyFolderContents, down to copyOpenFile, copyBytes and copyRange. The
 * copy helpers report trouble by throwing CopyFailure, which the two public copy functions turn
 * into a description, while walkAt turns a failed listing into false. Below an opened folder, work
 * goes by descriptor and single name, so replacing a parent by a link does not redirect it. The
 * log's set of oversized files is the only state shared between calls, and a mutex guards it.
 */
#include "platform/OutsideFiles.h"

#include "platform/FileNames.h"
#include "platform/UniqueFd.h"
#include "platform/VeskLog.h"

#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/statvfs.h>
#include <unistd.h>

namespace OutsideFiles {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One line per oversized file for as long as it stays the same (same place, file, size and time).
void logOversizedOnce(const QString &path, const struct stat &status, const FileLimit &limit)
{
    if (!limit.logged)
        return;
    // The set lasts as long as the process and is shared by the threads that read files, hence the
    // mutex.
    static QMutex mutex;
    static QSet<QByteArray> logged;
    const qint64 facts[] = {qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size),
                            qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec)};
    // Path bytes cannot contain NUL, so the zero byte separates the path from the 40 raw bytes of
    // the five numbers. A change to any of those numbers makes a new key, and the file is logged
    // again.
    const QByteArray key = FileNames::encode(path) + '\0'
        + QByteArray(reinterpret_cast<const char *>(facts), sizeof facts);
    {
        QMutexLocker lock(&mutex);
        if (logged.contains(key))
            return;
        // The key goes in before the line is written, under the same lock as the lookup, so two
        // threads that meet the same file cannot both log it. The logging itself happens after the
        // lock is released.
        logged.insert(key);
    }
    VeskLog(QStringLiteral("NOLVARIS passed over %1: %2 bytes, more than a %3 may hold (%4 bytes)")
                .arg(escapedForLog(FileNames::readable(path)), QString::number(qint64(status.st_size)),
                     QString(limit.role), QString::number(limit.bytes)));
}

int openFlags(Links links)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. O_NOFOLLOW concerns the last
    // part of the path only: links among its parent folders are still followed.
    return O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
}

// Carries a failure from any depth of a copy to copyFile or copyFolder, and from sortedNames to
// walkAt. The error stays 0 where no system call's number is recorded, as for a cancelled copy.
struct CopyFailure
{
    QString description;
    int error = 0;
};

// Takes the error number by value because building the message may itself change errno.
[[noreturn]] void fail(const QString &what, const QByteArray &name, int error)
{
    throw CopyFailure{QStringLiteral("%1 \u201C%2\u201D: %3")
                          .arg(what, FileNames::readable(FileNames::decode(name)), systemError(error)),
                      error};
}

// 8 MiB bounds the work between two looks at the cancellation token, and 1 MiB is the size of one
// read when the bytes pass through memory.
constexpr size_t copyChunkBytes = 8 << 20;
constexpr size_t bufferBytes = 1 << 20;

// Copies the byte range [from, to) of `in` to the same place of `out`; stops early at the end of `in`.
// Answers where it stopped.
off_t copyRange(int in, int out, off_t from, off_t to, const QByteArray &name, const Async::CancellationToken &token,
                const std::function<void(QByteArrayView)> &observe, bool &kernelCopy, std::unique_ptr<char[]> &buffer)
{
    // Positions are passed explicitly to the calls below, so neither descriptor's own offset
    // matters here. That counts for `in`, whose offset copyBytes moves with its SEEK_DATA and
    // SEEK_HOLE calls.
    off_t position = from;
    while (position < to) {
        if (token.isCancelled())
            throw CopyFailure{QStringLiteral("The copy was cancelled.")};
        const size_t wanted = size_t(std::min<off_t>(to - position, off_t(copyChunkBytes)));
        // A kernel copy does not bring the bytes into this process, so a copy with an observer has
        // to go through the buffer.
        if (kernelCopy && !observe) {
            loff_t inOffset = position;
            loff_t outOffset = position;
            const ssize_t copied = ::copy_file_range(in, &inOffset, out, &outOffset, wanted, 0);
            if (copied > 0) {
                position += copied;
                continue;
            }
            // Zero bytes means the end of `in`. The position returned is then below `to`, which is
            // how copyBytes learns that the file is finished.
            if (copied == 0)
                return position;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                fail(QStringLiteral("Could not copy"), name, errno);
            // kernelCopy belongs to copyBytes, so the refusal holds for the remaining ranges of
            // this file too. The position has not moved, and the code below copies the same
            // stretch through the buffer.
            kernelCopy = false; // the file systems cannot copy between them: read and write
        }
        // Allocated on first need and kept by copyBytes for later ranges; a file copied wholly by
        // the kernel needs no buffer.
        if (!buffer)
            buffer.reset(new char[bufferBytes]);
        const ssize_t read = ::pread(in, buffer.get(), std::min(wanted, bufferBytes), position);
        if (read < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Could not read"), name, errno);
        }
        if (read == 0)
            return position;
        // The observer gets each piece before it is written, so after a failed write it may have
        // seen bytes that are not in the copy.
        if (observe)
            observe(QByteArrayView(buffer.get(), qsizetype(read)));
        // pwrite may take less than it was given. The loop continues after the part already
        // written, and position moves on only once the whole piece is out.
        for (ssize_t written = 0; written < read;) {
            const ssize_t step = ::pwrite(out, buffer.get() + written, size_t(read - written), position + written);
            if (step < 0) {
                if (errno == EINTR)
                    continue;
                fail(QStringLiteral("Could not write"), name, errno);
            }
            written += step;
        }
        position += read;
    }
    return position;
}

// Hands `length` zero bytes to `observe`, a piece at a time.
void observeZeros(off_t length, const std::function<void(QByteArrayView)> &observe)
{
    if (!observe || length <= 0)
        return;
    // One shared block of zeros serves every hole: a hole of 2.5 MiB is handed over as pieces of
    // 1, 1 and 0.5 MiB.
    static const QByteArray zeros(qsizetype(bufferBytes), '\0');
    for (off_t left = length; left > 0;) {
        const qsizetype piece = qsizetype(std::min<off_t>(left, off_t(bufferBytes)));
        observe(QByteArrayView(zeros.constData(), piece));
        left -= piece;
    }
}

// Copies `in` to the empty file `out` range by range of data: the holes of a sparse file stay holes.
void copyBytes(int in, int out, const QByteArray &name, const Async::CancellationToken &token,
               const std::function<void(QByteArrayView)> &observe)
{
    bool kernelCopy = true;
    std::unique_ptr<char[]> buffer;
    // For 1 MiB of data, a 3 MiB hole and 1 MiB of data, the first pass copies 0 to 1 MiB. The
    // second finds data at 4 MiB, reports 3 MiB of zeros and copies up to 5 MiB. The third gets
    // ENXIO and ends the loop. Nothing is written between 1 and 4 MiB, so the hole remains.
    off_t position = 0;
    for (;;) {
        if (token.isCancelled())
            throw CopyFailure{QStringLiteral("The copy was cancelled.")};
        off_t data = ::lseek(in, position, SEEK_DATA);
        // With the largest offset as the range's end, copyRange runs until a read finds the end of
        // the file, and the comparison after it then ends the loop.
        off_t hole = std::numeric_limits<off_t>::max();
        if (data < 0) {
            if (errno == ENXIO)
                break; // nothing but a hole up to the end
            // The file system keeps no holes it can tell: everything is data.
            data = position;
        } else {
            hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0)
                hole = std::numeric_limits<off_t>::max();
        }
        // Keeps the observer's bytes in step with file offsets. Without a hole before the data the
        // length is 0 and nothing is reported.
        observeZeros(data - position, observe);
        const off_t reached = copyRange(in, out, data, hole, name, token, observe, kernelCopy, buffer);
        position = reached;
        if (reached < hole)
            break; // the end of the file
    }
    // A hole at the end is kept by the size alone.
    struct stat status {};
    // The size is read again because the file may have changed since it was opened. With 4 KiB of
    // data and a 96 KiB hole behind it, position stands at 4 KiB and ftruncate extends the copy to
    // 100 KiB without writing.
    if (::fstat(in, &status) != 0)
        fail(QStringLiteral("Could not read"), name, errno);
    if (off_t(status.st_size) > position) {
        observeZeros(off_t(status.st_size) - position, observe);
        if (::ftruncate(out, status.st_size) != 0)
            fail(QStringLiteral("Could not write"), name, errno);
    }
}

// Copies the open regular file `in` to the new entry `name` of the folder `toFolder`.
void copyOpenFile(int in, const struct stat &status, int toFolder, const QByteArray &name,
                  const Async::CancellationToken &token, const std::function<void(QByteArrayView)> &observe = {})
{
    // O_EXCL makes an entry that already exists, even a dangling link, an error instead of a
    // target to overwrite. The mode is 0666 less the umask; the source's permissions are not
    // carried over.
    UniqueFd out(::openat(toFolder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.isValid())
        fail(QStringLiteral("Could not create"), name, errno);
    copyBytes(in, out.get(), name, token, observe);
    // The times are set after the last write, since writing would move the modification time
    // again.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(out.get(), times);
}

void copyRegularFile(int fromFolder, int toFolder, const QByteArray &name, const Async::CancellationToken &token)
{
    // Should the entry have turned into a FIFO since it was looked at, opening it does not wait for
    // a writer; the check on the open descriptor then skips it.
    UniqueFd in(openWithoutWaiting(name, openFlags(Links::refuse), fromFolder));
    if (!in.isValid()) {
        if (errno == ELOOP)
            return; // became a link
        fail(QStringLiteral("Could not open"), name, errno);
    }
    // Read from the descriptor, not taken from the caller's earlier look at the name, so the type
    // and the times belong to the file that is really copied.
    struct stat status;
    if (::fstat(in.get(), &status) != 0)
        fail(QStringLiteral("Could not read"), name, errno);
    if (!S_ISREG(status.st_mode))
        return;
    copyOpenFile(in.get(), status, toFolder, name, token);
}

QList<QByteArray> sortedNames(int folder)
{
    // closedir also closes the descriptor under the listing, so the listing gets a duplicate and
    // the caller's stays open. Both share one read position: listing the same descriptor a second
    // time would start where the first stopped.
    const int listing = ::dup(folder);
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
    // Byte order of the raw names makes the order of copies and visits independent of the file
    // system's own.
    std::sort(names.begin(), names.end());
    return names;
}

// Calls itself for each subfolder while both folders of every level above stay open, so the depth
// of the tree decides how many descriptors are in use. A failure at any level is thrown and ends
// the whole copy.
void copyFolderContents(int fromFolder, int toFolder, const Async::CancellationToken &token)
{
    for (const QByteArray &name : sortedNames(fromFolder)) {
        if (token.isCancelled())
            throw CopyFailure{QStringLiteral("The copy was cancelled.")};
        struct stat status;
        // Looks at the entry itself, so a link to a folder counts as a link and is not entered. An
        // entry deleted since the listing is skipped.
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
            // Fails when the name already exists in the target, so contents are not merged into a
            // folder somebody else made there.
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

// Visits the entries of the open folder; the relative paths start with `prefix`.
bool walkAt(int folder, const QString &prefix,
            const std::function<void(const QString &relative, const struct stat &status)> &visit)
{
    QList<QByteArray> names;
    try {
        names = sortedNames(folder);
    } catch (const CopyFailure &) {
        return false;
    }
    // An unreadable subfolder makes the answer false here and at each level above, but its
    // siblings are still visited. An entry that vanished before it was looked at does not count
    // against the answer.
    bool complete = true;
    for (const QByteArray &name : std::as_const(names)) {
        struct stat status;
        if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        const QString relative = prefix + FileNames::decode(name);
        // The folder is reported before its contents: a folder "a" holding "b", next to a file
        // "c", gives "a", "a/b", "c".
        visit(relative, status);
        if (!S_ISDIR(status.st_mode))
            continue;
        UniqueFd inner(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.isValid() || !walkAt(inner.get(), relative + QLatin1Char('/'), visit))
            complete = false;
    }
    return complete;
}

// Removes `name` below the open folder; links and files are unlinked, folders emptied through
// descriptors opened with O_NOFOLLOW, so a link swapped in midway is never entered. The first
// error number, or 0.
int removeAt(int parentFd, const char *name)
{
    struct stat status {};
    // An entry that is already gone counts as removed, so a concurrent deletion is no error.
    if (::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(status.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    const int folderFd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return errno;
    // From here the listing owns folderFd and closedir closes it. Only when fdopendir fails does
    // the descriptor have to be closed by hand, with errno saved first because close may change
    // it.
    DIR *folder = ::fdopendir(folderFd);
    if (!folder) {
        const int error = errno;
        ::close(folderFd);
        return error;
    }
    // Removal goes on after a failure and deletes what it can. If a file inside fails with EACCES,
    // removing its folder then fails with ENOTEMPTY, and the caller is still told EACCES, the
    // cause.
    int firstError = 0;
    while (const dirent *entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const int error = removeAt(::dirfd(folder), entry->d_name);
        if (!firstError)
            firstError = error;
    }
    ::closedir(folder);
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT && !firstError)
        firstError = errno;
    return firstError;
}

} // namespace

bool isPassing(int error)
{
    // 0 answers false, so a failure without a number, such as a cancelled copy, does not count as
    // passing.
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == EBUSY || error == ETXTBSY
        || error == ENOLCK || error == ENOMEM || error == ENFILE || error == EMFILE;
}

int openWithoutWaiting(const QByteArray &path, int flags, int atFolder)
{
    // A reader that looks for writers holds a lease for a moment; an open meeting it is refused at once
    // (O_NONBLOCK) while the lease is given up. Looked at again over about a second, then refused.
    int waitMs = 2;
    // The pauses are 2, 4, 8, 16, 32, 64, 128 and three times 250 ms, 1004 ms together. The
    // eleventh refusal is returned with errno still set by the open.
    for (int tries = 0;; ++tries) {
        const int descriptor = atFolder >= 0 ? ::openat(atFolder, path.constData(), flags)
                                             : ::open(path.constData(), flags);
        if (descriptor >= 0)
            return descriptor;
        if (errno == EINTR)
            continue;
        if ((errno != EWOULDBLOCK && errno != EAGAIN) || tries >= 10)
            return -1;
        ::usleep(useconds_t(waitMs) * 1000);
        waitMs = std::min(waitMs * 2, 250);
    }
}

std::optional<QByteArray> readRegularFile(const QString &path, const FileLimit &limit, Links links, int *error)
{
    const auto failed = [error](int number) -> std::optional<QByteArray> {
        if (error)
            *error = number;
        return std::nullopt;
    };
    if (error)
        *error = 0;
    UniqueFd in(openWithoutWaiting(FileNames::encode(path), openFlags(links)));
    if (!in.isValid())
        return failed(errno);
    struct stat status {};
    if (::fstat(in.get(), &status) != 0)
        return failed(errno);
    // A folder, FIFO or device gives none with the error left at 0, and so does a file over its
    // limit. A caller can thus tell a refusal from a failed call.
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    // Checked before the buffer is allocated, so the size of an oversized file does not decide how
    // much memory is taken.
    if (qint64(status.st_size) > limit.bytes) {
        logOversizedOnce(path, status, limit);
        return std::nullopt;
    }
    // The size can change under us: read up to one byte past the limit and refuse what runs over.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (total <= limit.bytes) {
        // The spare byte lets an unchanged file end without growing the buffer: 100 bytes are read
        // into 101, and the next read gets 0. If the file has grown and all 101 are filled, the
        // buffer becomes 4298 bytes, or limit + 1 if that is less. As total is at most the limit
        // here, each resize adds room.
        if (total == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(limit.bytes + 1, total * 2 + 4096)));
        const ssize_t got = ::read(in.get(), bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(errno);
        if (got == 0)
            break;
        total += got;
    }
    // The file grew past its limit while it was read. Its status is taken again so that the log
    // shows the newer size.
    if (total > limit.bytes) {
        ::fstat(in.get(), &status);
        logOversizedOnce(path, status, limit);
        return std::nullopt;
    }
    bytes.truncate(qsizetype(total));
    return bytes;
}

std::optional<struct stat> statusOf(const QString &path, Links links)
{
    struct stat status {};
    const QByteArray bytes = FileNames::encode(path);
    const int result = links == Links::follow ? ::stat(bytes.constData(), &status) : ::lstat(bytes.constData(), &status);
    // Every failure gives none, so a path whose parent may not be searched looks the same as a
    // missing one.
    if (result != 0)
        return std::nullopt;
    return status;
}

std::optional<QString> canonicalPath(const QString &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(FileNames::encode(path).constData(), resolved))
        return std::nullopt;
    return FileNames::decode(resolved);
}

bool walk(const QString &folder, const std::function<void(const QString &relative, const struct stat &status)> &visit)
{
    // Opened without O_NOFOLLOW, so `folder` itself may be a link to a folder; the links below it
    // are still not entered.
    UniqueFd root(::open(FileNames::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isValid())
        return false;
    return walkAt(root.get(), QString(), visit);
}

std::optional<qint64> copySize(const QString &path, Links links)
{
    const std::optional<struct stat> status = statusOf(path, links);
    if (!status)
        return std::nullopt;
    if (S_ISREG(status->st_mode))
        return qint64(status->st_size);
    // With links refused, a link gets 0 here even when it points to a folder. Sizes are file
    // lengths with holes included, so a sparse file may need less room than the answer says.
    if (!S_ISDIR(status->st_mode))
        return 0;
    qint64 total = 0;
    walk(path, [&total](const QString &, const struct stat &entry) {
        if (S_ISREG(entry.st_mode))
            total += qint64(entry.st_size);
    });
    return total;
}

std::optional<QString> spaceShortfall(const QString &folder, qint64 bytes)
{
    QString existing = folder;
    struct statvfs disk {};
    // Climbs until a folder answers: for /a/b/c with only /a present it asks about /a/b/c, /a/b
    // and then /a.
    while (::statvfs(FileNames::encode(existing).constData(), &disk) != 0) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return std::nullopt;
        existing.truncate(slash);
    }
    const qint64 available = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    // With 1000 MiB available, a copy of 744 MiB leaves exactly 256 MiB and fits; one byte more is
    // refused.
    if (available - bytes >= keptFreeBytes)
        return std::nullopt;
    return QStringLiteral("%1 bytes do not fit: %2 bytes are free on the library's disk, and %3 stay free.")
        .arg(QString::number(bytes), QString::number(std::max<qint64>(available, 0)), QString::number(keptFreeBytes));
}

bool FileCopy::sourceChanged() const
{
    // Meaningful after a copyFile that succeeded. A copy that failed midway has filled `before`
    // but not `after`, and the two then differ without any change to the source.
    return before.st_dev != after.st_dev || before.st_ino != after.st_ino || before.st_size != after.st_size
        || before.st_mtim.tv_sec != after.st_mtim.tv_sec || before.st_mtim.tv_nsec != after.st_mtim.tv_nsec;
}

std::optional<QString> copyFile(const QString &from, const QString &to, Links links,
                                const Async::CancellationToken &token, FileCopy *details)
{
    const QByteArray target = FileNames::encode(to);
    const qsizetype slash = target.lastIndexOf('/');
    // "/a/b.txt" splits into "/a" and "b.txt", "/b.txt" into "/" and "b.txt", and a bare "b.txt"
    // into "." and "b.txt".
    const QByteArray folder = slash > 0 ? target.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const QByteArray name = target.mid(slash + 1);
    try {
        UniqueFd in(openWithoutWaiting(FileNames::encode(from), openFlags(links)));
        if (!in.isValid())
            fail(QStringLiteral("Could not open"), FileNames::encode(FileNames::fileName(from)), errno);
        struct stat status;
        if (::fstat(in.get(), &status) != 0)
            fail(QStringLiteral("Could not read"), FileNames::encode(FileNames::fileName(from)), errno);
        if (!S_ISREG(status.st_mode))
            throw CopyFailure{QStringLiteral("The item \u201C%1\u201D is not a file or a folder.")
                                  .arg(FileNames::readable(FileNames::fileName(from)))};
        UniqueFd toFolder(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!toFolder.isValid())
            fail(QStringLiteral("Could not open the folder"), folder, errno);
        // Both statuses come from the same open descriptor, so their comparison covers writes to
        // the file being copied, not another file put at its path. `before` has to be taken ahead
        // of the first byte.
        if (details)
            details->before = status;
        copyOpenFile(in.get(), status, toFolder.get(), name, token, details ? details->observe : nullptr);
        if (details && ::fstat(in.get(), &details->after) != 0)
            fail(QStringLiteral("Could not read"), FileNames::encode(FileNames::fileName(from)), errno);
        return std::nullopt;
    } catch (const CopyFailure &failure) {
        // The number is written on failure only, so a FileCopy used a second time would keep the
        // number of an earlier failure.
        if (details)
            details->error = failure.error;
        return failure.description;
    }
}

std::optional<QString> copyFolder(const QString &from, const QString &to, const Async::CancellationToken &token,
                                  int *error)
{
    const QByteArray source = FileNames::encode(from);
    const QByteArray target = FileNames::encode(to);
    if (error)
        *error = 0;
    try {
        UniqueFd fromFolder(::open(source.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fromFolder.isValid())
            fail(QStringLiteral("Could not open the folder"), FileNames::encode(FileNames::fileName(from)), errno);
        // mkdir fails when anything already stands at the target, which keeps this copy from
        // mixing with older contents.
        if (::mkdir(target.constData(), 0777) != 0)
            fail(QStringLiteral("Could not create the folder"), FileNames::encode(FileNames::fileName(to)), errno);
        UniqueFd toFolder(::open(target.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!toFolder.isValid())
            fail(QStringLiteral("Could not open the folder"), FileNames::encode(FileNames::fileName(to)), errno);
        copyFolderContents(fromFolder.get(), toFolder.get(), token);
        return std::nullopt;
    } catch (const CopyFailure &failure) {
        if (error)
            *error = failure.error;
        return failure.description;
    }
}

std::optional<QString> removeEntry(const QString &parent, const QString &name, Links parentLink)
{
    // The calls below expect one name directly inside the parent. A slash or ".." would lead them
    // to another folder, and "." to the parent itself.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return QStringLiteral("\u201C%1\u201D cannot be removed.").arg(FileNames::readable(name));
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (parentLink == Links::refuse ? O_NOFOLLOW : 0);
    UniqueFd parentFd(::open(FileNames::encode(parent).constData(), flags));
    if (!parentFd.isValid())
        return systemError(errno);
    if (const int error = removeAt(parentFd.get(), FileNames::encode(name).constData()))
        return systemError(error);
    return std::nullopt;
}

std::optional<QString> removeTree(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash > 0 ? path.left(slash) : QString(slash == 0 ? QStringLiteral("/") : QStringLiteral("."));
    // A path that ends in a slash leaves an empty name, which removeEntry refuses: "/a/b/" removes
    // nothing, "/a/b" removes "b" from "/a".
    return removeEntry(parent, path.mid(slash + 1));
}

} // namespace OutsideFiles
