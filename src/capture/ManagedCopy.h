#pragma once
#include <QString>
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

} // namespace ManagedCopy
