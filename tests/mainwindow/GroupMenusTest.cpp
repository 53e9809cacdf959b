/*
 * Tests the group menus on two levels. `filterMenu` and `assignmentMenu` return plain lists of
 * entries, which are compared as text without a window or a store. `fillFilterMenu` and
 * `fillAssignmentMenu` put such choices into a `QMenu`, whose actions are then triggered to see
 * what changes in the store and the state. Groups may share a name, so the entries are told apart
 * by id.
 */
#include "MainWindowTestSupport.h"
#include "ui/MenuText.h"
#include "mainwindow/GroupMenus.h"

#include <QKeySequence>
#include <QMenu>

namespace {

// "title" for an entry, "[x] title" for a checked one, "--" for a divider.
QStringList menuShape(const QVector<GroupMenuEntry> &entries)
{
    // The kind decides first, so a divider gives "--" whatever its title or check mark holds.
    QStringList shape;
    for (const GroupMenuEntry &entry : entries) {
        if (entry.kind == GroupMenuEntry::Kind::divider)
            shape << QStringLiteral("--");
        else
            shape << (entry.checked ? QStringLiteral("[x] ") : QString()) + entry.title;
    }
    return shape;
}

// Each call makes a new id, so two groups of the same name are still different groups.
VeskGroup namedGroup(const QString &name)
{
    return VeskGroup{QUuid::createUuid(), name, QDateTime::currentDateTimeUtc()};
}

TEST(GroupMenus, WithoutGroupsNoDividerInTheFilterMenuAndOneInTheAssignmentMenu)
{
    // The item has no group, which is why "No Group" carries the check mark in its assignment
    // menu.
    VeskItem item;
    item.id = QUuid::createUuid();
    EXPECT_EQ(menuShape(GroupMenus::filterMenu({}, VeskGroupFilter::all())),
              (QStringList{"[x] All Memories", "No Group"}));
    EXPECT_EQ(menuShape(GroupMenus::assignmentMenu({}, item)),
              (QStringList{"[x] No Group", "--", "New Group\u2026"}));
}

TEST(GroupMenus, CheckmarksFollowTheFilterAndTheMemorysGroup)
{
    const VeskGroup first = namedGroup(QStringLiteral("Trips"));
    const VeskGroup second = namedGroup(QStringLiteral("Trips"));
    const QVector<VeskGroup> groups{first, second};

    EXPECT_EQ(menuShape(GroupMenus::filterMenu(groups, VeskGroupFilter::ungrouped())),
              (QStringList{"All Memories", "[x] No Group", "--", "Trips", "Trips"}));
    EXPECT_EQ(menuShape(GroupMenus::filterMenu(groups, VeskGroupFilter::group(second.id))),
              (QStringList{"All Memories", "No Group", "--", "Trips", "[x] Trips"}));
    // A filter naming a group that is gone checks nothing.
    EXPECT_EQ(menuShape(GroupMenus::filterMenu(groups, VeskGroupFilter::group(QUuid::createUuid()))),
              (QStringList{"All Memories", "No Group", "--", "Trips", "Trips"}));

    // Groups of the same name are told apart by their ids.
    const QVector<GroupMenuEntry> filters = GroupMenus::filterMenu(groups, VeskGroupFilter::all());
    // The positions count the divider: 0 is "All Memories", 1 "No Group", 2 the divider, and the
    // groups follow in the order given, here at 3 and 4.
    EXPECT_EQ(filters.at(3).filter, VeskGroupFilter::group(first.id));
    EXPECT_EQ(filters.at(4).filter, VeskGroupFilter::group(second.id));

    VeskItem item;
    item.id = QUuid::createUuid();
    item.groupID = first.id;
    const QVector<GroupMenuEntry> moves = GroupMenus::assignmentMenu(groups, item);
    EXPECT_EQ(menuShape(moves), (QStringList{"No Group", "--", "[x] Trips", "Trips", "--", "New Group\u2026"}));
    // This menu has one entry fewer ahead of its divider, so the groups begin at 2. "No Group" has
    // no target, which stands for taking the memory out of its group.
    EXPECT_EQ(moves.at(2).target, first.id);
    EXPECT_EQ(moves.at(3).target, second.id);
    EXPECT_FALSE(moves.at(0).target.has_value());
}

// Adds nothing to the base fixture; the name keeps these tests, which need a store and actions,
// apart from the plain ones above.
class GroupMenuGlueTest : public MainWindowTest
{
};

// Compares titles as the user sees them, so a caller writes a plain '&'. `occurrence` counts down
// on matching titles alone, because `&&` skips the second half for the others: with 1 and two
// entries "Trips", the first match lowers it to 0 and the second is returned. Without a match the
// result is nullptr.
QAction *actionTitled(QMenu &menu, const QString &title, int occurrence = 0)
{
    for (QAction *action : menu.actions())
        if (shownMenuText(action->text()) == title && occurrence-- == 0)
            return action;
    return nullptr;
}

TEST_F(GroupMenuGlueTest, FilterItemsSetTheFilterAndNothingElse)
{
    const VeskGroup trips = *store->createGroup(QStringLiteral("Trips"));
    const VeskItem item = addItem(QStringLiteral("Beach"));
    const std::optional<QUuid> selected = store->selectedID();
    QMenu menu;
    GroupMenus::fillFilterMenu(menu, *actions);
    // Four actions: "All Memories", "No Group", the divider and "Trips". The current filter is
    // marked by an icon, so "All Memories" has one and "Trips" has none.
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_TRUE(menu.actions().at(2)->isSeparator());
    EXPECT_FALSE(actionTitled(menu, "All Memories")->icon().isNull());
    EXPECT_TRUE(actionTitled(menu, "Trips")->icon().isNull());

    actionTitled(menu, "Trips")->trigger();
    EXPECT_EQ(state.groupFilter(), VeskGroupFilter::group(trips.id));
    actionTitled(menu, "All Memories")->trigger();
    EXPECT_EQ(state.groupFilter(), VeskGroupFilter::all());
    EXPECT_EQ(store->selectedID(), selected);
    EXPECT_EQ(item.groupID, std::nullopt);
}

TEST_F(GroupMenuGlueTest, AssignmentEntriesMoveTheCardsMemoryAlone)
{
    const VeskGroup taxes = *store->createGroup(QStringLiteral("Taxes & Fees"));
    const VeskItem receipt = addItem(QStringLiteral("Receipt"));
    const VeskItem other = addItem(QStringLiteral("Other"));
    // Another memory is selected on purpose: a menu that acted on the selection and not on the
    // card's memory would move `other`.
    store->select(other.id);

    QMenu menu;
    GroupMenus::fillAssignmentMenu(menu, *actions, receipt);
    // A name's '&' is shown as it stands, not taken for a shortcut letter.
    EXPECT_TRUE(QKeySequence::mnemonic(actionTitled(menu, "Taxes & Fees")->text()).isEmpty());
    actionTitled(menu, "Taxes & Fees")->trigger();
    // Goes through all the memories, so it catches a move of `other` as well as a missing move of
    // `receipt`.
    for (const VeskItem &item : store->items())
        EXPECT_EQ(item.groupID, item.id == receipt.id ? std::optional<QUuid>(taxes.id) : std::nullopt);
    EXPECT_EQ(store->intakeNotice()->detail, QStringLiteral("Receipt \u2192 Taxes & Fees"));

    QMenu again;
    GroupMenus::fillAssignmentMenu(again, *actions, receipt);
    // No group is created yet. The entry opens the prompt and remembers the card's memory,
    // although `other` is still the selected one.
    actionTitled(again, "New Group\u2026")->trigger();
    EXPECT_TRUE(state.showingNewGroupPrompt);
    EXPECT_EQ(state.pendingGroupItemID, receipt.id);
}

} // namespace
