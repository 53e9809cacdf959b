// The store's delivery roads: phone note and activity packages, and the entries the watched folders deliver.
#include "store/VeskStore.h"

#include "capture/CaptureText.h"
#include "capture/DeliveredEntries.h"
#include "capture/FileImport.h"
#include "capture/ManagedCopy.h"
#include "capture/PhonePackages.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/VeskLog.h"

// Note and activity packages from the phone: checked and copied away from the GUI thread, recognised
// and inserted on it.

void VeskStore::importNotePackage(const QueuedImport &job)
{
    Async::run(
        Pool::Shared, this, [path = job.path] { return FileImport::checkNotePackage(path); },
        [this, job](const FileImport::NotePackageCheck &check) {
            if (!check.manifest) {
                VeskLog(QStringLiteral("Vesk note package manifest invalid: ") + FileNames::readableName(job.path));
                finishImport(job, false);
                return;
            }
            if (!check.attachmentsValid) {
                finishImport(job, false);
                return;
            }
            const QString marker = check.manifest->marker();
            for (const VeskItem &item : std::as_const(m_items)) {
                if (item.searchableText.contains(marker)) {
                    m_selectedID = item.id;
                    m_selectedIDs = {item.id};
                    Q_EMIT selectionChanged();
                    finishImport(job, true, item.id);
                    return;
                }
            }
            const QUuid id = QUuid::createUuid();
            const QString text = CaptureText::trimmed(check.manifest->text);
            Async::run(
                Pool::Shared, this,
                [path = job.path, id, items = itemsDirectory()] {
                    return ManagedCopy::copyIntoLibrary(path, id, items);
                },
                [this, job, id, text, marker](const std::optional<QString> &copy) {
                    if (!copy) {
                        finishImport(job, false);
                        return;
                    }
                    VeskItem item;
                    item.id = id;
                    item.title = PhonePackages::noteTitle(text);
                    item.kind = VeskKind::text;
                    item.createdAt = m_clock->now();
                    item.text = text;
                    item.filePath = *copy;
                    item.searchableText = PhonePackages::noteSearchableText(text, marker);
                    const Insertion insertion = insertNewItem(item);
                    if (insertion != Insertion::refused)
                        setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured,
                                                               QStringLiteral("Note with photos received"), item.title,
                                                               item.id));
                    finishInsertedImport(job, insertion, id);
                });
        });
}

void VeskStore::importActivityPackage(const QueuedImport &job)
{
    const QUuid id = QUuid::createUuid();
    Async::run(
        Pool::Shared, this,
        [path = job.path, id, items = itemsDirectory()] { return FileImport::copyActivityPackage(path, id, items); },
        [this, job, id](const FileImport::CopiedActivity &copied) {
            if (!copied.copyPath) {
                VeskLog(QStringLiteral("Vesk could not preserve Activity package at ") + job.path);
                finishImport(job, false);
                return;
            }
            const QString packageName = FileNames::readableName(job.path);
            const QString activityID =
                CaptureText::trimmed(copied.manifest ? copied.manifest->activityID.value_or(QString()) : QString());
            if (!activityID.isEmpty()) {
                for (const VeskItem &item : std::as_const(m_items)) {
                    if (item.kind == VeskKind::activity && PhonePackages::hasActivityID(item.searchableText, activityID)) {
                        m_selectedID = item.id;
                        m_selectedIDs = {item.id};
                        Q_EMIT selectionChanged();
                        finishImport(job, true, item.id);
                        return;
                    }
                }
            }
            VeskItem item;
            item.id = id;
            item.title = PhonePackages::activityTitle(copied.manifest, packageName);
            item.kind = VeskKind::activity;
            item.createdAt = m_clock->now();
            item.filePath = *copied.copyPath;
            item.searchableText = PhonePackages::activitySearchableText(item.title, packageName, copied.manifest);
            item.note = PhonePackages::activityNote(copied.manifest);
            const Insertion insertion = insertNewItem(item);
            if (insertion != Insertion::refused)
                setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured,
                                                       QStringLiteral("Activity received"), item.title, item.id));
            finishInsertedImport(job, insertion, id);
        });
}

QStringList VeskStore::packageFolders(const QStringList &paths)
{
    return DeliveredEntries::packageFolders(paths);
}
