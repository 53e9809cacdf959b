#pragma once
#include "platform/Async.h"
#include "platform/DomainError.h"

#include <QByteArray>
#include <QString>
#include <optional>

// File work on packages that another device wrote: nothing here follows a symbolic link or opens
// anything but a folder or a regular file, so a link cannot pull outside files in and a FIFO or
// device cannot block or be read.
namespace PackageFiles {

enum class Kind { missing, regularFile, folder, link, other };

// What is at the path itself (a link is reported as a link, not as what it points to).
Kind kindAt(const QString &path);
// Size of the regular file at the path; none for anything else.
std::optional<qint64> regularFileSize(const QString &path);

// The whole content of the regular file at the path; none when it is anything else or unreadable.
std::optional<QByteArray> readRegularFile(const QString &path);

// Copies the folder `from` to the new folder `to` (which must not exist): folders and regular files
// only, hidden ones included; links, FIFOs, sockets and devices stay behind. Stops early when the
// token is cancelled. Answers the error's description on failure; `to` may then hold a partial copy.
std::optional<QString> copyFolder(const QString &from, const QString &to, const Async::CancellationToken &token);

// Renames `from` to `to` only when nothing is at `to`; the error's description otherwise.
std::optional<QString> renameNoReplace(const QString &from, const QString &to);

// Replaces the file at the path with the bytes in one step (a temporary file beside it, then a
// rename), so a reader sees the old or the new file whole; a failed or short write leaves the old
// file. The error's description on failure.
std::optional<QString> writeAtomically(const QString &path, const QByteArray &bytes);

// The error that failed file work throws: domain "NOLVARIS.File", code 1, the description as given.
DomainError fileError(const QString &description);

} // namespace PackageFiles
