/*
 * Turns user actions into changes of the store and the view state, and emits signals for whatever
 * a view has to present. The selection lives in the store; the visible rows are worked out again
 * from the store's search and the state's group filter whenever an action needs them, so no list
 * is kept here. Confirmations and prompts take two steps: a request stores the pending ids, names
 * or flags and then signals, and a later confirm or cancel clears them.
 */
#include "mainview/MainWindowActions.h"

#include "values/VeskIntakeNotice.h"
#include "store/VeskStore.h"
#include "store/SearchStages.h"

// The store and the state are held by reference and must outlive this object; so must `quickLook`
// when one is given, as only null is checked before it is used.
MainWindowActions::MainWindowActions(VeskStore &store, MainViewState &state, QObject *parent, QuickLook *quickLook)
    : QObject(parent), m_store(store), m_state(state), m_quickLook(quickLook)
{
}

QVector<VeskItem> MainWindowActions::visibleItems() const
{
    const MainViewState::VisibleRows visible = visibleRows();
    QVector<VeskItem> items;
    items.reserve(visible.count);
    for (qsizetype at = 0; at < visible.count; ++at)
        items.append(visibleItem(visible, at));
    return items;
}

MainViewState::VisibleRows MainWindowActions::visibleRows() const
{
    // The row reader is handed over instead of a list, so filtering copies no memories. Its
    // explicit reference return type matters: without it the lambda would deduce a value and copy
    // each memory it reads.
    return MainViewState::visibleRows(
        m_store.search().searchText(), m_store.search().filteredCount(),
        [this](qsizetype row) -> const VeskItem & { return m_store.search().filteredItem(row); }, m_state.groupFilter(),
        m_state.showingAllVesks());
}

const VeskItem &MainWindowActions::visibleItem(const MainViewState::VisibleRows &visible, qsizetype at) const
{
    // Without a row list the visible position is itself the filtered row. With rows {0, 3, 5},
    // `at` = 1 reads filtered row 3. There is no range check: `at` must stay below
    // `visible.count`.
    return m_store.search().filteredItem(visible.rows ? (*visible.rows)[size_t(at)] : at);
}

std::optional<VeskItem> MainWindowActions::selectedItem() const
{
    const std::optional<QUuid> id = m_store.selectedID();
    if (!id)
        return std::nullopt;
    // The search runs over all memories, not the visible ones, so a selection hidden by the search
    // or the group filter is still found. An id that is no longer in the list gives nullopt.
    for (const VeskItem &item : m_store.items())
        if (item.id == *id)
            return item;
    return std::nullopt;
}

void MainWindowActions::moveSelection(int step)
{
    const MainViewState::VisibleRows visible = visibleRows();
    const qsizetype count = visible.count;
    if (count == 0)
        return;
    // With no visible selection the start lies just outside the list: of 5 rows, +1 goes from -1
    // to row 0, and -1 goes from 5 to row 4.
    qsizetype start = step > 0 ? -1 : count;
    if (const std::optional<QUuid> selected = m_store.selectedID()) {
        for (qsizetype index = 0; index < count; ++index) {
            if (visibleItem(visible, index).id == *selected) {
                start = index;
                break;
            }
        }
    }
    // The clamp stops at both ends: from row 4 of 5, +1 gives 5 and is cut back to 4. That row is
    // selected again and the signal still goes out.
    const qsizetype index = std::min(std::max(start + step, qsizetype(0)), count - 1);
    // The id is copied out first, so nothing after select() reads through rows worked out before
    // it.
    const QUuid id = visibleItem(visible, index).id;
    m_store.select(id);
    Q_EMIT selectionMoved(id);
}

void MainWindowActions::selectSearchResult(const VeskItem &item)
{
    m_store.select(item.id);
    // Flipped rather than set to true, so that choosing two results in a row changes the value
    // both times.
    m_state.surfacePulse = !m_state.surfacePulse;
    Q_EMIT m_state.pulsesChanged();
}

void MainWindowActions::selectAllVisible()
{
    m_store.selectAll(visibleItems());
}

void MainWindowActions::clearSelection()
{
    m_store.setSelection(m_store.selectedID(), {});
}

void MainWindowActions::handleCardClick(const VeskItem &item, Qt::KeyboardModifiers modifiers)
{
    m_state.selectedFieldReportID.reset();
    applyCardClick(item, modifiers);
}

void MainWindowActions::applyCardClick(const VeskItem &item, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        m_store.toggleSelection(item.id);
    else if (modifiers & Qt::ShiftModifier)
        m_store.extendSelection(item.id, visibleItems());
    else
        m_store.select(item.id);
}

void MainWindowActions::toggleCardSelection(const VeskItem &item)
{
    m_store.toggleSelection(item.id);
}

QVector<CardMenuEntry> MainWindowActions::cardContextMenu(const QSet<QUuid> &selectedIDs, const VeskItem &item)
{
    using Action = CardMenuEntry::Action;
    QVector<CardMenuEntry> entries{
        {Action::toggleSelection, selectedIDs.contains(item.id) ? tr("Deselect") : tr("Select"), false},
        {Action::selectAllVisible, tr("Select All Visible"), false},
        {Action::divider, {}, false},
        {Action::rename, tr("Rename\u2026"), false},
        {Action::divider, {}, false},
        {Action::openGroup, tr("Open Group"), false},
        {Action::moveToGroup, tr("Move Memory to Group"), false},
        {Action::divider, {}, false},
    };
    // The size of the selection alone picks the entry: 0 or 1 ids give the one for this card, 2 or
    // more the one for the selection.
    if (selectedIDs.size() >= 2)
        entries.append({Action::deleteSelected, tr("Delete Selected\u2026"), true});
    else
        entries.append({Action::deleteItem, tr("Delete\u2026"), true});
    return entries;
}

QString MainWindowActions::deleteConfirmationTitle(qsizetype count)
{
    // The two-argument arg() fills both places in one pass. Only 1 takes the singular, so 0 reads
    // "Delete 0 memories?".
    return tr("Delete %1 memor%2?")
        .arg(QString::number(count), count == 1 ? QStringLiteral("y") : QStringLiteral("ies"));
}

QString MainWindowActions::deleteConfirmationMessage()
{
    return tr("NOLVARIS will remove its managed copies, thumbnails, database records, embeddings, and "
              "relationships. Original source files outside NOLVARIS are not touched.");
}

QString MainWindowActions::clearLibraryConfirmationTitle()
{
    return tr("Clear the entire NOLVARIS library?");
}

QString MainWindowActions::clearLibraryConfirmationMessage()
{
    return tr("This removes every memory and every copy NOLVARIS owns. Original source files outside NOLVARIS "
              "are not touched.");
}

void MainWindowActions::requestDeleteSelected()
{
    // The ids and the flag are set before the signal, because a directly connected slot may
    // already read pendingDeleteTitle().
    m_pendingDeleteIDs = m_store.selectedIDs();
    m_state.showingDeleteConfirmation = true;
    Q_EMIT deleteConfirmationRequested();
}

void MainWindowActions::requestDeleteItem(const VeskItem &item)
{
    // Selecting comes first because requestDeleteSelected() takes its ids from the store's
    // selection. Cancelling does not bring the earlier selection back.
    m_store.select(item.id);
    requestDeleteSelected();
}

void MainWindowActions::confirmDelete()
{
    // Taking the ids out empties the pending set before the store changes, so a repeated confirm
    // passes on an empty set.
    const QSet<QUuid> ids = std::exchange(m_pendingDeleteIDs, {});
    m_state.showingDeleteConfirmation = false;
    m_store.deleteItems(ids);
}

void MainWindowActions::cancelDelete()
{
    m_pendingDeleteIDs.clear();
    m_state.showingDeleteConfirmation = false;
}

void MainWindowActions::requestClearLibrary()
{
    m_state.showingClearLibraryConfirmation = true;
    Q_EMIT clearLibraryConfirmationRequested();
}

void MainWindowActions::confirmClearLibrary()
{
    m_state.showingClearLibraryConfirmation = false;
    m_store.clearLibrary();
}

void MainWindowActions::cancelClearLibrary()
{
    m_state.showingClearLibraryConfirmation = false;
}

void MainWindowActions::chooseGroupFilter(const VeskGroupFilter &filter)
{
    m_state.setGroupFilter(filter);
}

void MainWindowActions::moveItem(const VeskItem &item, const std::optional<QUuid> &groupID, const QString &targetName)
{
    // `item` may be one of the store's own memories, which the update replaces: only the copy is read after.
    VeskItem moved = item;
    moved.groupID = groupID;
    m_store.updateItem(moved);
    // MainWindowReactions::intakeNoticeChanged() compares this title literally to keep the welcome
    // tone silent, so the two texts must change together.
    m_store.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, QStringLiteral("Moved"),
                                                   moved.title + QStringLiteral(" \u2192 ") + targetName, moved.id));
}

void MainWindowActions::beginNewGroup(const VeskItem &item)
{
    m_state.newGroupName.clear();
    // Only the id is kept, so the prompt holds no reference to a memory that may be replaced while
    // it is open.
    m_state.pendingGroupItemID = item.id;
    m_state.showingNewGroupPrompt = true;
    Q_EMIT newGroupPromptRequested();
}

void MainWindowActions::beginRename(const VeskItem &item)
{
    m_state.renameItemTitle = item.displayTitle();
    m_state.pendingRenameItemID = item.id;
    Q_EMIT renameRequested();
}
