/*
 * Exercises the actions behind the main window directly, without key events: moving and clearing
 * the selection, taking a search result, deleting, clearing the library, filing into groups and
 * renaming. The fixture fills the store with three memories and keeps the list the actions show,
 * and tests address memories by their index in it. Deleting and clearing run in two phases: a
 * request raises a flag in the state, and a later confirm or cancel lowers it.
 */
#include "MainWindowTestSupport.h"

namespace {

// Starts each test with three memories, no selection and an empty step log. The visible list is a
// snapshot from set-up, so at() keeps naming the same memories when a test adds or changes items.
class MainWindowActionsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // Creation times one second apart leave no ties in the order of the visible list.
        const QDateTime start = QDateTime::currentDateTime();
        for (int i = 0; i < 3; ++i)
            addItem(QStringLiteral("Memory %1").arg(i), start.addSecs(i));
        visible = actions->visibleItems();
        ASSERT_EQ(visible.size(), 3);
        store->setSelection(std::nullopt, {});
        steps.clear();
    }
    QUuid at(int index) const { return visible.at(index).id; }

    QVector<VeskItem> visible;
};

struct MoveCase
{
    std::optional<int> selected; // index in the visible list; none: nothing selected
    int step;
    int landsOn;
};

TEST_F(MainWindowActionsTest, MoveSelectionStepsThroughTheVisibleMemoriesAndStopsAtTheEnds)
{
    // With no selection a step forward enters at the first memory and a step back at the last. At
    // an end the index stays put, as in {2, +1, 2}, and the move is still recorded once.
    const QVector<MoveCase> cases{
        {std::nullopt, +1, 0}, {std::nullopt, -1, 2}, {0, +1, 1}, {1, +1, 2},
        {2, +1, 2},            {0, -1, 0},            {2, -1, 1},
    };
    for (const MoveCase &entry : cases) {
        store->setSelection(entry.selected ? std::optional<QUuid>(at(*entry.selected)) : std::nullopt, {});
        steps.clear();
        actions->moveSelection(entry.step);
        EXPECT_EQ(store->selectedID(), at(entry.landsOn)) << entry.selected.value_or(-1) << " " << entry.step;
        EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{at(entry.landsOn)});
        // A move is a selection: it counts as use.
        EXPECT_EQ(recordedSelections(), QStringList{"recordSelection:" + uuidText(at(entry.landsOn))});
    }
}

TEST_F(MainWindowActionsTest, AMemoryTheFilterHidesIsStillSelectedButMovesStartAfresh)
{
    const VeskGroup group = *store->createGroup(QStringLiteral("Taxes"));
    VeskItem hidden = visible.at(1);
    hidden.groupID = group.id;
    store->updateItem(hidden);
    // This leaves two of the three memories visible. The selected one is not among them, so a step
    // of -1 has no index to start from and lands on the last visible memory.
    state.setGroupFilter(VeskGroupFilter::ungrouped());
    store->select(hidden.id);

    ASSERT_TRUE(actions->selectedItem().has_value());
    EXPECT_EQ(actions->selectedItem()->id, hidden.id);
    actions->moveSelection(-1);
    EXPECT_EQ(store->selectedID(), actions->visibleItems().last().id);
    EXPECT_NE(store->selectedID(), hidden.id);

    // An id the store does not know can be selected, but it yields no item.
    store->setSelection(QUuid::createUuid(), {});
    EXPECT_FALSE(actions->selectedItem().has_value());
}

TEST_F(MainWindowActionsTest, MoveWithNothingVisibleDoesNothing)
{
    const VeskGroup group = *store->createGroup(QStringLiteral("Empty"));
    state.setGroupFilter(VeskGroupFilter::group(group.id));
    actions->moveSelection(+1);
    EXPECT_FALSE(store->selectedID().has_value());
}

TEST_F(MainWindowActionsTest, ClearSelectionKeepsTheSingleSelection)
{
    store->select(at(0));
    // The memory toggled in last becomes the single selection too, so at(1) remains once the set
    // is emptied.
    store->toggleSelection(at(1));
    actions->clearSelection();
    EXPECT_TRUE(store->selectedIDs().isEmpty());
    EXPECT_EQ(store->selectedID(), at(1));
}

TEST_F(MainWindowActionsTest, SelectAllVisibleTakesTheGridsMemories)
{
    actions->selectAllVisible();
    EXPECT_EQ(store->selectedIDs(), (QSet<QUuid>{at(0), at(1), at(2)}));
    // The first visible memory becomes the single selection, and selecting in bulk is not recorded
    // as use.
    EXPECT_EQ(store->selectedID(), at(0));
    EXPECT_TRUE(recordedSelections().isEmpty());
}

TEST_F(MainWindowActionsTest, TakingASearchResultTwiceFlipsTheSurfacePulseTwice)
{
    int pulses = 0;
    QObject::connect(&state, &MainViewState::pulsesChanged, [&] { ++pulses; });
    const bool before = state.surfacePulse;
    // The pulse is a flag that flips, not a counter. The second call takes the memory that is
    // already selected, and the flip still tells observers that a result was taken.
    actions->selectSearchResult(visible.at(2));
    EXPECT_EQ(state.surfacePulse, !before);
    actions->selectSearchResult(visible.at(2));
    EXPECT_EQ(state.surfacePulse, before);
    EXPECT_EQ(pulses, 2);
    EXPECT_EQ(store->selectedID(), at(2));
    EXPECT_EQ(recordedSelections().size(), 2);
}

TEST(MainWindowConfirmations, DeleteTitleUsesTheSingularOnlyForOne)
{
    const QVector<std::pair<int, QString>> cases{
        {0, "Delete 0 memories?"}, {1, "Delete 1 memory?"}, {2, "Delete 2 memories?"}, {11, "Delete 11 memories?"}};
    for (const auto &[count, title] : cases)
        EXPECT_EQ(MainWindowActions::deleteConfirmationTitle(count), title);
}

TEST_F(MainWindowActionsTest, DeletingOneMemoryOutsideAMultiSelectionCountsOne)
{
    const VeskItem outside = addItem(QStringLiteral("Outside"));
    store->select(at(0));
    store->toggleSelection(at(1));
    store->toggleSelection(at(2));

    // Three memories are selected, but the request names a fourth: the title counts 1, and four
    // items become three.
    actions->requestDeleteItem(outside);
    EXPECT_TRUE(state.showingDeleteConfirmation);
    EXPECT_EQ(actions->pendingDeleteTitle(), QStringLiteral("Delete 1 memory?"));
    actions->confirmDelete();
    EXPECT_FALSE(state.showingDeleteConfirmation);
    EXPECT_EQ(store->items().size(), 3);
}

TEST_F(MainWindowActionsTest, DeleteRemovesExactlyTheMemoriesSelectedWhenTheDialogOpened)
{
    store->select(at(0));
    store->toggleSelection(at(1));
    // The ids are fixed at the request, so the confirmation deletes at(0) and at(1) although the
    // selection has moved to at(2) by then.
    actions->requestDeleteSelected();
    EXPECT_EQ(actions->pendingDeleteTitle(), QStringLiteral("Delete 2 memories?"));
    // A duplicate import while the dialog is open selects another memory.
    store->select(at(2));

    actions->confirmDelete();
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().id, at(2));
    EXPECT_EQ(store->selectedID(), at(2));
}

TEST_F(MainWindowActionsTest, DeleteWithNothingSelectedAndCancelChangeNothing)
{
    actions->requestDeleteSelected();
    EXPECT_EQ(actions->pendingDeleteTitle(), QStringLiteral("Delete 0 memories?"));
    actions->confirmDelete();
    EXPECT_EQ(store->items().size(), 3);

    store->select(at(0));
    actions->requestDeleteSelected();
    // Cancelling also drops the ids held for deletion. Lowering the flag alone would let the next
    // confirmation delete at(0).
    actions->cancelDelete();
    EXPECT_FALSE(state.showingDeleteConfirmation);
    EXPECT_EQ(store->items().size(), 3);
    // A later confirmation without a new request deletes nothing.
    actions->confirmDelete();
    EXPECT_EQ(store->items().size(), 3);
}

TEST_F(MainWindowActionsTest, ClearLibraryAsksFirst)
{
    actions->requestClearLibrary();
    EXPECT_TRUE(state.showingClearLibraryConfirmation);
    actions->cancelClearLibrary();
    EXPECT_FALSE(state.showingClearLibraryConfirmation);
    EXPECT_EQ(store->items().size(), 3);

    actions->requestClearLibrary();
    actions->confirmClearLibrary();
    EXPECT_FALSE(state.showingClearLibraryConfirmation);
    EXPECT_TRUE(store->items().isEmpty());
}

TEST_F(MainWindowActionsTest, MovingAMemorySavesItAndShowsMoved)
{
    const VeskGroup taxes = *store->createGroup(QStringLiteral("Taxes"));
    const VeskItem receipt = addItem(QStringLiteral("Receipt"));

    actions->moveItem(receipt, taxes.id, taxes.name);
    ASSERT_TRUE(store->intakeNotice().has_value());
    EXPECT_EQ(store->intakeNotice()->kind, VeskIntakeNoticeKind::captured);
    EXPECT_EQ(store->intakeNotice()->title, QStringLiteral("Moved"));
    EXPECT_EQ(store->intakeNotice()->detail, QStringLiteral("Receipt \u2192 Taxes"));
    EXPECT_EQ(store->intakeNotice()->relatedID, receipt.id);
    // Read from the store, because receipt is a copy taken before the move.
    EXPECT_EQ(store->items().first().groupID, taxes.id);

    // Moving a memory without a group to "No Group" saves and notifies all the same.
    const QUuid firstNotice = store->intakeNotice()->id;
    actions->moveItem(visible.at(0), std::nullopt, QStringLiteral("No Group"));
    // A different notice id shows that a new notice was raised although the group did not change.
    EXPECT_NE(store->intakeNotice()->id, firstNotice);
    EXPECT_EQ(store->intakeNotice()->detail, visible.at(0).title + QStringLiteral(" \u2192 No Group"));
}

TEST_F(MainWindowActionsTest, RenameAndNewGroupPromptsStartFromTheMemory)
{
    VeskItem item = visible.at(0);
    // The new title stays in this copy and is not saved, so the prompt has to work from the item
    // it is given. It starts from the display title, not from the raw file name.
    item.title = QStringLiteral("IMG_1234.JPG");
    actions->beginRename(item);
    EXPECT_EQ(state.renameItemTitle, item.displayTitle());
    EXPECT_TRUE(state.renameItemTitle.startsWith(QStringLiteral("Text \u2022 ")));
    EXPECT_EQ(state.pendingRenameItemID, item.id);

    state.newGroupName = QStringLiteral("left over");
    actions->beginNewGroup(item);
    EXPECT_TRUE(state.newGroupName.isEmpty());
    EXPECT_EQ(state.pendingGroupItemID, item.id);
    EXPECT_TRUE(state.showingNewGroupPrompt);
}

} // namespace
