#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>

// File access that never follows a symbolic link and never blocks on a special file.
namespace SafeFiles {

enum class EntryType { folder, regularFile, symbolicLink, special };

struct Entry
{
    QString path;         // the root joined with the relative path
    QString relativePath; // "/" between components, no leading or trailing "/"
    EntryType type;
};

// Walks the tree below `root` depth-first, each folder before its contents, looking at every entry
// with lstat and descending only into real folders (opened with O_NOFOLLOW). With `skipHidden`,
// names beginning with a dot are neither visited nor entered. Returns false when `root` cannot be
// opened as a folder; sub-folders that cannot be opened are passed over. An entry that cannot be
// looked at throws FileSystemError, and so may `visit`. With `strict`, a sub-folder that cannot be
// opened throws FileSystemError too, so nothing is passed over without a word.
bool walk(const QString &root, bool skipHidden, const std::function<void(const Entry &)> &visit,
          bool strict = false);

// The entry's type by lstat; none when it cannot be looked at (errno tells why).
std::optional<EntryType> typeOf(const QString &path);

// Opens `path` for reading only when it is a regular file reached without any link: the final
// component by O_NOFOLLOW, the folders above it by comparing the opened file's real path with
// `realRoot` (a canonical folder path). Returns the descriptor, -1 with errno set when the file
// cannot be opened, or -2 when it is a link, a special file or lies outside `realRoot`.
int openRegularFileInside(const QString &path, const QString &realRoot);
constexpr int unsafeFile = -2;

// Copies a regular file to a new file at `to` (never replacing anything), read through a
// descriptor that refuses special files, and links unless `followLink`. Throws FileSystemError.
void copyRegularFile(const QString &from, const QString &to, bool followLink = false);
// The same through this process, never following a link: each piece read is handed to `piece`
// before it is written, and the copy gets `mode`.
void copyRegularFileReading(const QString &from, const QString &to, mode_t mode,
                            const std::function<void(const char *data, qsizetype size)> &piece);

// Renames `from` to `to` only when nothing is at `to`. Throws FileSystemError: "Could not move" naming
// `from`, or `failure` naming `to` when given.
void renameWithoutReplacing(const QString &from, const QString &to, const QString &failure = {});

// Writes `bytes` to a new hidden file beside `path` that then replaces it; file and folder are on the
// disk before it returns, so a power cut leaves the old content or the new. Throws FileSystemError.
void writeAtomically(const QString &path, const QByteArray &bytes);

// Puts the folder's entries on the disk: what was created, renamed or removed in it survives a power
// cut. Throws FileSystemError.
void syncFolder(const QString &path);
// Tests watch what is put on the disk: each file (by the path it was written at) and folder, in order.
void setSyncObserver(std::function<void(const QString &path)> observer);

// Opens the folder (never through a link) and takes an advisory lock on it that lasts while the
// descriptor answered stays open; -1 when it cannot be opened or another descriptor holds the lock.
int lockFolder(const QString &path);

// Creates the folder and any missing parents; an existing folder is fine. Throws FileSystemError.
void makeFolders(const QString &path);

// Recreates the link at `from` as a link with the same target text at `to`. Throws FileSystemError.
void copySymbolicLink(const QString &from, const QString &to);

} // namespace SafeFiles
