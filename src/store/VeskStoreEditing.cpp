// Saving and editing memories: write-through to the database, published change first.
#include "store/VeskStore.h"

#include "backup/VeskRecoverySnapshots.h"
#include "store/DatabaseCall.h"
#include "store/SQLiteDatabase.h"

bool VeskStore::persist(const VeskItem &item)
{
    const bool stored = DatabaseCall::run(m_database.get(), QStringLiteral("Vesk SQLite save error: "),
                                          [&](SQLiteDatabase &db) { db.upsert(item); });
    if (m_database && !stored)
        return false;
    m_recoverySnapshots->noteChange();
    return stored;
}

bool VeskStore::replaceItem(const VeskItem &item)
{
    // Found through the read-only view, which shares rather than copies the list.
    const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                    [&](const VeskItem &existing) { return existing.id == item.id; });
    if (found == m_items.cend())
        return false;
    if (found->filePath != item.filePath || found->title != item.title)
        m_storedFiles->note(item);
    const qsizetype at = found - m_items.cbegin();
    changeItemsInPlace([&] { m_items[at] = item; });
    Q_EMIT itemsChanged();
    return true;
}

void VeskStore::itemDidChange(const VeskItem &item)
{
    noteSearchChange(item.id);
    refreshSearchNow();
    startSentenceVectorTask(item);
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

bool VeskStore::insertNewItem(const VeskItem &item)
{
    const bool listsAll = changeItemsInPlace([&] { m_items.prepend(item); });
    m_itemIDs.prepend(item.id);
    // A list shown whole is in its blank order; with no memory brought back, one newer than all the others
    // keeps it in order at the front, and the blank search below need not order every memory again.
    const bool keepsBlankOrder = listsAll && m_bringBack.broughtBackIDs().isEmpty()
        && (m_items.size() < 2 || blankOrderDate(m_items.at(1)) <= blankOrderDate(item));
    m_storedFiles->note(item);
    Q_EMIT itemsChanged();
    m_selectedID = item.id;
    Q_EMIT selectionChanged();
    const bool stored = persist(item);
    m_insertKeepsBlankOrder = keepsBlankOrder;
    itemDidChange(item);
    m_insertKeepsBlankOrder = false;
    return stored;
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
