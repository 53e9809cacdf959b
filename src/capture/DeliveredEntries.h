#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Entries that the watched folders deliver: which of them to import and how they are removed.
namespace DeliveredEntries {

// Each path standardised (no "." or "..", links left alone); a path inside a ".veskactivity" or
// ".vesknote" folder (compared in lower case; the first from the root) becomes that folder.
// Duplicates are dropped, the first keeps its place. Touches no file.
QStringList packageFolders(const QStringList &paths);

// Something (a file, a folder or a link) is at the path.
bool exists(const QString &path);

// Removes a file, a link (never what it points to) or a folder with its contents; the error's
// description on failure.
std::optional<QString> remove(const QString &path);

// Changes whenever the entry or anything inside it changes: each entry's kind, inode, size and
// modification time, and which entries its tree holds.
QString fingerprint(const QString &path);

} // namespace DeliveredEntries
