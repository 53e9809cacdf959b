// Saving and editing memories: write-through to the database, published change first for edits; a new
// memory shows once its row is written or waits for another connection's lock.
#include "store/VeskStore.h"
#include "store/AnalysisScheduler.h"

#include "backup/VeskRecoverySnapshots.h"
#include "library/DatabaseCall.h"
#include "store/ImportQueue.h"
#include "store/SearchStages.h"
#include "store/WaitingWrites.h"
#include "search/VersionIndex.h"
#include "library/SQLiteDatabase.h"

void VeskStore::writeRow(SQLiteDatabase &db, const VeskItem &item) const
{
    // A new memory whose row waited is written with its rich text, which had nowhere to go before.
    const auto richText = m_waitingWrites->waitsAsNew(item.id) ? m_richTextByID.constFind(item.id) : m_richTextByID.cend();
    if (richText == m_richTextByID.cend()) {
        db.upsert(item);
        return;
    }
    db.transaction([&] {
        db.upsert(item);
        db.updateRichText(*richText, item.id);
    });
}

DatabaseCall::Attempt VeskStore::saveItem(const VeskItem &item)
{
    const DatabaseCall::Attempt attempt =
        write(QStringLiteral("Vesk SQLite save error: "), [&](SQLiteDatabase &db) { writeRow(db, item); });
    if (attempt.done())
        m_waitingWrites->rowSaved(item.id);
    if (attempt.done() || attempt.result == DatabaseCall::Attempt::Result::noDatabase)
        m_recoverySnapshots->noteChange();
    if (attempt.done()) {
        m_waitingWrites->tellRowWaiters(item.id, true);
        rememberLibrary();
    }
    return attempt;
}

bool VeskStore::persist(const VeskItem &item)
{
    const DatabaseCall::Attempt attempt = saveItem(item);
    if (attempt.result == DatabaseCall::Attempt::Result::busy)
        m_waitingWrites->waitForLock(item.id, false);
    return attempt.done();
}

void VeskStore::refuseWhileClosed()
{
    setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::unsaved, QStringLiteral("Not saved"),
                                           QStringLiteral("The library could not be opened.")));
}

void VeskStore::dropUnsavedMemory(const VeskItem &item, const QString &reason)
{
    const QSet<QUuid> ids{item.id};
    removeNewMemoryFiles(item);
    forgetInParts(ids);
    forgetOwnState(ids);
    changeItemsInPlace([&] { m_items.removeIf([&](const VeskItem &existing) { return existing.id == item.id; }); });
    m_itemIDs.removeAll(item.id);
    Q_EMIT itemsChanged();
    if (m_selectedID == item.id)
        m_selectedID.reset();
    m_selectedIDs.remove(item.id);
    Q_EMIT selectionChanged();
    m_searchStages->refreshSearchNow();
    m_waitingWrites->tellNotSaved(reason);
    m_waitingWrites->tellRowWaiters(item.id, false);
}

void VeskStore::removeNewMemoryFiles(const VeskItem &item)
{
    // A copy brought back at launch may be the only one: it stays for the next launch to try again.
    if (!m_copiesBroughtBack.contains(item.id))
        removeOutsideTheDatabase({item});
}

bool VeskStore::replaceItem(const VeskItem &item)
{
    // Found through the read-only view, which shares rather than copies the list.
    const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                    [&](const VeskItem &existing) { return existing.id == item.id; });
    if (found == m_items.cend())
        return false;
    if (found->filePath != item.filePath || found->title != item.title)
        noteStoredFile(item);
    const qsizetype at = found - m_items.cbegin();
    changeItemsInPlace([&] { m_items[at] = item; });
    Q_EMIT itemsChanged();
    return true;
}

void VeskStore::noteStoredFile(const VeskItem &item)
{
    m_imports->noteStoredFile(item);
    m_versionIndex->note(item);
}

void VeskStore::itemDidChange(const VeskItem &item)
{
    m_searchStages->state().noteChange(item.id);
    m_searchStages->refreshSearchNow();
    m_analysis->startSentenceVectorTask(item);
}

// Both updates work on a copy: `given` may be one of the memories in `items`, which the update replaces.
void VeskStore::updateItem(const VeskItem &given)
{
    const VeskItem item = given;
    if (!replaceItem(item))
        return;
    persist(item);
    itemDidChange(item);
}

bool VeskStore::updateItemIfSaved(const VeskItem &given)
{
    const VeskItem item = given;
    const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                    [&](const VeskItem &existing) { return existing.id == item.id; });
    if (found == m_items.cend())
        return false;
    const VeskItem previous = *found;
    replaceItem(item);
    if (!persist(item)) {
        replaceItem(previous);
        return false;
    }
    itemDidChange(item);
    return true;
}

VeskStore::Insertion VeskStore::insertNewItem(const VeskItem &item)
{
    bool keepsBlankOrder = false;
    const Insertion insertion = addNewItem(item, keepsBlankOrder);
    if (insertion == Insertion::refused)
        return insertion;
    Q_EMIT itemsChanged();
    m_selectedID = item.id;
    Q_EMIT selectionChanged();
    m_searchStages->setInsertKeepsBlankOrder(keepsBlankOrder);
    itemDidChange(item);
    m_searchStages->setInsertKeepsBlankOrder(false);
    return insertion;
}

VeskStore::Insertion VeskStore::addNewItem(const VeskItem &item, bool &keepsBlankOrder)
{
    // A memory refused leaves nothing behind, its new managed copy included (on the file worker).
    if (!m_database) {
        refuseWhileClosed();
        removeNewMemoryFiles(item);
        return Insertion::refused;
    }
    // The row first: a memory whose row cannot be written is never shown as kept. One whose row meets
    // another connection's lock shows, and its row is written a moment later.
    const DatabaseCall::Attempt saved = saveItem(item);
    if (saved.result == DatabaseCall::Attempt::Result::failed) {
        m_waitingWrites->tellNotSaved(saved.reason);
        removeNewMemoryFiles(item);
        return Insertion::refused;
    }
    const bool listsAll = changeItemsInPlace([&] { m_items.prepend(item); });
    m_itemIDs.prepend(item.id);
    // A list shown whole is in its blank order; with no memory brought back, one newer than all the others
    // keeps it in order at the front, and the blank search need not order every memory again.
    keepsBlankOrder = listsAll && m_parts.bringBack.broughtBackIDs().isEmpty()
        && (m_items.size() < 2 || SearchStages::blankOrderDate(m_items.at(1)) <= SearchStages::blankOrderDate(item));
    noteStoredFile(item);
    if (!saved.done())
        m_waitingWrites->waitForLock(item.id, true);
    return saved.done() ? Insertion::stored : Insertion::waiting;
}

VeskItem VeskStore::sourceItem(const VeskItem &item) const
{
    if (!item.sourceItemID)
        return item;
    for (const VeskItem &candidate : m_items)
        if (candidate.id == *item.sourceItemID)
            return candidate;
    return item;
}
