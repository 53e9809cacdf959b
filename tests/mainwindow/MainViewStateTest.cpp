/*
 * Checks the main view's state: which memories are shown, how wide the preview pane may be, when
 * the workspace turns compact and what the drop area says. Static functions are run through tables
 * of inputs, and then a MainViewState is driven through its setters to show that it feeds its own
 * library, filter and widths into the same rules. The settings live in the shared UserDefaults, so
 * tests that expect defaults need it to hold no stored values when they start.
 */
#include "mainview/MainViewState.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Builds memories newest first: each one is a second older than the one before. Without groupOf,
// or where it returns nullopt, an item stays outside any group.
QVector<VeskItem> makeItems(int count, const std::function<std::optional<QUuid>(int)> &groupOf = {})
{
    QVector<VeskItem> items;
    const QDateTime start(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = QStringLiteral("Memory %1").arg(i);
        item.createdAt = start.addSecs(-i);
        if (groupOf)
            item.groupID = groupOf(i);
        items.append(item);
    }
    return items;
}

// Keeps list order, so comparing two results checks both membership and order.
QVector<QUuid> ids(const QVector<VeskItem> &items)
{
    QVector<QUuid> result;
    for (const VeskItem &item : items)
        result.append(item.id);
    return result;
}

TEST(VeskGroupFilter, EqualityAndAdmission)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    EXPECT_EQ(VeskGroupFilter::all(), VeskGroupFilter::all());
    EXPECT_EQ(VeskGroupFilter::group(a), VeskGroupFilter::group(a));
    EXPECT_NE(VeskGroupFilter::group(a), VeskGroupFilter::group(b));
    EXPECT_NE(VeskGroupFilter::all(), VeskGroupFilter::ungrouped());
    // A null group id is still a group filter and must not collapse into the ungrouped one.
    EXPECT_NE(VeskGroupFilter::ungrouped(), VeskGroupFilter::group(QUuid()));

    VeskItem grouped;
    grouped.groupID = a;
    VeskItem loose;
    EXPECT_TRUE(VeskGroupFilter::all().admits(grouped));
    EXPECT_TRUE(VeskGroupFilter::all().admits(loose));
    EXPECT_TRUE(VeskGroupFilter::group(a).admits(grouped));
    EXPECT_FALSE(VeskGroupFilter::group(b).admits(grouped));
    EXPECT_FALSE(VeskGroupFilter::group(a).admits(loose));
    EXPECT_TRUE(VeskGroupFilter::ungrouped().admits(loose));
    EXPECT_FALSE(VeskGroupFilter::ungrouped().admits(grouped));
}

TEST(VisibleItems, FilterAndLimitApplyOnlyWithoutASearch)
{
    const QUuid groupA = QUuid::createUuid();
    // Every third memory is in group A; 300 memories in all.
    const QVector<VeskItem> items = makeItems(300, [&](int i) -> std::optional<QUuid> {
        if (i % 3 == 0)
            return groupA;
        return std::nullopt;
    });
    // Indexes 0, 3, ..., 297 give 100 members and leave 200 loose memories. The loose list is
    // longer than 120, so it shows that the limit does not apply to a filtered list.
    QVector<VeskItem> groupMembers;
    QVector<VeskItem> ungrouped;
    for (const VeskItem &item : items)
        (item.groupID ? groupMembers : ungrouped).append(item);

    struct Case
    {
        const char *name;
        QString search;
        VeskGroupFilter filter;
        bool showingAll;
        QVector<VeskItem> expected;
    };
    // The last row passes a group filter and leaves the limit on, yet expects all 300 items: with
    // a search, the incoming list is returned as it stands, in its ranked order.
    const Case cases[] = {
        {"all, limited to the first 120", QString(), VeskGroupFilter::all(), false, items.mid(0, 120)},
        {"all, limit lifted", QString(), VeskGroupFilter::all(), true, items},
        {"blank search counts as none", QStringLiteral("  \n\t "), VeskGroupFilter::all(), false, items.mid(0, 120)},
        {"group: every member, however many", QString(), VeskGroupFilter::group(groupA), false, groupMembers},
        {"ungrouped: every loose memory", QString(), VeskGroupFilter::ungrouped(), false, ungrouped},
        {"a group nobody is in", QString(), VeskGroupFilter::group(QUuid::createUuid()), false, {}},
        {"search: the ranked list as published", QStringLiteral("memory"), VeskGroupFilter::group(groupA), false, items},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(MainViewState::visibleItems(c.search, items, c.filter, c.showingAll)), ids(c.expected));
    }
}

TEST(VisibleItems, TheStateUsesItsLibraryAndFilter)
{
    UserDefaults &defaults = UserDefaults::standard();
    MainViewState state(defaults);
    const QVector<VeskItem> items = makeItems(130);
    MainViewLibrary library;
    library.itemCount = int(items.size());
    library.filteredItems = items;
    state.setLibrary(library);
    EXPECT_EQ(state.visibleItems().size(), 120);
    state.setShowingAllVesks(true);
    EXPECT_EQ(state.visibleItems().size(), 130);
    // None of these items has a group, so the ungrouped filter admits all 130.
    state.setGroupFilter(VeskGroupFilter::ungrouped());
    EXPECT_EQ(state.visibleItems().size(), 130);
}

TEST(PreviewPaneWidth, IsBoundedByTheBrowserArea)
{
    struct Case
    {
        double stored;
        double drag;
        double browser;
        double expected;
    };
    // The width is stored minus drag, capped at half the browser width and then raised to at least
    // 300. So 900 in 1340 gives 670, and 900 in 2000 stays 900. In 500 the half is 250, and the
    // floor of 300 wins over the cap.
    const Case cases[] = {
        {350, 0, 1340, 350}, {900, 0, 1340, 670}, {900, 0, 1600, 800}, {900, 0, 2000, 900},
        {350, 0, 500, 300},  {900, 0, 500, 300},  {900, 0, 600, 300},  {350, 100, 1340, 300},
        {350, -200, 1340, 550}, {100, 0, 1340, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << c.drag << " " << c.browser);
        EXPECT_DOUBLE_EQ(MainViewState::effectivePreviewPaneWidth(c.stored, c.drag, c.browser), c.expected);
    }
}

TEST(PreviewPaneWidth, DefaultsAndTheEndOfADrag)
{
    UserDefaults &defaults = UserDefaults::standard();
    MainViewState state(defaults);
    EXPECT_DOUBLE_EQ(state.previewPaneWidth(), 350);
    EXPECT_DOUBLE_EQ(state.browserAvailableWidth(), 1340);
    EXPECT_DOUBLE_EQ(state.effectivePreviewPaneWidth(), 350);
    EXPECT_TRUE(state.welcomeSoundEnabled());
    EXPECT_EQ(state.appearanceMode(), QStringLiteral("dark"));
    // Reading the settings writes none of them.
    EXPECT_FALSE(defaults.contains(MainViewState::previewPaneWidthKey));
    EXPECT_FALSE(defaults.contains(MainViewState::welcomeSoundKey));
    EXPECT_FALSE(defaults.contains(QStringLiteral("nolvarisAppearanceMode")));

    // A drag to the right narrows the pane down to 300, and 300 is stored when it ends there.
    state.setPreviewPaneDrag(100);
    EXPECT_DOUBLE_EQ(state.effectivePreviewPaneWidth(), 300);
    state.endPreviewPaneDrag(100);
    EXPECT_DOUBLE_EQ(state.previewPaneDrag(), 0);
    EXPECT_EQ(defaults.number(MainViewState::previewPaneWidthKey), 300.0);

    // A wide drag to the left is stored already bounded for the measured area.
    state.setBrowserAvailableWidth(1600);
    // The start is now the stored 300: 300 + 900 is 1200, which half of 1600 cuts to 800.
    state.endPreviewPaneDrag(-900);
    EXPECT_EQ(defaults.number(MainViewState::previewPaneWidthKey), 800.0);
    EXPECT_DOUBLE_EQ(state.effectivePreviewPaneWidth(), 800);

    // Written straight to the settings, so the state has to read the value when asked and not keep
    // a copy from its construction.
    defaults.setBool(MainViewState::welcomeSoundKey, false);
    EXPECT_FALSE(state.welcomeSoundEnabled());
}

TEST(Workspace, CompactBelow1050Points)
{
    EXPECT_TRUE(MainViewState::isCompactWidth(340));
    EXPECT_TRUE(MainViewState::isCompactWidth(1049.5));
    EXPECT_FALSE(MainViewState::isCompactWidth(1050));
    EXPECT_FALSE(MainViewState::isCompactWidth(1400));

    MainViewState state(UserDefaults::standard());
    EXPECT_FALSE(state.isCompactWorkspace());
    int changes = 0;
    QObject::connect(&state, &MainViewState::workspaceChanged, [&] { ++changes; });
    state.setMeasuredContentWidth(1049.5);
    EXPECT_TRUE(state.isCompactWorkspace());
    // From 1049.5 to 800 the workspace stays compact, so no signal is sent: it marks a crossing of
    // 1050, not each new width.
    state.setMeasuredContentWidth(800);
    EXPECT_EQ(changes, 1);
    state.setMeasuredContentWidth(1050);
    EXPECT_FALSE(state.isCompactWorkspace());
    EXPECT_EQ(changes, 2);
}

TEST(Workspace, DropAreaStatesInTheirOrder)
{
    const QUuid success = QUuid::createUuid();
    // Being targeted wins over a success id, which counts only while the area is not targeted.
    EXPECT_EQ(MainViewState::compactDropState(false, std::nullopt), CompactDropState::idle);
    EXPECT_EQ(MainViewState::compactDropState(false, success), CompactDropState::remembered);
    EXPECT_EQ(MainViewState::compactDropState(true, std::nullopt), CompactDropState::targeted);
    EXPECT_EQ(MainViewState::compactDropState(true, success), CompactDropState::targeted);
}

TEST(Workspace, BrowserShowsWithAnyMemoryOrFieldReport)
{
    MainViewState state(UserDefaults::standard());
    EXPECT_FALSE(state.hasLibraryContent());
    MainViewLibrary reportsOnly;
    // The item count is left at its default, so the field report alone has to count as content.
    reportsOnly.fieldReportCount = 1;
    state.setLibrary(reportsOnly);
    EXPECT_TRUE(state.hasLibraryContent());
    MainViewLibrary oneMemory;
    oneMemory.itemCount = 1;
    state.setLibrary(oneMemory);
    EXPECT_TRUE(state.hasLibraryContent());
    EXPECT_EQ(state.memoryCount(), 1);
}

} // namespace
