// The store's manual-tag operations; the tags themselves live in ManualTags.
#include "store/VeskStore.h"

#include "store/SearchStages.h"

// A refused tag changes nothing further. Otherwise the memory is noted as changed before the
// refresh, so that the refresh can take the new tag into account.
bool VeskStore::addManualTag(const QString &text, const VeskItem &item)
{
    if (!m_parts.tags.add(text, item.id))
        return false;
    m_searchStages->state().noteChange(item.id);
    m_searchStages->refreshSearchNow();
    return true;
}

void VeskStore::removeManualTag(const QString &text, const VeskItem &item)
{
    if (!m_parts.tags.remove(text, item.id))
        return;
    m_searchStages->state().noteChange(item.id);
    m_searchStages->refreshSearchNow();
}

// Text that normalizes to nothing leaves the current search alone instead of searching for a bare
// "#".
void VeskStore::searchTag(const QString &text)
{
    const QString tag = ManualTags::normalizedName(text);
    if (tag.isEmpty())
        return;
    m_searchStages->setSearchText(QLatin1Char('#') + tag);
}
