#pragma once
#include "mainwindow/MainViewState.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

class VeskStore;

// One entry of a card's context menu, top to bottom.
struct CardMenuEntry
{
    enum class Action { toggleSelection, selectAllVisible, rename, openGroup, moveToGroup, deleteSelected, deleteItem,
                        divider };
    Action action = Action::divider;
    QString title;
    bool destructive = false;
};

// The main window's shared actions: the selection, moving memories between groups, renaming, and
// the two library-wide confirmations. Free of widgets; the window's controls call them and present
// what their signals ask for.
class MainWindowActions : public QObject
{
    Q_OBJECT
public:
    MainWindowActions(VeskStore &store, MainViewState &state, QObject *parent = nullptr);

    VeskStore &store() const { return m_store; }
    MainViewState &state() const { return m_state; }

    // The memories the grid shows, from the store's current lists.
    QVector<VeskItem> visibleItems() const;

    // --- Selection ---
    // The memory of the single selection, looked up among all memories.
    std::optional<VeskItem> selectedItem() const;
    // Moves the single selection one step (-1 or +1) through the visible memories, without wrapping.
    void moveSelection(int step);
    void selectSearchResult(const VeskItem &item);
    void selectAllVisible();
    // Empties the multi-selection; the single selection and its preview stay.
    void clearSelection();

    // --- Card clicks ---
    // A primary click on a card: the preview leaves a field report, then the click selects with the
    // keyboard's modifiers of this moment.
    void handleCardClick(const VeskItem &item, Qt::KeyboardModifiers modifiers);
    // Ctrl toggles the memory in the multi-selection, Shift extends the selection to it through the
    // visible memories, anything else selects it alone; Ctrl wins over Shift.
    void applyCardClick(const VeskItem &item, Qt::KeyboardModifiers modifiers);
    void toggleCardSelection(const VeskItem &item);
    // The entries of a card's context menu for the selection as it is.
    static QVector<CardMenuEntry> cardContextMenu(const QSet<QUuid> &selectedIDs, const VeskItem &item);

    // --- Library-wide confirmations ---
    // "Delete 1 memory?", "Delete 3 memories?"
    static QString deleteConfirmationTitle(qsizetype count);
    static QString deleteConfirmationMessage();
    static QString clearLibraryConfirmationTitle();
    static QString clearLibraryConfirmationMessage();
    // Opens the delete confirmation for the current selection; the ids are taken now, so a selection
    // that changes while the dialog is open changes nothing of what "Delete" removes.
    void requestDeleteSelected();
    void requestDeleteItem(const VeskItem &item);
    QSet<QUuid> pendingDeleteIDs() const { return m_pendingDeleteIDs; }
    QString pendingDeleteTitle() const { return deleteConfirmationTitle(m_pendingDeleteIDs.size()); }
    // The delete dialog's buttons; either closes it.
    void confirmDelete();
    void cancelDelete();
    void requestClearLibrary();
    void confirmClearLibrary();
    void cancelClearLibrary();

    // --- Groups ---
    void chooseGroupFilter(const VeskGroupFilter &filter);
    // Saves the memory in the target group (none: no group) and shows the "Moved" notice.
    void moveItem(const VeskItem &item, const std::optional<QUuid> &groupID, const QString &targetName);
    // The "New Group…" entry: the group created next receives this memory.
    void beginNewGroup(const VeskItem &item);

    // --- Rename ---
    // Opens the rename prompt pre-filled with the memory's display title.
    void beginRename(const VeskItem &item);

Q_SIGNALS:
    void deleteConfirmationRequested();
    void clearLibraryConfirmationRequested();
    void newGroupPromptRequested();
    void renameRequested();

private:
    VeskStore &m_store;
    MainViewState &m_state;
    QSet<QUuid> m_pendingDeleteIDs;
};
