// Deleting memories and clearing the library: a recovery snapshot first, then the database, and only
// once the rows are gone the managed copies, thumbnails, keychain items and per-memory state.
#include "store/VeskStore.h"
#include "search/VeskSearchIndex.h"

#include "backup/VeskRecoverySnapshots.h"
#include "mainwindow/ThumbnailCache.h"
#include "platform/Keychain.h"
#include "platform/VeskLog.h"
#include "store/ManagedFolderRemoval.h"
#include "store/SQLiteDatabase.h"
#include "store/StoreErrorText.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QThreadPool>

namespace {

bool isLegacyProtected(const VeskItem &item)
{
    return item.searchableText.contains(QStringLiteral("__vesk_secure__"))
        || item.searchableText.contains(QStringLiteral("__vesk_secure_credit_card__"));
}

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

QString VeskStore::managedItemsFolder() const
{
    return m_libraryFolder + QStringLiteral("/Items");
}

void VeskStore::startThumbnailRemoval(const QUuid &id)
{
    trace(QStringLiteral("removeThumbnail:") + uuidText(id));
    QThreadPool::globalInstance()->start([id] { ThumbnailCache::shared().removeThumbnail(id); },
                                         QThread::LowPriority);
}

void VeskStore::removeManagedFiles(const VeskItem &item)
{
    if (!item.filePath)
        return;
    const auto folder = ManagedFolderRemoval::folderToRemove(*item.filePath, managedItemsFolder(), item.id);
    if (!folder)
        return;
    const QString items = QFileInfo(*folder).path();
    ManagedFolderRemoval::removeTree(items, uuidText(item.id));
}

void VeskStore::deleteLegacySecureValues(const VeskItem &item)
{
    Keychain &keychain = m_services.keychain ? *m_services.keychain : Keychain::system();
    keychain.deleteGenericPassword(legacySecureServiceName(), uuidText(item.id));
}

void VeskStore::deleteSelectedItems()
{
    const QSet<QUuid> ids = m_selectedIDs;
    if (ids.isEmpty())
        return;
    m_recoverySnapshots->snapshotBeforeDestructiveChange(QStringLiteral("before-bulk-delete"));

    QVector<VeskItem> deleted;
    for (const VeskItem &item : std::as_const(m_items))
        if (ids.contains(item.id))
            deleted.append(item);

    if (m_database) {
        try {
            m_database->deleteItems(ids);
        } catch (const std::exception &error) {
            // The rows stay, so the memories stay too, with their files: removing the files now
            // would bring the memories back at the next launch without them.
            VeskLog(QStringLiteral("Vesk bulk database delete error: ") + describeError(error));
            return;
        }
    }

    for (const VeskItem &item : std::as_const(deleted)) {
        removeManagedFiles(item);
        if (isLegacyProtected(item))
            deleteLegacySecureValues(item);
        startThumbnailRemoval(item.id);
        const QString key = uuidText(item.id);
        m_semanticVectors.remove(item.id);
        m_fileHashCache.remove(key);
        m_usageSignals.remove(key);
        m_usageModelStale = true;
        noteSearchChange(item.id);
        m_manualTagsByID.remove(key);
        m_bringBackDates.remove(item.id);
        m_broughtBackIDs.remove(item.id);
    }
    Q_EMIT bringBackChanged();

    trace(QStringLiteral("saveUsageSignals"));
    saveUsageSignals();
    saveManualTags();
    saveBringBackDates();

    trace(QStringLiteral("purgeFaces"));
    purgeFaces(ids);

    m_items.removeIf([&](const VeskItem &item) { return ids.contains(item.id); });
    Q_EMIT itemsChanged();
    if (m_selectedID && ids.contains(*m_selectedID))
        m_selectedID.reset();
    m_selectedIDs.clear();
    Q_EMIT selectionChanged();
    m_relatedCache.clear();
    refreshSearchNow();
}

void VeskStore::clearLibrary()
{
    m_recoverySnapshots->snapshotBeforeDestructiveChange(QStringLiteral("before-clear-library"));

    if (m_database) {
        try {
            m_database->clearAll();
        } catch (const std::exception &error) {
            // Nothing was removed from the database, so nothing else is removed either.
            VeskLog(QStringLiteral("Vesk clear-library database error: ") + describeError(error));
            return;
        }
    }

    for (const VeskItem &item : std::as_const(m_items)) {
        removeManagedFiles(item);
        if (isLegacyProtected(item))
            deleteLegacySecureValues(item);
        startThumbnailRemoval(item.id);
    }

    if (m_faceBackfillTask) {
        m_faceBackfillTask->cancel();
        m_faceBackfillTask.reset();
    }

    m_items.clear();
    Q_EMIT itemsChanged();
    m_filteredItems.clear();
    Q_EMIT filteredItemsChanged();
    m_groups.clear();
    Q_EMIT groupsChanged();
    m_selectedIDs.clear();
    m_selectedID.reset();
    Q_EMIT selectionChanged();
    // Through the search subscriptions, as any change of the text.
    setSearchText(QString());

    m_semanticVectors.clear();
    m_richTextByID.clear();
    Q_EMIT richTextChanged();

    m_usageSignals.clear();
    m_usageModelStale = true;
    trace(QStringLiteral("saveUsageSignals"));
    saveUsageSignals();
    m_manualTagsByID.clear();
    saveManualTags();

    m_bringBackDates.clear();
    m_broughtBackIDs.clear();
    if (m_bringBackTask) {
        m_bringBackTask->cancel();
        m_bringBackTask.reset();
    }
    if (m_bringBackCall) {
        m_bringBackCall->cancel();
        m_bringBackCall.reset();
    }
    Q_EMIT bringBackChanged();
    saveBringBackDates();

    m_relatedCache.clear();
    if (m_searchIndex)
        m_searchIndex->clear();
    m_pendingSearchIDs.clear();

    m_faceRecordsCache.clear();
    m_faceClustersCache.clear();
    m_faceRejectionsCache.clear();
    m_ignoredFaceIDsCache.clear();
    m_facePreviewCache.clear();
    ++m_faceDataRevision;
    Q_EMIT faceDataRevisionChanged();
}
