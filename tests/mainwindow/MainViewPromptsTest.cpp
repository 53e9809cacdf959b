/*
 * Runs the main window's prompts through MainWindowActions alone, without dialogs. A begin or
 * request call notes the target's id, and usually a draft text, in the view state; the test edits
 * that draft as a field would and then commits or cancels. The checks look at both sides: what the
 * store now holds, and whether the pending state was reset. Several tests remove the target
 * between the two calls, since a commit has to look it up again by id. Failed writes are provoked
 * in SQLite through the library's database handle, and the tests that do so restore the database
 * before they end.
 */
#include "MainWindowTestSupport.h"
#include "library/SQLiteDatabase.h"
#include "store/SearchStages.h"

#include <sqlite3.h>

namespace {

// Adds to the shared fixture an image with a file path, a way to make saves fail and a lookup that
// returns the current copy of a memory.
class MainViewPromptsTest : public MainWindowTest
{
protected:
    // The path ends in the title, but no file is written there. A camera-style title such as
    // "IMG_4821.JPG" gives the filename cleanup something to propose. The returned copy does not
    // follow later changes in the store.
    VeskItem addFileItem(const QString &title)
    {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = title;
        item.kind = VeskKind::image;
        item.filePath = TestEnvironment::dataHome() + QStringLiteral("/files/") + title;
        item.searchableText = title;
        item.createdAt = QDateTime::currentDateTime();
        static_cast<Library &>(*store).insertNewItem(item);
        return item;
    }
    // The trigger fires for an UPDATE that names the title column, whatever value it sets, and
    // RAISE(ABORT) fails that statement and undoes it. An update of other columns passes. The
    // trigger stays in the database until it is dropped, and creating it a second time under the
    // same name would fail.
    void breakItemSavesOnly()
    {
        // Ungrouping in bulk still works; saving a whole memory (its title) fails.
        char *error = nullptr;
        sqlite3_exec(static_cast<Library &>(*store).database()->handle(),
                     "CREATE TRIGGER prompts_test_no_saves BEFORE UPDATE OF title ON vesks "
                     "BEGIN SELECT RAISE(ABORT, 'saves are broken'); END;",
                     nullptr, nullptr, &error);
        // A failed ASSERT leaves only this helper and not the test that called it; the failure is
        // still recorded.
        ASSERT_EQ(error, nullptr) << error;
    }
    // Returns a fresh copy by id, or nullopt once the memory is gone. Tests that use the result
    // directly do so where the memory must still exist.
    std::optional<VeskItem> itemWithID(const QUuid &id) const
    {
        for (const VeskItem &item : store->items())
            if (item.id == id)
                return item;
        return std::nullopt;
    }
};

// --- Search field ---

TEST_F(MainViewPromptsTest, SubmitTakesTheStoresFirstResultAndLetsGoOfTheKeyboard)
{
    const VeskGroup taxes = *store->createGroup(QStringLiteral("Taxes"));
    const VeskItem receipt = addItem(QStringLiteral("Receipt coffee"));
    // Dated a minute earlier and put into Taxes, so the two memories that match "receipt" differ
    // in age and in group.
    addItem(QStringLiteral("Receipt lunch"), QDateTime::currentDateTime().addSecs(-60), taxes.id);
    store->setSelection(std::nullopt, {});
    int released = 0;
    QObject::connect(actions.get(), &MainWindowActions::searchFieldFocusReleased, [&] { ++released; });

    // Blank text or no result: nothing changes and the field keeps focus.
    for (const QString &text : {QStringLiteral("   "), QStringLiteral("zzzz-nothing")}) {
        // No field exists in this test, so the flag is set by hand to stand for a field that has
        // the keyboard.
        state.searchFieldIsFocused = true;
        typeSearch(text);
        clock.advance(SearchStages::fastSearchDelayMs);
        EXPECT_FALSE(actions->submitSearch()) << text.toStdString();
        EXPECT_TRUE(state.searchFieldIsFocused);
        EXPECT_EQ(store->selectedID(), std::nullopt);
    }
    EXPECT_EQ(released, 0);

    // With a group filter that hides it, the store's first result is still the one taken.
    state.setGroupFilter(VeskGroupFilter::group(taxes.id));
    typeSearch(QStringLiteral("receipt"));
    clock.advance(SearchStages::fastSearchDelayMs);
    ASSERT_FALSE(store->search().filteredItems().isEmpty());
    // Read before submitting and taken from the store's results, which the group filter does not
    // narrow.
    const QUuid first = store->search().filteredItems().first().id;
    const bool pulse = state.surfacePulse;
    EXPECT_TRUE(actions->submitSearch());
    EXPECT_EQ(store->selectedID(), first);
    // The pulse is a toggle and not a signal with a fixed value, so the test compares it with the
    // opposite of what it was before.
    EXPECT_EQ(state.surfacePulse, !pulse);
    EXPECT_FALSE(state.searchFieldIsFocused);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(store->search().searchText(), QStringLiteral("receipt"));
    Q_UNUSED(receipt);
}

// Clearing differs from submitting in one point: the field keeps the focus, ready for the next
// query. A single blank is used as the text because it too has to be cleared.
TEST_F(MainViewPromptsTest, ClearSearchEmptiesTheTextAndLeavesFocus)
{
    state.searchFieldIsFocused = true;
    typeSearch(QStringLiteral(" "));
    actions->clearSearch();
    EXPECT_EQ(store->search().searchText(), QString());
    EXPECT_TRUE(state.searchFieldIsFocused);
}

// --- Rename Memory ---

TEST_F(MainViewPromptsTest, RenameStoresTheTrimmedTitleAndEveryWayOutClosesThePrompt)
{
    const VeskItem item = addItem(QStringLiteral("Old"));
    actions->beginRename(item);
    // Line breaks are trimmed as well as blanks, so a pasted name does not bring its newline
    // along.
    state.renameItemTitle = QStringLiteral("  New title\n");
    actions->commitMemoryRename();
    EXPECT_EQ(itemWithID(item.id)->title, QStringLiteral("New title"));
    EXPECT_FALSE(state.pendingRenameItemID);

    // A blank name, "Cancel", and a memory deleted meanwhile all close it without a change.
    actions->beginRename(*itemWithID(item.id));
    // The copy passed in is read again because the one from the start still carries the title
    // "Old", and the draft begins from the memory that is handed over.
    state.renameItemTitle = QStringLiteral("   ");
    actions->commitMemoryRename();
    EXPECT_FALSE(state.pendingRenameItemID);
    actions->beginRename(*itemWithID(item.id));
    state.renameItemTitle = QStringLiteral("Other");
    actions->cancelMemoryRename();
    EXPECT_FALSE(state.pendingRenameItemID);
    EXPECT_EQ(itemWithID(item.id)->title, QStringLiteral("New title"));
    // The next "Rename…" starts again from the display title.
    actions->beginRename(*itemWithID(item.id));
    EXPECT_EQ(state.renameItemTitle, QStringLiteral("New title"));
    // The prompt is open while its memory disappears. The commit finds nothing to rename, and must
    // still clear the pending id and not bring the memory back.
    store->deleteItems({item.id});
    actions->commitMemoryRename();
    EXPECT_FALSE(state.pendingRenameItemID);
    EXPECT_TRUE(store->items().isEmpty());
}

// Commits the draft exactly as the prompt filled it in. An unchanged title is not skipped but goes
// through a save, which shows as a change signal; how many signals one save sends is left open.
TEST_F(MainViewPromptsTest, RenamingToTheSameTitleSavesAgain)
{
    const VeskItem item = addItem(QStringLiteral("Same"));
    int changes = 0;
    QObject::connect(store.get(), &VeskStore::itemsChanged, [&] { ++changes; });
    actions->beginRename(item);
    actions->commitMemoryRename();
    EXPECT_GE(changes, 1);
    EXPECT_EQ(itemWithID(item.id)->title, QStringLiteral("Same"));
}

// --- Filename cleanup ---

TEST_F(MainViewPromptsTest, CleanupCountTexts)
{
    const QVector<std::pair<int, QString>> counts{
        {0, "0 titles will change"}, {1, "1 title will change"}, {2, "2 titles will change"}};
    for (const auto &[count, text] : counts)
        EXPECT_EQ(MainWindowActions::cleanupCountText(count), text);
    const QVector<std::pair<int, QString>> finished{
        {0, "Updated 0 memory titles."}, {1, "Updated 1 memory title."}, {7, "Updated 7 memory titles."}};
    for (const auto &[count, text] : finished)
        EXPECT_EQ(MainWindowActions::cleanupFinishedText(count), text);
}

TEST_F(MainViewPromptsTest, CleanupAppliesTheProposalsAndReportsWhatChanged)
{
    const VeskItem camera = addFileItem(QStringLiteral("IMG_4821.JPG"));
    actions->beginFilenameCleanup();
    ASSERT_EQ(state.filenameCleanupCandidates.size(), 1);
    EXPECT_TRUE(state.showingFilenameCleanup);

    // "Close" keeps the list until the next opening replaces it.
    actions->closeFilenameCleanup();
    EXPECT_FALSE(state.showingFilenameCleanup);
    EXPECT_EQ(state.filenameCleanupCandidates.size(), 1);

    actions->beginFilenameCleanup();
    int finished = 0;
    QObject::connect(actions.get(), &MainWindowActions::cleanupFinished, [&] { ++finished; });
    actions->applyCleanupChanges();
    // Only the change itself is checked, so the wording of the proposed title can vary without
    // breaking this test.
    EXPECT_NE(itemWithID(camera.id)->title, QStringLiteral("IMG_4821.JPG"));
    EXPECT_TRUE(state.filenameCleanupCandidates.isEmpty());
    EXPECT_FALSE(state.showingFilenameCleanup);
    EXPECT_EQ(state.cleanupFinishedCount, 1);
    EXPECT_EQ(finished, 1);
    actions->dismissCleanupFinished();
    EXPECT_FALSE(state.cleanupFinishedCount);

    // Nothing left to clean: the sheet still opens, and a stale list reports 0.
    actions->beginFilenameCleanup();
    EXPECT_TRUE(state.showingFilenameCleanup);
    EXPECT_TRUE(state.filenameCleanupCandidates.isEmpty());
    // A list from before the cleanup: the memory exists, but its title is no longer the one noted
    // as the old title. Such an entry must be passed over, not written.
    state.filenameCleanupCandidates = {{camera.id, QStringLiteral("IMG_4821.JPG"), QStringLiteral("Photo")}};
    actions->applyCleanupChanges();
    // Zero is a value here, so the message about the result would still appear; the empty optional
    // above means that there is no message.
    EXPECT_EQ(state.cleanupFinishedCount, 0);
}

// --- Group prompts ---

TEST_F(MainViewPromptsTest, NewGroupCreatesTheTrimmedGroupAndMovesTheMemory)
{
    const VeskItem receipt = addItem(QStringLiteral("Receipt"));
    // Puts the memory into the multi-selection so the checks below can show that moving it leaves
    // the selection alone.
    store->setSelection(receipt.id, {receipt.id});
    actions->beginNewGroup(receipt);
    state.newGroupName = QStringLiteral("  Taxes \n");
    actions->createPendingGroup();
    ASSERT_EQ(store->groups().size(), 1);
    const VeskGroup taxes = store->groups().first();
    EXPECT_EQ(taxes.name, QStringLiteral("Taxes"));
    EXPECT_EQ(itemWithID(receipt.id)->groupID, taxes.id);
    ASSERT_TRUE(store->intakeNotice());
    EXPECT_EQ(store->intakeNotice()->title, QStringLiteral("Moved"));
    EXPECT_EQ(store->intakeNotice()->detail, QStringLiteral("Receipt \u2192 Taxes"));
    // The view does not jump to the new group, although the memory was just moved there.
    EXPECT_EQ(state.groupFilter(), VeskGroupFilter::all());
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{receipt.id});
    EXPECT_FALSE(state.showingNewGroupPrompt);
    EXPECT_TRUE(state.newGroupName.isEmpty());
    EXPECT_FALSE(state.pendingGroupItemID);

    // The same name makes a second group; a memory gone meanwhile is not moved.
    actions->beginNewGroup(receipt);
    // Deleted between opening and committing. The group is created all the same, because only the
    // move depends on the memory.
    store->deleteItems({receipt.id});
    state.newGroupName = QStringLiteral("Taxes");
    actions->createPendingGroup();
    EXPECT_EQ(store->groups().size(), 2);
    EXPECT_FALSE(state.pendingGroupItemID);
}

// Takes each group prompt through its ways out that must not act. For the two with a name that
// means cancelling and committing a blank one, for the deletion just cancelling.
TEST_F(MainViewPromptsTest, GroupPromptsCancelAndBlankNamesChangeNothing)
{
    const VeskItem item = addItem(QStringLiteral("Memory"));
    const VeskGroup trips = *store->createGroup(QStringLiteral("Trips"));

    actions->beginNewGroup(item);
    state.newGroupName = QStringLiteral("Draft");
    actions->cancelNewGroup();
    actions->beginNewGroup(item);
    state.newGroupName = QStringLiteral("   ");
    actions->createPendingGroup();
    // The one group is Trips, so neither the cancelled draft nor the blank name has created
    // another.
    EXPECT_EQ(store->groups().size(), 1);
    EXPECT_TRUE(state.newGroupName.isEmpty());
    EXPECT_FALSE(state.pendingGroupItemID);
    EXPECT_FALSE(state.showingNewGroupPrompt);

    actions->beginRenameGroup(trips);
    state.editingGroupName = QStringLiteral("Travel");
    actions->cancelRenameGroup();
    EXPECT_FALSE(state.editingGroupID);
    EXPECT_TRUE(state.editingGroupName.isEmpty());
    EXPECT_FALSE(state.showingRenameGroupPrompt);
    actions->beginRenameGroup(trips);
    // Made of blanks and a line break only, so nothing is left after trimming, and the old name
    // has to stay.
    state.editingGroupName = QStringLiteral(" \n ");
    actions->renameEditingGroup();
    EXPECT_EQ(store->groups().first().name, QStringLiteral("Trips"));
    EXPECT_FALSE(state.editingGroupID);

    actions->requestDeleteGroup(trips);
    actions->cancelDeleteGroup();
    EXPECT_FALSE(state.pendingDeleteGroupID);
    EXPECT_FALSE(state.showingDeleteGroupConfirmation);
    EXPECT_EQ(store->groups().size(), 1);
    EXPECT_EQ(itemWithID(item.id)->groupID, std::nullopt);
}

TEST_F(MainViewPromptsTest, RenameGroupStoresTheTrimmedName)
{
    const VeskGroup trips = *store->createGroup(QStringLiteral("Trips"));
    actions->beginRenameGroup(trips);
    state.editingGroupName = QStringLiteral("  Travel  ");
    actions->renameEditingGroup();
    EXPECT_EQ(store->groups().first().name, QStringLiteral("Travel"));
    EXPECT_FALSE(state.editingGroupID);
    EXPECT_TRUE(state.editingGroupName.isEmpty());
    EXPECT_FALSE(state.showingRenameGroupPrompt);

    // A group deleted while its prompt is open: nothing changes.
    actions->beginRenameGroup(store->groups().first());
    // The id noted by the prompt now points to nothing. The commit must neither fail nor create a
    // group named "Again".
    store->deleteGroup(trips.id);
    state.editingGroupName = QStringLiteral("Again");
    actions->renameEditingGroup();
    EXPECT_TRUE(store->groups().isEmpty());
}

// One row of the table: which of the two groups the filter starts on, whether saving memories is
// made to fail, and whether the filter has to end on the ungrouped memories. The name appears in
// the trace of a failure.
struct DeleteGroupFilterCase
{
    const char *name;
    bool filterOnDeleted;
    bool breakSaves;
    bool expectUngrouped;
};

// The filter has to follow what became of the group, not the success reported by the store. In the
// third case the deletion logs an error, but the group is gone and its member is ungrouped, so the
// filter must move just as in the first case.
TEST_F(MainViewPromptsTest, DeletingAGroupMovesTheFilterOffItOnlyWhenTheGroupIsGone)
{
    const DeleteGroupFilterCase cases[] = {
        {"filtered on it", true, false, true},
        {"filtered on another group", false, false, false},
        // The group goes but saving its memories fails: the store answers false, yet the grid
        // must not stay filtered on a group that no longer exists.
        {"memories fail to save", true, true, true},
    };
    for (const DeleteGroupFilterCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so each starts by emptying the library and removing the
        // groups left by the one before. Otherwise the count of one remaining group would not
        // hold.
        store->clearLibrary();
        for (const VeskGroup &group : store->groups())
            store->deleteGroup(group.id);
        const VeskGroup doomed = *store->createGroup(QStringLiteral("Doomed"));
        const VeskGroup other = *store->createGroup(QStringLiteral("Other"));
        const VeskItem member = addItem(QStringLiteral("member"), QDateTime::currentDateTime(), doomed.id);
        const VeskGroupFilter filter = VeskGroupFilter::group(c.filterOnDeleted ? doomed.id : other.id);
        state.setGroupFilter(filter);
        // Comes after the groups and the member are set up, so that the broken saves affect
        // nothing but the deletion.
        if (c.breakSaves)
            breakItemSavesOnly();

        // Capturing starts right before the deletion, which keeps log lines from the setup out of
        // the check.
        LogCapture log;
        actions->requestDeleteGroup(doomed);
        actions->deletePendingGroup();
        EXPECT_EQ(log.lines().filter(QStringLiteral("Vesk group delete error: ")).isEmpty(), !c.breakSaves);
        // Other is the survivor, also in the case where saving the memories fails.
        EXPECT_EQ(store->groups().size(), 1);
        EXPECT_EQ(itemWithID(member.id)->groupID, std::nullopt);
        EXPECT_EQ(state.groupFilter(), c.expectUngrouped ? VeskGroupFilter::ungrouped() : filter);
        EXPECT_FALSE(state.pendingDeleteGroupID);
        EXPECT_FALSE(state.showingDeleteGroupConfirmation);
        // Drops the trigger, so a row added after the failing one would again start with working
        // saves.
        if (c.breakSaves)
            sqlite3_exec(static_cast<Library &>(*store).database()->handle(), "DROP TRIGGER prompts_test_no_saves;", nullptr, nullptr,
                         nullptr);
    }
}

TEST_F(MainViewPromptsTest, AFailedGroupDeleteKeepsTheFilter)
{
    const VeskGroup trips = *store->createGroup(QStringLiteral("Trips"));
    state.setGroupFilter(VeskGroupFilter::group(trips.id));
    sqlite3_exec(static_cast<Library &>(*store).database()->handle(), "PRAGMA query_only = ON;", nullptr, nullptr, nullptr);
    actions->requestDeleteGroup(trips);
    actions->deletePendingGroup();
    EXPECT_EQ(store->groups().size(), 1);
    // The group still exists, so the filter on it stays valid, and moving it would lose the user's
    // place for nothing.
    EXPECT_EQ(state.groupFilter(), VeskGroupFilter::group(trips.id));
    // A failed deletion ends the prompt as well; trying again means asking again.
    EXPECT_FALSE(state.pendingDeleteGroupID);
    // Writing is allowed again before the fixture takes the store down.
    sqlite3_exec(static_cast<Library &>(*store).database()->handle(), "PRAGMA query_only = OFF;", nullptr, nullptr, nullptr);
}

// --- Field reports and the publish message ---

TEST_F(MainViewPromptsTest, FieldReportPromptsForAReportThatLeftTheListCloseQuietly)
{
    // This report exists only as a local value and was never added to a list, which gives the
    // actions the same situation as a report removed while its prompt is open.
    NolvarisReceivedFieldReport report;
    report.id = QUuid::createUuid();
    report.title = QStringLiteral("Site visit");
    int failures = 0;
    QObject::connect(actions.get(), &MainWindowActions::fieldReportRenameFailed, [&] { ++failures; });
    QObject::connect(actions.get(), &MainWindowActions::fieldReportDeletionFailed, [&] { ++failures; });

    actions->beginFieldReportRename(report);
    EXPECT_EQ(state.renamingFieldReportID, report.id);
    EXPECT_EQ(state.fieldReportRenameTitle, QStringLiteral("Site visit"));
    actions->commitFieldReportRename();
    EXPECT_FALSE(state.renamingFieldReportID);
    // The revision counts changes of titles, and none was made, so it has to stay at its starting
    // value.
    EXPECT_EQ(state.fieldReportTitleRevision, 0);

    actions->requestDeleteFieldReport(report);
    EXPECT_EQ(state.deletingFieldReportID, report.id);
    actions->deletePendingFieldReport();
    EXPECT_FALSE(state.deletingFieldReportID);
    // A report that is gone counts as nothing left to do, so neither signal is sent and neither
    // error text is set.
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(state.fieldReportRenameError);
    EXPECT_FALSE(state.fieldReportDeletionError);

    actions->beginFieldReportRename(report);
    actions->cancelFieldReportRename();
    EXPECT_FALSE(state.renamingFieldReportID);
    actions->requestDeleteFieldReport(report);
    actions->cancelFieldReportDeletion();
    EXPECT_FALSE(state.deletingFieldReportID);
}

TEST_F(MainViewPromptsTest, PublishingWithoutAPairedPhoneReportsWhy)
{
    int arrived = 0;
    QObject::connect(actions.get(), &MainWindowActions::publishMessageArrived, [&] { ++arrived; });
    actions->publishMemoriesNow();
    // The message may arrive after publishMemoriesNow() has returned, so the test waits up to 5000
    // ms for the signal before it looks at the state.
    ASSERT_TRUE(waitUntil([&] { return arrived == 1; }, 5000));
    ASSERT_TRUE(state.memoryPublishMessage);
    EXPECT_EQ(*state.memoryPublishMessage, QStringLiteral("Pair the iPhone with Pellivar before publishing memories."));
    // Dismissing empties the optional, so the same message is not shown again.
    actions->dismissPublishMessage();
    EXPECT_FALSE(state.memoryPublishMessage);
}

} // namespace
