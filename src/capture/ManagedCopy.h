#pragma once
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVector>
#include <QUuid>
#include <optional>

// Copies of captured files inside the library: Items/<memory id>/<name>. A copy is made in the hidden
// folder Items/.staging-<id> and takes its place only once it is whole, so a folder named by an id
// always holds a finished copy.
namespace ManagedCopy {

// <itemsFolder>/.staging-<id>: where the copy for the memory `id` is made.
QString stagingFolder(const QString &itemsFolder, const QUuid &id);
// Moves the finished staging folder of `id` to <itemsFolder>/<id>; the error's description on failure.
std::optional<QString> publishStaged(const QString &itemsFolder, const QUuid &id);

// What a copy into the library made.
struct Copy
{
    std::optional<QString> path;              // none when the copy failed; the failure is logged
    std::optional<QString> digest;            // of the bytes written, for a regular file copied with one
    std::optional<QString> sourceFingerprint; // the source as it was read, when it did not change meanwhile
    bool sourceChanged = false;               // written to, or replaced, while it was read
    bool passing = false;                     // failed on something that may pass by itself
};

// Copies a file or a folder to <itemsFolder>/<id>/<its name> and returns that path; an existing
// destination is returned as it is. Inside a folder, symbolic links and special files are skipped,
// so nothing outside the folder enters the library. A name that is not UTF-8 is found by its bytes
// and kept as FileNames::readable gives it. A copy that would leave less than
// OutsideFiles::keptFreeBytes on the disk is refused before anything is written. Logs and returns
// none on failure, leaving nothing behind.
std::optional<QString> copyIntoLibrary(const QString &source, const QUuid &id, const QString &itemsFolder);
// The same, working out the digest of a regular file's bytes as they are written.
Copy copyWithDigest(const QString &source, const QUuid &id, const QString &itemsFolder);

// Removes <itemsFolder>/<id> (a copy no memory will own); the error's description on failure.
std::optional<QString> removeCopy(const QString &itemsFolder, const QUuid &id);

// The folders of memories being removed are named in a journal first, so that a removal cut short is
// finished at the next launch instead of being taken for a copy that lost its row. The journal's
// path, or none when it could not be written.
std::optional<QString> writeRemovalJournal(const QString &itemsFolder, const QSet<QUuid> &ids);
void removeJournal(const QString &path);

// A memory's row as far as its copy goes: its id and stored file, as the database holds them.
struct StoredRow
{
    QString id;
    QString filePath;
};

// A finished copy that no row owns: <itemsFolder>/<id>/<name>, made at `madeAt`.
struct Orphan
{
    QUuid id;
    QString path;
    QDateTime madeAt;
};

// Tidies what earlier runs left in <itemsFolder> and that nothing has changed since `madeBefore`:
// unfinished copies (staging folders), the folders of memories whose removal was cut short (named in a
// removal journal, without a row) and empty folders no row owns go, each removal logged. A finished
// copy without a row is never removed: it is answered, to be brought back as a memory. A folder of
// anything else stays.
QVector<Orphan> sweepLeftovers(const QString &itemsFolder, const QVector<StoredRow> &rows, const QDateTime &madeBefore);

} // namespace ManagedCopy
