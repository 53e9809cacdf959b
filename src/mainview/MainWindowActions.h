#pragma once
#include "mainview/MainViewState.h"

#include <QKeyEvent>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

class QuickLook;
class VeskStore;

// One key press as the main window's key handling reads it.
struct MainWindowKey
{
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
    // The key's characters ignoring modifiers, lower-cased ("f" for Ctrl+Shift+F).
    QString characters;

    static MainWindowKey from(const QKeyEvent &event);
};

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
    // Space and Escape drive `quickLook`; without one they leave files unshown.
    MainWindowActions(VeskStore &store, MainViewState &state, QObject *parent = nullptr,
                      QuickLook *quickLook = nullptr);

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

    // --- Keyboard ---
    // The main window's shortcuts; answers whether the key was consumed (false hands it on).
    // `editingText`: an editable text view other than the search field has the keyboard.
    bool handleKey(const MainWindowKey &key, bool editingText);
    // Return: takes the selected visible memory, or the first visible one, and hands the keyboard
    // back to the window.
    void commitSelection();
    // Ctrl+Return: opens the selected memory's stored file or link, or copies a note's text.
    void openOrCopySelection();
    // Escape peels one layer: Quick Look, the search, the selection, then focuses the search field.
    void handleEscape();
    void clearSearchAndSelection();
    void deselectAll();
    void focusSearchField();
    void collapsePreview();
    void togglePreviewExpanded();
    // Space: previews the selected memory's stored file, or selects the first visible memory.
    void toggleQuickLook();

    // --- Search field ---
    // Return in the field: takes the store's first result (before the group filter and the recent
    // limit) and hands the keyboard back to the window; answers whether it did. A blank text or no
    // result changes nothing and the field keeps focus.
    bool submitSearch();
    // The clear button: empties the search; focus stays where it is.
    void clearSearch();

    // --- Header menus ---
    void beginRenameGroup(const VeskGroup &group);
    void requestDeleteGroup(const VeskGroup &group);
    void openAboutWindow();
    void showPeople();
    void showPersonTimeline();
    void showPetTimeline();
    void beginFilenameCleanup();
    // Publishes the library to the paired phone now; the outcome lands in `memoryPublishMessage`.
    void publishMemoriesNow();

    // --- Prompts: each way out clears the state that shows it ---
    void commitMemoryRename();
    void cancelMemoryRename();
    void applyCleanupChanges();
    void closeFilenameCleanup();
    void dismissCleanupFinished();
    void createPendingGroup();
    void cancelNewGroup();
    void renameEditingGroup();
    void cancelRenameGroup();
    void deletePendingGroup();
    void cancelDeleteGroup();
    void dismissPublishMessage();
    // A click on a field report's card: the multi-selection of memories ends and the preview shows
    // the report; the single selected memory stays.
    void selectFieldReport(const QUuid &reportID);
    // A field report's card: Rename, Show in the file manager and Delete.
    void revealFieldReportInFileManager(const NolvarisReceivedFieldReport &report);
    void beginFieldReportRename(const NolvarisReceivedFieldReport &report);
    void requestDeleteFieldReport(const NolvarisReceivedFieldReport &report);
    void commitFieldReportRename();
    void cancelFieldReportRename();
    void dismissFieldReportRenameError();
    void deletePendingFieldReport();
    void cancelFieldReportDeletion();
    void dismissFieldReportDeletionError();

    // Texts of the prompts with a count: "1 title will change", "Updated 7 memory titles."
    static QString cleanupCountText(qsizetype count);
    static QString cleanupFinishedText(int count);
    // Whether a name prompt may confirm: the name is not blank.
    static bool acceptsName(const QString &name) { return !name.trimmed().isEmpty(); }

Q_SIGNALS:
    void deleteConfirmationRequested();
    void clearLibraryConfirmationRequested();
    void newGroupPromptRequested();
    void renameRequested();
    void renameGroupPromptRequested();
    void deleteGroupConfirmationRequested();
    void filenameCleanupRequested();
    void cleanupFinished();
    // A publish asked for by hand starts; a waiting automatic one is no longer needed.
    void publishingNow();
    void publishMessageArrived();
    void fieldReportRenameRequested();
    void fieldReportDeletionRequested();
    // A field report's rename or deletion failed; its error is in the state.
    void fieldReportRenameFailed();
    void fieldReportDeletionFailed();
    // The search field is to give up the keyboard.
    void searchFieldFocusReleased();
    // The search field is to take the keyboard.
    void searchFieldFocusRequested();
    // No view of the window is to hold the keyboard, so the window's own keys reach it.
    void keyboardReleased();
    // The keyboard moved the selection to this memory: the grid brings its card into view.
    void selectionMoved(const QUuid &id);
    // The Original viewer is to open on a stored file.
    void originalWindowRequested(const QString &path);
    // A window to open by identifier ("vesk-about").
    void windowRequested(const QString &identifier);
    // Sheets that other parts of the window present while their flags are set.
    void peopleRequested();
    void personTimelineRequested();
    void petTimelineRequested();

private:
    // The rows of the store's list the grid shows, and the memory of the `at`-th of them, read rather than copied.
    MainViewState::VisibleRows visibleRows() const;
    const VeskItem &visibleItem(const MainViewState::VisibleRows &visible, qsizetype at) const;

    VeskStore &m_store;
    MainViewState &m_state;
    QuickLook *m_quickLook = nullptr;
    QSet<QUuid> m_pendingDeleteIDs;
    int m_publishGeneration = 0;
};
