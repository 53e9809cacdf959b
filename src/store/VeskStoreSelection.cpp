// Selection: the current memory and the multi-selection.
#include "store/VeskStore.h"
#include "store/SearchStages.h"

// Replaces the whole selection with one memory. Listeners hear of it before the usage is recorded
// and before clearBroughtBack may rebuild the list.
void VeskStore::select(const QUuid &id)
{
    m_selectedIDs = QSet<QUuid>{id};
    m_selectedID = id;
    Q_EMIT selectionChanged();
    trace(QStringLiteral("recordSelection:") + uuidText(id));
    recordSelection(id);
    clearBroughtBack(id);
}

// The full list is shown again only when the search field is blank; during a search the results
// stay as they are.
void VeskStore::clearBroughtBack(const QUuid &id)
{
    if (!m_parts.bringBack.clearBroughtBack(id))
        return;
    if (m_searchStages->searchText().trimmed().isEmpty())
        m_searchStages->showAllItemsNewestFirst();
}

// Only adding moves the current memory and counts as use; removing changes the set alone.
void VeskStore::toggleSelection(const QUuid &id)
{
    if (m_selectedIDs.contains(id)) {
        m_selectedIDs.remove(id);
        Q_EMIT selectionChanged();
        return;
    }
    m_selectedIDs.insert(id);
    m_selectedID = id;
    Q_EMIT selectionChanged();
    trace(QStringLiteral("recordSelection:") + uuidText(id));
    recordSelection(id);
}

// Adds the range between the anchor and id to the selection, in either direction. With the anchor
// at row 1 and id at row 4, rows 1 to 4 are inserted, and what was selected elsewhere stays. The
// clicked memory becomes current, and so the anchor of the next extension.
void VeskStore::extendSelection(const QUuid &id, const QVector<VeskItem> &visible)
{
    if (visible.isEmpty())
        return;
    const auto indexOf = [&](const QUuid &wanted) -> qsizetype {
        for (qsizetype index = 0; index < visible.size(); ++index)
            if (visible.at(index).id == wanted)
                return index;
        return -1;
    };
    const qsizetype target = indexOf(id);
    if (target < 0)
        return;
    std::optional<QUuid> anchor = m_selectedID;
    // A set has no order, so with no current memory any selected one may serve as the anchor.
    if (!anchor && !m_selectedIDs.isEmpty())
        anchor = *m_selectedIDs.cbegin();
    const qsizetype anchorIndex = anchor ? indexOf(*anchor) : -1;
    // Without a visible anchor there is no range to take, so this falls back to a plain selection
    // that replaces the old one.
    if (anchorIndex < 0) {
        select(id);
        return;
    }
    for (qsizetype index = std::min(target, anchorIndex); index <= std::max(target, anchorIndex); ++index)
        m_selectedIDs.insert(visible.at(index).id);
    m_selectedID = id;
    Q_EMIT selectionChanged();
    trace(QStringLiteral("recordSelection:") + uuidText(id));
    recordSelection(id);
}

// An existing current memory is kept, even if it is not in the visible list. No usage is recorded
// here, as nothing was singled out.
void VeskStore::selectAll(const QVector<VeskItem> &visible)
{
    QSet<QUuid> ids;
    for (const VeskItem &item : visible)
        ids.insert(item.id);
    m_selectedIDs = ids;
    if (!m_selectedID && !visible.isEmpty())
        m_selectedID = visible.first().id;
    Q_EMIT selectionChanged();
}

void VeskStore::setSelection(const std::optional<QUuid> &selectedID, const QSet<QUuid> &selectedIDs)
{
    if (m_selectedID == selectedID && m_selectedIDs == selectedIDs)
        return;
    m_selectedID = selectedID;
    m_selectedIDs = selectedIDs;
    Q_EMIT selectionChanged();
}

// No value means that nothing is held for this memory, which differs from rich text that is held
// but empty.
std::optional<QByteArray> VeskStore::richText(const QUuid &id) const
{
    const auto found = m_richTextByID.constFind(id);
    if (found == m_richTextByID.cend())
        return std::nullopt;
    return found.value();
}

