// Ticking a checkbox of a stored note.
#include "store/VeskStore.h"

#include "richtext/ChecklistToggle.h"

#include <algorithm>

void VeskStore::saveChecklistToggle(const QUuid &id, const QByteArray &rtf, const ChecklistToggle &toggle)
{
    if (!storeRichText(rtf, id, QStringLiteral("Vesk rich-text update error: ")))
        return;
    const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                    [&](const VeskItem &item) { return item.id == id; });
    if (found == m_items.cend())
        return;
    // Copy Text and search read the plain text, so it turns in step with the RTF.
    VeskItem item = *found;
    bool changed = false;
    if (item.text)
        changed |= ChecklistToggles::apply(*item.text, toggle);
    changed |= ChecklistToggles::apply(item.searchableText, toggle);
    if (changed)
        updateItem(item);
}
