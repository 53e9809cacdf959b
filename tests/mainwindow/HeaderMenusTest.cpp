/*
 * Fills the header's menus from the actions and the view state without showing a window, then
 * compares their structure or triggers their entries. One helper flattens a menu into a list of
 * strings, the other finds an action by path, and both use the text as shown with " > " between
 * levels. A filled menu is a snapshot: its entries and their enabled state stay as built, so the
 * tests fill a new menu after each change they want to see. A triggered action works on the state
 * of that moment and reports through flags, signals or the store. The appearance test writes to
 * the shared user defaults and clears its key at both ends.
 */
#include "MainWindowTestSupport.h"
#include "ui/Appearance.h"
#include "ui/MenuText.h"
#include "mainwindow/HeaderMenus.h"
#include "store/SearchStages.h"

#include <QKeySequence>
#include <QMenu>

namespace {

// "title" per entry, as shown, "[x] " before a checked one, " (off)" after a disabled one, " !" after a
// destructive one, "--" for a separator; a submenu's entries follow as "parent > entry".
QStringList headerMenuShape(const QMenu &menu, const QString &prefix = {})
{
    // Lists a parent's line first and its submenu's lines right after it, depth first. A group
    // "Taxes" under "Manage Groups" thus gives "Manage Groups > Taxes", then "Manage Groups >
    // Taxes > Rename…".
    QStringList shape;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            shape << prefix + QStringLiteral("--");
            continue;
        }
        // The check mark is recognised by the action having an icon at all, not by isChecked().
        // Giving any entry an ordinary icon would make it read as checked here.
        QString line = prefix + (action->icon().isNull() ? QString() : QStringLiteral("[x] "))
            + shownMenuText(action->text());
        if (!action->isEnabled())
            line += QStringLiteral(" (off)");
        // A dynamic property that was never set reads as false, so ordinary entries need no mark
        // of their own.
        if (action->property("destructive").toBool())
            line += QStringLiteral(" !");
        shape << line;
        // The prefix is built from the title again and not from the finished line, which keeps
        // "[x] ", " (off)" and " !" out of the paths of the submenu's entries.
        if (action->menu())
            shape << headerMenuShape(*action->menu(), prefix + shownMenuText(action->text()) + QStringLiteral(" > "));
    }
    return shape;
}

// Follows the path one menu level at a time and returns nullptr when a title is missing or when an
// entry before the last has no submenu. The inner loop does not stop at a match, so among entries
// with the same title the last one wins.
QAction *headerMenuAction(const QMenu &menu, const QString &path)
{
    const QStringList parts = path.split(QStringLiteral(" > "));
    const QMenu *current = &menu;
    for (qsizetype index = 0; index < parts.size(); ++index) {
        QAction *found = nullptr;
        for (QAction *action : current->actions())
            if (shownMenuText(action->text()) == parts.at(index))
                found = action;
        if (!found)
            return nullptr;
        if (index == parts.size() - 1)
            return found;
        current = found->menu();
        if (!current)
            return nullptr;
    }
    // Splitting yields at least one part, even for an empty path, and the loop returns at the last
    // part at the latest, so control does not get this far.
    return nullptr;
}

// Both helpers fill a menu that lives only for the call and hand back plain strings, so each call
// reflects the state at that moment.
class HeaderMenusTest : public MainWindowTest
{
protected:
    QStringList libraryShape()
    {
        QMenu menu;
        HeaderMenus::fillLibraryActionsMenu(menu, *actions);
        return headerMenuShape(menu);
    }
    QStringList groupsShape()
    {
        QMenu menu;
        HeaderMenus::fillManageGroupsMenu(menu, *actions);
        return headerMenuShape(menu);
    }
};

// Pins the order of the entries and shows which ones have nothing to act on in an empty library.
// The two separators in a row are intended: the list holds the menu's actions, whereas a shown
// QMenu by default collapses neighbouring separators into one.
TEST_F(HeaderMenusTest, LibraryActionsOnAnEmptyLibrary)
{
    EXPECT_EQ(libraryShape(), (QStringList{
                                  "Sync Memories to iPhone", "--", "About NOLVARIS", "People",
                                  "People Timeline & Photo Book\u2026", "Pets\u2026", "--",
                                  "Select All Visible (off)", "Clear Selection (off)", "--",
                                  "Clean Up Filenames\u2026 (off)", "--", "--", "Clear Library\u2026 (off) !"}));
}

TEST_F(HeaderMenusTest, LibraryActionsFollowTheSelectionAndTheResults)
{
    const VeskItem first = addItem(QStringLiteral("first"));
    addItem(QStringLiteral("second"));
    // Selects one memory but leaves the multi-selection empty, so "Clear Selection" must stay off
    // and "Delete Selected…" must stay out.
    store->setSelection(first.id, {});
    clock.advance(SearchStages::fastSearchDelayMs);
    EXPECT_EQ(libraryShape(), (QStringList{
                                  "Sync Memories to iPhone", "--", "About NOLVARIS", "People",
                                  "People Timeline & Photo Book\u2026", "Pets\u2026", "--", "Select All Visible",
                                  "Clear Selection (off)", "--", "Clean Up Filenames\u2026", "--", "--",
                                  "Clear Library\u2026 !"}));

    store->setSelection(first.id, {first.id});
    const QStringList selected = libraryShape();
    // The 14 entries from before plus "Delete Selected…" and one more separator. Both come in
    // after "Pets…", which is why the slice from index 6 covers the change.
    ASSERT_EQ(selected.size(), 16);
    EXPECT_EQ(selected.mid(6, 5), (QStringList{"--", "Delete Selected\u2026 !", "--", "Select All Visible",
                                               "Clear Selection"}));

    // A search that matches nothing dims "Select All Visible" though the library has memories.
    typeSearch(QStringLiteral("zzzz-nothing"));
    clock.advance(SearchStages::fastSearchDelayMs);
    ASSERT_TRUE(store->search().filteredItems().isEmpty());
    EXPECT_TRUE(libraryShape().contains(QStringLiteral("Select All Visible (off)")));
}

// Builds the menu once and triggers its entries one after another, checking for each that its flag
// is set and its signal came exactly once. The destructive entries only ask for a confirmation
// here.
TEST_F(HeaderMenusTest, LibraryActionsRaiseTheirFlags)
{
    const VeskItem first = addItem(QStringLiteral("first"));
    // The multi-selection must exist before the menu is filled, or "Delete Selected…" would be
    // missing and the lookup below would return nullptr.
    store->setSelection(first.id, {first.id});
    QStringList windows;
    int people = 0, timelines = 0, pets = 0, deletes = 0, clears = 0, cleanups = 0;
    QObject::connect(actions.get(), &MainWindowActions::windowRequested, [&](const QString &id) { windows << id; });
    QObject::connect(actions.get(), &MainWindowActions::peopleRequested, [&] { ++people; });
    QObject::connect(actions.get(), &MainWindowActions::personTimelineRequested, [&] { ++timelines; });
    QObject::connect(actions.get(), &MainWindowActions::petTimelineRequested, [&] { ++pets; });
    QObject::connect(actions.get(), &MainWindowActions::deleteConfirmationRequested, [&] { ++deletes; });
    QObject::connect(actions.get(), &MainWindowActions::clearLibraryConfirmationRequested, [&] { ++clears; });
    QObject::connect(actions.get(), &MainWindowActions::filenameCleanupRequested, [&] { ++cleanups; });

    QMenu menu;
    HeaderMenus::fillLibraryActionsMenu(menu, *actions);
    for (const char *title : {"About NOLVARIS", "People", "People Timeline & Photo Book\u2026", "Pets\u2026",
                              "Delete Selected\u2026", "Clean Up Filenames\u2026", "Clear Library\u2026"})
        headerMenuAction(menu, QString::fromUtf8(title))->trigger();
    // The '&' of "People Timeline & Photo Book…" is shown, not taken for a shortcut letter.
    const QAction *timeline = headerMenuAction(menu, QStringLiteral("People Timeline & Photo Book\u2026"));
    // An empty mnemonic means that Qt found no single '&' to underline a letter with, so the one
    // in the title is escaped.
    EXPECT_TRUE(QKeySequence::mnemonic(timeline->text()).isEmpty());
    EXPECT_EQ(windows, QStringList{"vesk-about"});
    EXPECT_TRUE(state.showingFaceClusterInspector);
    EXPECT_TRUE(state.showingPersonTimeline);
    EXPECT_TRUE(state.showingPetTimeline);
    EXPECT_TRUE(state.showingDeleteConfirmation);
    EXPECT_TRUE(state.showingFilenameCleanup);
    EXPECT_TRUE(state.showingClearLibraryConfirmation);
    EXPECT_EQ((QList<int>{people, timelines, pets, deletes, clears, cleanups}), (QList<int>{1, 1, 1, 1, 1, 1}));
    // Nothing is deleted before the confirmation.
    EXPECT_EQ(store->items().size(), 1);

    // "Clear Selection" empties the multi-selection and keeps the single selection.
    headerMenuAction(menu, QStringLiteral("Clear Selection"))->trigger();
    EXPECT_TRUE(store->selectedIDs().isEmpty());
    EXPECT_EQ(store->selectedID(), first.id);
}

TEST_F(HeaderMenusTest, SelectAllVisibleHandsTheStoreWhatTheGridShows)
{
    // No memory is ever put in this group, so filtering on it hides both of the loose ones added
    // below.
    const VeskGroup trips = *store->createGroup(QStringLiteral("Trips"));
    addItem(QStringLiteral("loose one"));
    addItem(QStringLiteral("loose two"));
    clock.advance(SearchStages::fastSearchDelayMs);
    // A filter that hides every result leaves the entry enabled; choosing it selects nothing.
    state.setGroupFilter(VeskGroupFilter::group(trips.id));
    QMenu menu;
    HeaderMenus::fillLibraryActionsMenu(menu, *actions);
    QAction *selectAll = headerMenuAction(menu, QStringLiteral("Select All Visible"));
    ASSERT_TRUE(selectAll->isEnabled());
    selectAll->trigger();
    EXPECT_TRUE(store->selectedIDs().isEmpty());

    state.setGroupFilter(VeskGroupFilter::ungrouped());
    // The same action from the same menu now selects both memories, so it reads the group filter
    // when it is triggered and not when the menu is filled.
    selectAll->trigger();
    EXPECT_EQ(store->selectedIDs().size(), 2);
}

TEST_F(HeaderMenusTest, ManageGroupsShapes)
{
    // With no groups there is neither a separator nor a "Manage Groups" entry.
    EXPECT_EQ(groupsShape(), (QStringList{"[x] All Memories", "No Group"}));

    const VeskGroup a = *store->createGroup(QStringLiteral("Taxes"));
    const VeskGroup b = *store->createGroup(QStringLiteral("Trips"));
    const VeskGroup c = *store->createGroup(QStringLiteral("Trips"));
    // Filters on one of two groups with the same name. Just one "Trips" may carry the check mark,
    // which works only if the filter is compared by id.
    state.setGroupFilter(VeskGroupFilter::group(c.id));
    EXPECT_EQ(groupsShape(),
              (QStringList{"All Memories", "No Group", "--", "Taxes", "Trips", "[x] Trips", "--", "Manage Groups",
                           "Manage Groups > Taxes", "Manage Groups > Taxes > Rename\u2026",
                           "Manage Groups > Taxes > Delete\u2026 !", "Manage Groups > Trips",
                           "Manage Groups > Trips > Rename\u2026", "Manage Groups > Trips > Delete\u2026 !",
                           "Manage Groups > Trips", "Manage Groups > Trips > Rename\u2026",
                           "Manage Groups > Trips > Delete\u2026 !"}));
    Q_UNUSED(a);
    Q_UNUSED(b);
}

TEST_F(HeaderMenusTest, ManageGroupsStartsRenameAndDeleteOfItsOwnGroup)
{
    store->createGroup(QStringLiteral("Trips"));
    const VeskGroup second = *store->createGroup(QStringLiteral("Trips"));
    QMenu menu;
    HeaderMenus::fillManageGroupsMenu(menu, *actions);
    QMenu *manage = headerMenuAction(menu, QStringLiteral("Manage Groups"))->menu();
    ASSERT_NE(manage, nullptr);
    // Picked by position because both groups are called "Trips" and a path could not say which one
    // is meant. Inside the group's menu, index 0 is "Rename…" and index 1 is "Delete…".
    QMenu *secondMenu = manage->actions().at(1)->menu();
    secondMenu->actions().at(0)->trigger();
    EXPECT_TRUE(state.showingRenameGroupPrompt);
    EXPECT_EQ(state.editingGroupID, second.id);
    EXPECT_EQ(state.editingGroupName, QStringLiteral("Trips"));

    secondMenu->actions().at(1)->trigger();
    EXPECT_TRUE(state.showingDeleteGroupConfirmation);
    EXPECT_EQ(state.pendingDeleteGroupID, second.id);
    // Choosing "Delete…" only records the group and asks; both groups are still there.
    EXPECT_EQ(store->groups().size(), 2);

    // A renamed group shows its new name in both places the next time the menu is built.
    store->renameGroup(second.id, QStringLiteral("Travel"));
    QMenu rebuilt;
    HeaderMenus::fillManageGroupsMenu(rebuilt, *actions);
    const QStringList shape = headerMenuShape(rebuilt);
    // Counts whole strings, so the longer "Manage Groups > Travel" does not add to the count for
    // "Travel".
    EXPECT_EQ(shape.count(QStringLiteral("Travel")), 1);
    EXPECT_EQ(shape.count(QStringLiteral("Manage Groups > Travel")), 1);

    // Emptying a menu removes its submenus with it.
    HeaderMenus::clearMenu(rebuilt);
    EXPECT_TRUE(rebuilt.actions().isEmpty());
}

// Tests that a menu only displays the stored mode until an entry is chosen. With nothing stored,
// Dark is checked; with an unknown value such as "sepia" neither entry is, so the fallback applies
// to a missing value and not to an odd one.
TEST_F(HeaderMenusTest, AppearanceMenuChecksTheExactModeAndWritesOnlyWhenChosen)
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString key = QString::fromLatin1(Appearance::modeKey);
    defaults.remove(key);
    const struct
    {
        std::optional<QString> stored;
        QStringList shape;
    } cases[] = {
        {std::nullopt, {"Light", "[x] Dark"}},
        {QStringLiteral("light"), {"[x] Light", "Dark"}},
        {QStringLiteral("dark"), {"Light", "[x] Dark"}},
        {QStringLiteral("sepia"), {"Light", "Dark"}},
    };
    for (const auto &c : cases) {
        if (c.stored)
            defaults.setString(key, *c.stored);
        else
            defaults.remove(key);
        QMenu menu;
        HeaderMenus::fillAppearanceMenu(menu, state);
        EXPECT_EQ(headerMenuShape(menu), c.shape) << c.stored.value_or(QStringLiteral("(absent)")).toStdString();
        // Filling the menu must leave the stored value as it was, and an absent one absent, even
        // though Dark is shown as checked for it.
        EXPECT_EQ(defaults.string(key), c.stored);
    }
    QMenu menu;
    HeaderMenus::fillAppearanceMenu(menu, state);
    headerMenuAction(menu, QStringLiteral("Light"))->trigger();
    EXPECT_EQ(defaults.string(key), QStringLiteral("light"));
    headerMenuAction(menu, QStringLiteral("Dark"))->trigger();
    EXPECT_EQ(defaults.string(key), QStringLiteral("dark"));
    // The defaults are shared within the process, so a mode left behind could change the outcome
    // of tests that run later.
    defaults.remove(key);
}

} // namespace
