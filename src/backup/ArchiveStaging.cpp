#include "backup/VeskCompleteArchive.h"

#include "platform/ParallelFiles.h"
#include "backup/SafeFiles.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace {

// Copies the folders and regular files below `from` into the new folder `to`; links and special
// files stay behind. A folder that cannot be read fails the copy.
void copyArchiveTree(const QString &from, const QString &to)
{
    SafeFiles::makeFolders(to);
    QVector<QString> files;
    SafeFiles::walk(
        from, false,
        [&](const SafeFiles::Entry &entry) {
            if (entry.type == SafeFiles::EntryType::folder)
                SafeFiles::makeFolders(to + QLatin1Char('/') + entry.relativePath);
            else if (entry.type == SafeFiles::EntryType::regularFile)
                files.append(entry.relativePath);
        },
        true);
    ParallelFiles::run(files.size(), [&](qsizetype index) {
        SafeFiles::copyRegularFile(from + QLatin1Char('/') + files.at(index), to + QLatin1Char('/') + files.at(index));
    });
}

} // namespace

void VeskCompleteArchive::stageRestore(const QString &archive, const Locations &locations)
{
    // 1-2.
    validateArchive(archive);
    const QString support = locations.realApplicationSupport();
    const QString pending = support + QLatin1Char('/') + pendingRestoreFolderName();
    if (SafeFiles::typeOf(pending))
        throw restoreError(QStringLiteral("A restore is already pending. Reopen NOLVARIS to complete it."));

    // 3-6. Every staging names a fresh folder, held while it is filled so that no launch takes it for a
    // leftover; the copy is checked again, then takes the pending name in one rename. A copy that fails
    // part-way (a full disk) goes at once: it would only keep the disk full.
    SafeFiles::makeFolders(support);
    const QString preparing =
        support + QStringLiteral("/.NOLVARIS-Restore-Preparing-") + uuidText(QUuid::createUuid());
    try {
        SafeFiles::makeFolders(preparing);
        const UniqueFd held(SafeFiles::lockFolder(preparing));
        copyArchiveTree(QDir::cleanPath(QDir(archive).absolutePath()), preparing);
        validateArchive(preparing);
        SafeFiles::renameWithoutReplacing(preparing, pending, QStringLiteral("Could not move the restore to"));
    } catch (...) {
        removeIgnoringErrors(preparing);
        throw;
    }
}
