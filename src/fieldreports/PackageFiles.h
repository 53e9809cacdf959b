#pragma once
#include "platform/DomainError.h"
#include "platform/OutsideFiles.h"

#include <QByteArray>
#include <QString>
#include <optional>

// File work on packages that another device wrote: nothing here follows a symbolic link or opens
// anything but a folder or a regular file, so a link cannot pull outside files in and a FIFO or
// device cannot block or be read. Reading and copying go through OutsideFiles.
namespace PackageFiles {

enum class Kind { missing, regularFile, folder, link, other };

// What is at the path itself (a link is reported as a link, not as what it points to).
Kind kindAt(const QString &path);
// Size of the regular file at the path; none for anything else.
std::optional<qint64> regularFileSize(const QString &path);

// The most a file of a received package, or of its working copy, may hold. Attachments are copied,
// never read whole: theirs bounds what one report may take of the library's disk.
constexpr FileLimit manifestLimit{qint64(16) << 20, QLatin1String("field-report manifest")};
constexpr FileLimit deletedListLimit{qint64(16) << 20, QLatin1String("list of deleted field reports")};
constexpr FileLimit workingFileLimit{qint64(16) << 20, QLatin1String("field-report working file")};
constexpr FileLimit attachmentLimit{qint64(8) << 30, QLatin1String("field-report attachment")};

// Renames `from` to `to` only when nothing is at `to`; the error's description otherwise.
std::optional<QString> renameNoReplace(const QString &from, const QString &to);

// Replaces the file at the path with the bytes in one step (a temporary file beside it, then a
// rename), so a reader sees the old or the new file whole; a failed or short write leaves the old
// file. The error's description on failure.
std::optional<QString> writeAtomically(const QString &path, const QByteArray &bytes);

// The error that failed file work throws: domain "NOLVARIS.File", code 1, the description as given.
DomainError fileError(const QString &description);

} // namespace PackageFiles
