#pragma once
#include <QDateTime>
#include <QString>
#include <QVector>
#include <QUuid>
#include <optional>

// Copies of captured files inside the library: Items/<memory id>/<name>.
namespace ManagedCopy {

// <library folder>/Items; reading it creates nothing.
QString itemsDirectory();

// Copies a file or a folder to <itemsDirectory>/<id>/<its name> and returns that path; an existing
// destination is returned as it is. Inside a folder, symbolic links and special files are skipped,
// so nothing outside the folder enters the library. A name that is not UTF-8 is found by its bytes
// and kept as FileNames::readable gives it. A copy that would leave less than
// OutsideFiles::keptFreeBytes on the disk is refused before anything is written. Logs and returns
// none on failure, and removes the folder <id> when this call made it.
std::optional<QString> copyIntoLibrary(const QString &source, const QUuid &id,
                                       const QString &itemsFolder = itemsDirectory());

// A memory's row as far as its copy goes: its id and stored file, as the database holds them.
struct StoredRow
{
    QString id;
    QString filePath;
};

// Removes the folders <itemsFolder>/<UUID> that no row owns (by its id, or by a stored file inside
// the folder) and that nothing has changed since `madeBefore`: copies an import, a save or a
// failed attempt left when it was cut short. Anything else in the folder stays, and so does
// everything when there is no row at all. Logs each removal.
void removeLeftovers(const QString &itemsFolder, const QVector<StoredRow> &rows, const QDateTime &madeBefore);

} // namespace ManagedCopy
