#pragma once
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/stat.h>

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
// The fingerprint of a plain file that looks as `status` says: equal to fingerprint(path) while the
// file at the path still looks so.
QString fingerprintOf(const struct stat &status);

// The names that sync tools and browsers give a file while it is still being written, and hidden
// names: never taken from a watched folder.
bool isTemporaryName(const QString &name);

} // namespace DeliveredEntries

// The entries of the watched folders whose delivery is under way, shared by the delivery queue (GUI
// thread) and the watchers' looks (their workers): such an entry is neither offered again nor looked at
// for writers, whose brief lease would meet the import's own reading. Any thread.
class EntriesInFlight
{
public:
    void add(const QString &path);
    void remove(const QString &path);
    bool contains(const QString &path) const;

private:
    mutable QMutex m_mutex;
    QSet<QString> m_paths;
};
