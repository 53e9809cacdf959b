// Deleting memories and clearing the library: a recovery snapshot first, then the database, and only
// once the rows are gone the managed copies, thumbnails, prepared previews, keychain items and every store part's state.
#include "store/VeskStore.h"

#include "backup/VeskRecoverySnapshots.h"
#include "capture/ManagedCopy.h"
#include "platform/Keychain.h"
#include "library/DatabaseCall.h"
#include "library/ManagedFolderRemoval.h"
#include "store/AnalysisScheduler.h"
#include "store/PhoneEditAnswers.h"
#include "store/SearchStages.h"
#include "store/WaitingWrites.h"
#include "library/SQLiteDatabase.h"

#include <QFileInfo>
#include <QGuiApplication>

namespace {

// The keychain service of legacy protected values; a development build kept its own.
const QString &legacySecureServiceName()
{
    static const QString name = [] {
        QString service = QStringLiteral(NOLVARIS_REVERSE_DNS_PREFIX ".Vesk.secure");
        if (QGuiApplication::desktopFileName() == QLatin1String(NOLVARIS_DEV_APP_ID))
            service += QStringLiteral(".development");
        return service;
    }();
    return name;
}

} // namespace

void VeskStore::forgetInParts(const QSet<QUuid> &ids)
{
    for (const auto &[name, part] : m_parts.all()) {
        trace(QStringLiteral("forget:") + name);
        part->forget(ids);
    }
}

void VeskStore::forgetOwnState(const QSet<QUuid> &ids)
{
    qsizetype richTexts = 0;
    qsizetype hints = 0;
    for (const QUuid &id : ids) {
        richTexts += m_richTextByID.remove(id);
        hints += m_searchStages->forgetRetrievalHint(id);
        m_waitingWrites->forget(id);
    }
    if (richTexts > 0)
        Q_EMIT richTextChanged();
    if (hints > 0)
        Q_EMIT retrievalHintsChanged();
    m_phoneEdits->forget(ids);
}

void VeskStore::clearParts()
{
    for (const auto &[name, part] : m_parts.all()) {
        trace(QStringLiteral("clear:") + name);
        part->clear();
    }
}


void VeskStore::removeManagedFolder(const QString &storedPath, const QUuid &id, const QString &itemsDirectory)
{
    const auto folder = ManagedFolderRemoval::folderToRemove(storedPath, itemsDirectory, id);
    if (!folder)
        return;
    const QString items = QFileInfo(*folder).path();
    ManagedFolderRemoval::removeTree(items, uuidText(id));
}

Async::SerialExecutor &VeskStore::fileWork()
{
    if (!m_fileWork)
        m_fileWork = std::make_unique<Async::SerialExecutor>(Pool::StoreFiles);
    return *m_fileWork;
}

void VeskStore::deleteLegacySecureValues(const VeskItem &item)
{
    Keychain &keychain = m_services.keychain ? *m_services.keychain : Keychain::system();
    keychain.deleteGenericPassword(legacySecureServiceName(), uuidText(item.id));
}

void VeskStore::removeOutsideTheDatabase(const QVector<VeskItem> &items)
{
    // The managed folders go on the file worker, one removal after another: their rows are gone
    // already, so a stop meanwhile leaves folders nothing refers to, never a memory without its file.
    QVector<std::pair<QString, QUuid>> folders;
    for (const VeskItem &item : items) {
        if (item.filePath)
            folders.append({*item.filePath, item.id});
        if (item.isLegacyProtected())
            deleteLegacySecureValues(item);
        startThumbnailRemoval(item);
    }
    if (folders.isEmpty())
        return;
    // Named in a journal first: a removal cut short is finished at the next launch, never taken for a
    // copy that lost its row.
    QSet<QUuid> ids;
    for (const auto &[path, id] : std::as_const(folders))
        ids.insert(id);
    m_copiesRemovedThisRun.unite(ids);
    const std::optional<QString> journal = ManagedCopy::writeRemovalJournal(itemsDirectory(), ids);
    fileWork().submit([folders = std::move(folders), itemsFolder = itemsDirectory(), journal] {
        for (const auto &[path, id] : folders)
            removeManagedFolder(path, id, itemsFolder);
        if (journal)
            ManagedCopy::removeJournal(*journal);
    });
}

void VeskStore::deleteItems(const QSet<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    m_recoverySnapshots->snapshotBeforeDestructiveChange(QStringLiteral("before-bulk-delete"));

    QVector<VeskItem> deleted;
    for (const VeskItem &item : std::as_const(m_items))
        if (ids.contains(item.id))
            deleted.append(item);

    // When the rows stay, the memories stay too, with their files: removing the files now would
    // bring the memories back at the next launch without them.
    if (write(QStringLiteral("Vesk bulk database delete error: "), [&](SQLiteDatabase &db) { db.deleteItems(ids); },
              DatabaseCall::OnLock::fail)
            .failed())
        return;

    removeOutsideTheDatabase(deleted);
    forgetInParts(ids);
    forgetOwnState(ids);

    changeItemsInPlace([&] { m_items.removeIf([&](const VeskItem &item) { return ids.contains(item.id); }); });
    m_itemIDs.removeIf([&](const QUuid &id) { return ids.contains(id); });
    Q_EMIT itemsChanged();
    if (m_selectedID && ids.contains(*m_selectedID))
        m_selectedID.reset();
    m_selectedIDs.subtract(ids);
    Q_EMIT selectionChanged();
    m_searchStages->refreshSearchNow();
}

void VeskStore::clearLibrary()
{
    m_recoverySnapshots->snapshotBeforeDestructiveChange(QStringLiteral("before-clear-library"));

    // When the database keeps its rows, nothing else is removed either.
    if (write(QStringLiteral("Vesk clear-library database error: "), [](SQLiteDatabase &db) { db.clearAll(); },
              DatabaseCall::OnLock::fail)
            .failed())
        return;

    removeOutsideTheDatabase(m_items);

    m_analysis->cancelFaceBackfill();

    m_items.clear();
    m_itemIDs.clear();
    Q_EMIT itemsChanged();
    m_searchStages->setListedItems({});
    Q_EMIT filteredItemsChanged();
    m_groups.clear();
    Q_EMIT groupsChanged();
    m_selectedIDs.clear();
    m_selectedID.reset();
    Q_EMIT selectionChanged();
    // Through the search subscriptions, as any change of the text.
    m_searchStages->setSearchText(QString());

    m_richTextByID.clear();
    Q_EMIT richTextChanged();
    m_searchStages->clearRetrievalHints();
    m_phoneEdits->clear();
    m_waitingWrites->clear();

    clearParts();
}
