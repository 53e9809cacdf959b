/*
 * Checks how the main window's reactions turn store changes into short-lived view state: a pulse
 * on a new memory, a welcome tone, notices that expire and a selection that follows the search.
 * The tests change the store, or post a notification, and then read `state`, `tones` and the store
 * itself. Lifetimes run on the manual clock, so they can be probed one millisecond before their
 * end and again at it. Setup leaves one item that the window already knows, so a later pulse comes
 * from the test's own change.
 */
#include "MainWindowTestSupport.h"
#include "platform/NotificationHub.h"

namespace {

class MainWindowReactionsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // Dated a day back, so memories that the tests create with the current time are newer.
        existing = addItem(QStringLiteral("Already here"), QDateTime::currentDateTime().addDays(-1));
        reactions->windowShown();
        // 5000 ms outlast the 1250 ms pulse and the 2600 ms notice measured below, so neither can
        // reach into a test from the setup.
        clock.advance(5000);
        tones = 0;
    }
    // Adds memories in one change of the list, as a batch import publishes them.
    void addAtOnce(const QVector<VeskItem> &items)
    {
        // Without the blocker each insert would publish its own change, and the reactions would
        // see several small changes instead of one.
        QSignalBlocker blocker(store.get());
        for (const VeskItem &item : items)
            store->insertNewItem(item);
        // Must come before the emit: Qt drops signals of a blocked object, including one emitted
        // by hand.
        blocker.unblock();
        Q_EMIT store->itemsChanged();
    }
    // Builds the item without storing it, so a test can know its id before the list changes.
    static VeskItem memory(const QString &title, const QDateTime &createdAt)
    {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = title;
        item.searchableText = title;
        item.createdAt = createdAt;
        return item;
    }

    // A copy of the stored item, so its id and content stay usable after the store has deleted it.
    VeskItem existing;
};

TEST_F(MainWindowReactionsTest, ThreeNewMemoriesAtOnceGiveOnePulseOnTheNewest)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Of two equally new memories the one listed first wins; the last inserted is listed first.
    const VeskItem newest = memory(QStringLiteral("c"), now.addSecs(5));
    // "a" loses on its date; "b" and "c" share now + 5 s, so list position decides for "c".
    addAtOnce({memory(QStringLiteral("a"), now), memory(QStringLiteral("b"), now.addSecs(5)), newest});
    EXPECT_EQ(state.capturePulseID, newest.id);
    EXPECT_EQ(tones, 1);
    // 1249 + 1 = 1250 ms is the whole life of the pulse.
    clock.advance(1249);
    EXPECT_EQ(state.capturePulseID, newest.id);
    clock.advance(1);
    EXPECT_FALSE(state.capturePulseID.has_value());
}

TEST_F(MainWindowReactionsTest, EditsReordersAndRemovalsDoNotPulseButAReturningIdDoes)
{
    VeskItem edited = existing;
    edited.title = QStringLiteral("Edited");
    // The id stays the same, so the edit is not taken for a new memory.
    store->updateItem(edited);
    store->select(existing.id);
    // Works on the selection, so the `select` call has to come first.
    store->deleteSelectedItems();
    EXPECT_FALSE(state.capturePulseID.has_value());
    EXPECT_EQ(tones, 0);
    // Removal also forgets the id; that is why the same item counts as new when it is inserted
    // again.
    EXPECT_FALSE(state.knownItemIDs.contains(existing.id));

    store->insertNewItem(existing);
    EXPECT_EQ(state.capturePulseID, existing.id);
    EXPECT_EQ(tones, 1);
}

// One item leaves and one arrives, so the length of the list stays the same and only a comparison
// of ids can reveal the new memory.
TEST_F(MainWindowReactionsTest, AMemoryAddedInTheSameChangeAsARemovalPulses)
{
    const VeskItem added = memory(QStringLiteral("added"), QDateTime::currentDateTime());
    {
        // The inner block ends the blocker's life, so signals flow again before the emit that
        // follows it.
        QSignalBlocker blocker(store.get());
        store->deleteItems({existing.id});
        store->insertNewItem(added);
    }
    Q_EMIT store->itemsChanged();
    EXPECT_EQ(state.capturePulseID, added.id);
    EXPECT_TRUE(state.knownItemIDs.contains(added.id));
    EXPECT_FALSE(state.knownItemIDs.contains(existing.id));
}

TEST_F(MainWindowReactionsTest, ANewerMemoryTakesThePulseAndItsOwnTimerClearsIt)
{
    const VeskItem first = addItem(QStringLiteral("first"));
    clock.advance(500);
    const VeskItem second = addItem(QStringLiteral("second"));
    EXPECT_EQ(state.capturePulseID, second.id);
    clock.advance(750); // the first memory's timer finds another id
    EXPECT_EQ(state.capturePulseID, second.id);
    // The second memory came at 500 ms, so its pulse ends at 500 + 1250 = 1750 ms; this step
    // reaches 1749.
    clock.advance(499);
    EXPECT_EQ(state.capturePulseID, second.id);
    clock.advance(1);
    EXPECT_FALSE(state.capturePulseID.has_value());
    EXPECT_NE(first.id, second.id);
}

TEST_F(MainWindowReactionsTest, APendingCompactDropShowsSuccessForItsTime)
{
    addItem(QStringLiteral("no drop pending"));
    EXPECT_FALSE(state.compactSuccessID().has_value());

    // Set by hand in place of a real drop; the next new memory uses it up and turns it into the
    // success mark.
    state.pendingCompactDropID = QUuid::createUuid();
    const VeskItem dropped = addItem(QStringLiteral("dropped"));
    EXPECT_FALSE(state.pendingCompactDropID.has_value());
    ASSERT_TRUE(state.compactSuccessID().has_value());
    EXPECT_EQ(state.capturePulseID, dropped.id);
    // The success mark lasts 1600 ms, longer than the 1250 ms pulse that starts with it.
    clock.advance(1599);
    EXPECT_TRUE(state.compactSuccessID().has_value());
    clock.advance(1);
    EXPECT_FALSE(state.compactSuccessID().has_value());
}

TEST_F(MainWindowReactionsTest, WithTheSoundOffNoToneButTheSamePulse)
{
    // Switched off after the reactions were built and the window shown, so the setting has to take
    // effect on a running window.
    UserDefaults::standard().setBool(MainViewState::welcomeSoundKey, false);
    const VeskItem item = addItem(QStringLiteral("quiet"));
    // Captured notices can request the tone as well as new memories, so both routes are tried.
    store->setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, QStringLiteral("Saved")));
    EXPECT_EQ(tones, 0);
    EXPECT_EQ(state.capturePulseID, item.id);
}

struct NoticeToneCase
{
    VeskIntakeNoticeKind kind;
    QString title;
    bool tone;
};

TEST_F(MainWindowReactionsTest, IntakeNoticesRequestTheToneOnlyForCapturesAndAllLeaveAfter2600ms)
{
    // The kind alone does not decide: of the three captured rows only the first expects a tone, so
    // the title counts too.
    const QVector<NoticeToneCase> cases{
        {VeskIntakeNoticeKind::captured, "Saved to NOLVARIS", true},
        {VeskIntakeNoticeKind::duplicate, "Already in NOLVARIS", false},
        {VeskIntakeNoticeKind::version, "Looks like another version", false},
        {VeskIntakeNoticeKind::captured, "Moved", false},
        {VeskIntakeNoticeKind::captured, "Copied from NOLVARIS", false},
        // A burst's count chimes not at each step; its end ("N memories added") is a capture.
        {VeskIntakeNoticeKind::progress, "Adding 120 of 3,000", false},
    };
    for (const NoticeToneCase &entry : cases) {
        // The counter is shared by the rows, so an earlier tone would spoil the next expectation.
        tones = 0;
        store->setIntakeNotice(VeskIntakeNotice::make(entry.kind, entry.title));
        EXPECT_EQ(tones, entry.tone ? 1 : 0) << entry.title.toStdString();
        clock.advance(2599);
        EXPECT_TRUE(store->intakeNotice().has_value()) << entry.title.toStdString();
        clock.advance(1);
        EXPECT_FALSE(store->intakeNotice().has_value()) << entry.title.toStdString();
    }
}

TEST_F(MainWindowReactionsTest, ANoticeIsDismissedOnlyByItsOwnTimer)
{
    const VeskIntakeNotice older = VeskIntakeNotice::make(VeskIntakeNoticeKind::duplicate, QStringLiteral("old"));
    store->setIntakeNotice(older);
    clock.advance(1000);
    const VeskIntakeNotice newer = VeskIntakeNotice::make(VeskIntakeNoticeKind::duplicate, QStringLiteral("new"));
    store->setIntakeNotice(newer);
    // 1000 + 1600 = 2600 ms ends the older notice's time, while the newer one, set at 1000, runs
    // until 3600.
    clock.advance(1600); // the older timer fires and finds the newer notice
    EXPECT_EQ(store->intakeNotice(), newer);
    clock.advance(999);
    EXPECT_EQ(store->intakeNotice(), newer);
    clock.advance(1);
    EXPECT_FALSE(store->intakeNotice().has_value());

    // Cleared before its time, it stays cleared; a later notice keeps its own full time.
    store->setIntakeNotice(older);
    store->setIntakeNotice(std::nullopt);
    clock.advance(2000);
    // The same notice can be used again because its first timer has already fired at 3600 ms.
    store->setIntakeNotice(newer);
    // 2000 + 600 = 2600 ms since `older` was set again; the newer notice has used only 600 ms of
    // its own time.
    clock.advance(600); // the first timer of `older` fires now
    EXPECT_EQ(store->intakeNotice(), newer);
}

TEST_F(MainWindowReactionsTest, BringBackNoticesStayLongerWhenAMemoryReturns)
{
    // Each kind is paired with its lifetime in milliseconds.
    const QVector<std::pair<VeskBringBackNoticeKind, qint64>> cases{
        {VeskBringBackNoticeKind::scheduled, 2800},
        {VeskBringBackNoticeKind::returned, 5000},
        {VeskBringBackNoticeKind::cancelled, 2800},
    };
    for (const auto &[kind, lifetime] : cases) {
        VeskBringBackNotice notice;
        notice.id = QUuid::createUuid();
        notice.kind = kind;
        notice.itemID = existing.id;
        notice.title = QStringLiteral("Bring Back");
        store->setBringBackNotice(notice);
        clock.advance(lifetime - 1);
        EXPECT_TRUE(store->bringBackNotice().has_value()) << lifetime;
        clock.advance(1);
        EXPECT_FALSE(store->bringBackNotice().has_value()) << lifetime;
    }
}

TEST_F(MainWindowReactionsTest, TypingTakesTheTopResultOfTheCurrentTextWithoutCountingUse)
{
    const VeskItem apple = addItem(QStringLiteral("apple pie recipe"));
    const VeskItem banana = addItem(QStringLiteral("banana bread"));
    // Moves the selection off the memory just added, so that a later move to the top result is
    // visible.
    store->setSelection(existing.id, {existing.id});
    steps.clear();
    // The pulse is a toggle: a flip is the signal, not the value true. The first search flips it
    // and the second flips it back.
    const bool pulse = state.surfacePulse;

    typeSearch(QStringLiteral("apple"));
    // The list still ranks the previous text: nothing is taken from it.
    EXPECT_EQ(store->selectedID(), existing.id);
    clock.advance(VeskStore::fastSearchDelayMs);
    ASSERT_FALSE(store->filteredItems().isEmpty());
    EXPECT_EQ(store->filteredItems().first().id, apple.id);
    EXPECT_EQ(store->selectedID(), apple.id);
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{apple.id});
    EXPECT_EQ(state.surfacePulse, !pulse);

    typeSearch(QStringLiteral("banana"));
    clock.advance(VeskStore::fastSearchDelayMs);
    EXPECT_EQ(store->selectedID(), banana.id);
    EXPECT_EQ(state.surfacePulse, pulse);

    // No keystroke counted as use.
    EXPECT_TRUE(recordedSelections().isEmpty());
    // The selection moved twice by itself, and neither move may feed the usage data.
    EXPECT_TRUE(store->usageSignals().isEmpty());
}

TEST_F(MainWindowReactionsTest, BlankSearchStopsThePulseAndLeavesTheSelection)
{
    addItem(QStringLiteral("apple"));
    typeSearch(QStringLiteral("apple"));
    clock.advance(VeskStore::fastSearchDelayMs);
    const std::optional<QUuid> selected = store->selectedID();
    ASSERT_TRUE(state.surfacePulse);

    for (const QString &blank : {QStringLiteral("   "), QString()}) {
        // Set again for each blank text, so the second round can't pass on what the first one
        // cleared.
        state.surfacePulse = true;
        typeSearch(blank);
        EXPECT_FALSE(state.surfacePulse);
        // Waits out the deep stage too, which must not move the selection after the text is gone.
        clock.advance(VeskStore::deepSearchDelayMs);
        EXPECT_EQ(store->selectedID(), selected);
    }
}

// The deep stage puts another memory first (its association with the other results outweighs the newer one's
// lead): the selection moves with it, so the selected card is the "Closest" card; a memory the user chose meanwhile
// stays selected.
TEST_F(MainWindowReactionsTest, TheSelectionFollowsTheTopResultOfTheDeepStage)
{
    const QDateTime now = QDateTime::currentDateTime();
    addItem(QStringLiteral("apple orchard harvest"), now.addSecs(-30));
    const VeskItem festival = addItem(QStringLiteral("apple orchard harvest festival"), now.addSecs(-20));
    const VeskItem tart = addItem(QStringLiteral("apple tart"), now.addSecs(-10));
    for (const bool userChose : {false, true}) {
        SCOPED_TRACE(userChose ? "the user chose a memory" : "nothing chosen");
        // Emptying the text first makes "apple" a real change in the second round as well.
        typeSearch(QString());
        typeSearch(QStringLiteral("apple"));
        clock.advance(VeskStore::fastSearchDelayMs);
        ASSERT_FALSE(store->filteredItems().isEmpty());
        // The premise of the test: the newest match leads after the fast stage, so the deep stage
        // has something to overturn.
        ASSERT_EQ(store->filteredItems().first().id, tart.id);
        EXPECT_EQ(store->selectedID(), tart.id);
        if (userChose)
            store->setSelection(existing.id, {existing.id});
        // Read after the fast stage has flipped it; the deep stage may move the selection but must
        // not flip the pulse again.
        const bool pulse = state.surfacePulse;
        // Both delays count from the keystroke, so only their difference is left to wait.
        clock.advance(VeskStore::deepSearchDelayMs - VeskStore::fastSearchDelayMs);
        // The deep result is polled for, not expected as soon as the clock has moved.
        ASSERT_TRUE(waitUntil([&] { return store->filteredItems().first().id == festival.id; }));
        EXPECT_EQ(store->selectedID(), userChose ? existing.id : festival.id);
        EXPECT_EQ(state.surfacePulse, pulse);
    }
    EXPECT_TRUE(recordedSelections().isEmpty());
}

TEST_F(MainWindowReactionsTest, ASearchWithoutResultsSelectsNothing)
{
    store->setSelection(existing.id, {existing.id});
    typeSearch(QStringLiteral("zzzzqqq"));
    clock.advance(VeskStore::deepSearchDelayMs);
    EXPECT_TRUE(store->filteredItems().isEmpty());
    // With no top result to take, the earlier selection stays, even though the list no longer
    // shows it.
    EXPECT_EQ(store->selectedID(), existing.id);
}

TEST_F(MainWindowReactionsTest, SummoningFocusesTheSearchFieldOnTheNextTurn)
{
    int requests = 0;
    QObject::connect(reactions.get(), &MainWindowReactions::searchFieldFocusRequested, [&] { ++requests; });
    // An unrelated notification comes first, to show that it does not move the focus.
    NotificationHub::shared().post(QStringLiteral("Vesk.CaptureClipboard"));
    settleEvents();
    EXPECT_FALSE(state.searchFieldIsFocused);
    NotificationHub::shared().post(QStringLiteral("VeskSummonSearch"));
    // Still false right after the post: the focus waits for the event loop, which `settleEvents`
    // then runs.
    EXPECT_FALSE(state.searchFieldIsFocused);
    settleEvents();
    EXPECT_TRUE(state.searchFieldIsFocused);
    // Two notifications were posted, but only the summoning one asks for focus.
    EXPECT_EQ(requests, 1);
}

} // namespace
