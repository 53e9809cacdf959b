/*
 * Saves a note by looking the memory up again by id, so the other fields come from the store and
 * not from the sheet.
 */
#include "preview/PreviewEdits.h"

#include "preview/PreviewRules.h"
#include "library/Library.h"
#include "values/VeskItem.h"

namespace preview {

bool saveNotes(Library &store, const QUuid &id, const QString &draft)
{
    const QVector<VeskItem> &items = store.items();
    const auto found = std::find_if(items.cbegin(), items.cend(), [&](const VeskItem &item) { return item.id == id; });
    if (found == items.cend() || found->isLegacyProtected())
        return false;
    if (found->note != draft) {
        // The store's list is const here, so a changed copy is handed back through updateItem().
        VeskItem changed = *found;
        changed.note = draft;
        store.updateItem(changed);
    }
    return true;
}

} // namespace preview
