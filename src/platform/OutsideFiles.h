#pragma once
#include "platform/Async.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1String>
#include <QString>
#include <functional>
#include <optional>
#include <sys/stat.h>

// The most a file of one role may hold, with the role's name for the log. Each role names its
// limit once, beside the code that reads such files. A role whose oversized files are an ordinary,
// expected case (a memory too large to send along) is not logged.
struct FileLimit
{
    qint64 bytes;
    QLatin1String role;
    bool logged = true;
};

// File work on what arrives from outside (the Inbox, the cloud container, the phone): nothing here
// blocks on a FIFO or a device, reads more than its limit, or copies more than the disk holds. Paths
// go through FileNames, so a name that is not UTF-8 is found by its bytes. Any thread.
namespace OutsideFiles {

enum class Links { follow, refuse };

// The bytes of the regular file at the path. It is opened without waiting (O_NONBLOCK) and without
// following a final link unless asked to; the descriptor must be a regular file of at most
// `limit.bytes`, and no more than that plus one byte is ever read. None for anything else; a file
// over its limit is passed over like an unreadable one and logged once while it stays the same.
// `error` is given the error number of a failed open or read (0 otherwise).
std::optional<QByteArray> readRegularFile(const QString &path, const FileLimit &limit, Links links = Links::refuse,
                                          int *error = nullptr);

// open(2) for a file from outside, which never waits for a FIFO's writer: an interrupted call is made
// again, and one that meets a lease being given up (another reader's look for writers) is tried
// again for a moment. -1 with errno on failure.
int openWithoutWaiting(const QByteArray &path, int flags, int atFolder = -1);

// What lstat (or stat when links are followed) says of the path; none when nothing is there.
std::optional<struct stat> statusOf(const QString &path, Links links = Links::refuse);

// The path with every link resolved, "." and ".." gone; none when nothing is at its end.
std::optional<QString> canonicalPath(const QString &path);

// Visits every entry below `folder` (not the folder itself), depth first in name order, with its
// path relative to the folder and what lstat says of it; links are reported, never followed.
// False when the folder or one of its subfolders could not be listed.
bool walk(const QString &folder, const std::function<void(const QString &relative, const struct stat &status)> &visit);

// The bytes a copy of the entry would take: a regular file's size, or the sizes of the regular
// files in a folder; links, FIFOs, sockets and devices count nothing, as copies leave them behind.
std::optional<qint64> copySize(const QString &path, Links links = Links::refuse);

// The space that stays free on every library disk: a copy that would leave less is refused, so
// the library database can still save.
constexpr qint64 keptFreeBytes = qint64(256) << 20;

// The description of why `bytes` cannot be copied into `folder` (the nearest existing folder on the
// way to it decides the disk): less than `keptFreeBytes` would be left. None when it fits or the
// free space cannot be read.
std::optional<QString> spaceShortfall(const QString &folder, qint64 bytes);

// Whether a failure with this error number may pass by itself: an interrupted call, a lock or lease
// held for a moment, a resource briefly short.
bool isPassing(int error);

// What a copy of one file saw, for a caller that asks.
struct FileCopy
{
    // Sees every byte of the copy in order, a hole as zeros.
    std::function<void(QByteArrayView bytes)> observe;
    // The source as it was when the copy began and when it ended (same inode, size and time: unchanged).
    struct stat before {};
    struct stat after {};
    // The error number of a failure, 0 when there was none or it had none.
    int error = 0;

    bool sourceChanged() const;
};

// Copies the regular file `from` to the new file `to` (which must not exist), keeping its
// modification time and its holes. A link given as `from` is followed only when asked to. The
// error's description on failure; `to` may then hold a partial copy.
std::optional<QString> copyFile(const QString &from, const QString &to, Links links,
                                const Async::CancellationToken &token = {}, FileCopy *details = nullptr);

// Copies the folder `from` to the new folder `to` (which must not exist): folders and regular files
// only, hidden ones included, holes kept; links, FIFOs, sockets and devices stay behind. Stops early
// when the token is cancelled. The error's description on failure (and its number in `error`); `to`
// may then hold a partial copy.
std::optional<QString> copyFolder(const QString &from, const QString &to, const Async::CancellationToken &token = {},
                                  int *error = nullptr);

// Removes the entry `name` of the folder `parent` (a file, a link, never what it points to, or a
// folder with everything in it); nothing below the parent is followed. The error's description on
// failure.
std::optional<QString> removeEntry(const QString &parent, const QString &name, Links parentLink = Links::follow);
// The same for the entry at the path.
std::optional<QString> removeTree(const QString &path);

} // namespace OutsideFiles
