/*
 * Checks the browser's texts and layout rules as plain values, without showing a window. The
 * heading tests fill an Inputs, pass it to BrowserHeading::make and compare the texts and flags
 * that come back; many then change an input and make a new heading, which shows what that input
 * decides. The remaining tests cover the text search over received field reports, the number and
 * width of card columns, and the choice of what the preview shows.
 */
#include "mainwindow/BrowserHeading.h"
#include "mainwindow/CardGridView.h"
#include "mainwindow/PreviewContainer.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

BrowserHeading::Inputs headingInputs(qsizetype listed, const QString &search = {})
{
    BrowserHeading::Inputs inputs;
    inputs.listedCount = listed;
    // Both counts start out equal; a test that needs them to differ sets one afterwards.
    inputs.libraryCount = listed;
    inputs.searchText = search;
    return inputs;
}

TEST(BrowserHeadingTest, RecentSliceAt120And121)
{
    // With exactly 120 memories the recent list already holds the whole library, so there is
    // nothing more to show and no toggle, subtitle or banner.
    const BrowserHeading at120 = BrowserHeading::make(headingInputs(120));
    EXPECT_EQ(at120.title, QStringLiteral("Recent Memories"));
    EXPECT_EQ(at120.subtitle, std::nullopt);
    EXPECT_EQ(at120.toggleTitle, std::nullopt);
    EXPECT_FALSE(at120.showsRecentBanner);

    // One memory more than the list shows brings all three; the banner's text names the 120 shown,
    // its button the 121 there are.
    const BrowserHeading at121 = BrowserHeading::make(headingInputs(121));
    EXPECT_EQ(at121.title, QStringLiteral("Recent Memories"));
    EXPECT_EQ(at121.subtitle, QStringLiteral("Search still reaches every memory."));
    EXPECT_EQ(at121.toggleTitle, QStringLiteral("Show All"));
    EXPECT_TRUE(at121.showsRecentBanner);
    EXPECT_EQ(at121.recentBannerText, QStringLiteral("Showing the 120 most recent memories"));
    EXPECT_EQ(at121.recentBannerButton, QStringLiteral("Show All 121"));

    BrowserHeading::Inputs all = headingInputs(121);
    all.showingAllVesks = true;
    const BrowserHeading showingAll = BrowserHeading::make(all);
    EXPECT_EQ(showingAll.title, QStringLiteral("All Memories"));
    EXPECT_EQ(showingAll.subtitle, QStringLiteral("Browsing the full library."));
    EXPECT_EQ(showingAll.toggleTitle, QStringLiteral("Show Recent"));
    EXPECT_FALSE(showingAll.showsRecentBanner);

    // The flag outlives the button once the library falls back to 120.
    all.listedCount = 120;
    // The title follows the flag alone, while the toggle and the subtitle also need more than 120
    // memories.
    const BrowserHeading fallen = BrowserHeading::make(all);
    EXPECT_EQ(fallen.title, QStringLiteral("All Memories"));
    EXPECT_EQ(fallen.toggleTitle, std::nullopt);
    EXPECT_EQ(fallen.subtitle, std::nullopt);
}

// Field reports put the browser on screen while the library could not be opened: its heading says so.
TEST(BrowserHeadingTest, AClosedLibrarySaysSoUnderTheTitle)
{
    BrowserHeading::Inputs inputs = headingInputs(0);
    inputs.fieldReportCount = 2;
    inputs.libraryOpen = false;
    const BrowserHeading closed = BrowserHeading::make(inputs);
    EXPECT_EQ(closed.subtitle, BrowserHeading::libraryClosedText());
    EXPECT_TRUE(closed.subtitle->startsWith(QStringLiteral("The library could not be opened.")));
    inputs.libraryOpen = true;
    EXPECT_EQ(BrowserHeading::make(inputs).subtitle, std::nullopt);
}

TEST(BrowserHeadingTest, SearchingAndBlankSearches)
{
    // Spaces and line breaks alone do not count as a search, so the heading is the one for 121
    // recent memories, banner included.
    const BrowserHeading blank = BrowserHeading::make(headingInputs(121, QStringLiteral("  \n ")));
    EXPECT_FALSE(blank.searching);
    EXPECT_TRUE(blank.showsRecentBanner);

    // 500 is well past 120, but a search is not cut to the recent list, so the banner stays away
    // and the full count is shown.
    const BrowserHeading searching = BrowserHeading::make(headingInputs(500, QStringLiteral("harbour")));
    EXPECT_TRUE(searching.searching);
    EXPECT_EQ(searching.resultCount, QStringLiteral("500"));
    EXPECT_FALSE(searching.showsRecentBanner);
}

TEST(BrowserHeadingTest, GroupFilterTitles)
{
    VeskGroup trips;
    trips.id = QUuid::createUuid();
    trips.name = QStringLiteral("Trips");
    BrowserHeading::Inputs inputs = headingInputs(3);
    inputs.groups = {trips};
    inputs.groupFilter = VeskGroupFilter::group(trips.id);
    BrowserHeading heading = BrowserHeading::make(inputs);
    EXPECT_EQ(heading.title, QStringLiteral("Trips"));
    EXPECT_EQ(heading.subtitle, QStringLiteral("Search still reaches every memory."));
    EXPECT_EQ(heading.toggleTitle, std::nullopt);

    // An id that is not among the given groups falls back to the general title.
    inputs.groupFilter = VeskGroupFilter::group(QUuid::createUuid());
    EXPECT_EQ(BrowserHeading::make(inputs).title, QStringLiteral("Group"));
    inputs.groupFilter = VeskGroupFilter::ungrouped();
    // Without a filter 121 memories would raise the banner, so its absence here comes from the
    // group filter.
    inputs.listedCount = 121;
    heading = BrowserHeading::make(inputs);
    EXPECT_EQ(heading.title, QStringLiteral("No Group"));
    EXPECT_FALSE(heading.showsRecentBanner);
}

TEST(BrowserHeadingTest, ImportingAndLibraryCount)
{
    // The visible count is grouped by the default locale, so the locale is fixed to get "1,234" on
    // every machine; the accessible name keeps plain digits.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    BrowserHeading::Inputs inputs = headingInputs(1234);
    EXPECT_EQ(BrowserHeading::make(inputs).importingText, std::nullopt);
    inputs.importCountInProgress = 1;
    const BrowserHeading heading = BrowserHeading::make(inputs);
    EXPECT_EQ(heading.importingText, QStringLiteral("Importing 1"));
    EXPECT_EQ(heading.libraryCountText, QStringLiteral("1,234"));
    EXPECT_EQ(heading.libraryCountAccessibleName, QStringLiteral("1234 memories in library"));
    inputs.libraryCount = 1;
    EXPECT_EQ(BrowserHeading::make(inputs).libraryCountAccessibleName, QStringLiteral("1 memories in library"));
    // The default locale belongs to the whole process, so it is set to C for the tests that run
    // afterwards.
    QLocale::setDefault(QLocale::c());
}

TEST(BrowserHeadingTest, NoResultsHidesWhileReportsAreListed)
{
    BrowserHeading::Inputs inputs = headingInputs(0, QStringLiteral("nothing"));
    EXPECT_TRUE(BrowserHeading::make(inputs).showsNoResults);
    // Two listed reports count as something found, even with no memory in the list.
    inputs.fieldReportCount = 2;
    EXPECT_FALSE(BrowserHeading::make(inputs).showsNoResults);
    // Under a group filter the reports no longer count, so the same numbers now give the "no
    // results" state until a memory is listed.
    inputs.groupFilter = VeskGroupFilter::ungrouped();
    EXPECT_TRUE(BrowserHeading::make(inputs).showsNoResults);
    inputs.listedCount = 1;
    EXPECT_FALSE(BrowserHeading::make(inputs).showsNoResults);
}

TEST(BrowserHeadingTest, ListedFieldReportsMatchAnyTextField)
{
    NolvarisReceivedFieldReport roof;
    roof.id = QUuid::createUuid();
    roof.title = QStringLiteral("Roof inspection");
    roof.clientProject = QStringLiteral("Meyer");
    NolvarisReceivedFieldReport bridge;
    bridge.id = QUuid::createUuid();
    bridge.title = QStringLiteral("Bridge");
    bridge.location = QStringLiteral("Harbour Road");
    bridge.notes = QStringLiteral("cracks near the pier");
    const QVector<NolvarisReceivedFieldReport> reports{roof, bridge};
    // A blank search text filters nothing.
    EXPECT_EQ(MainViewState::listedFieldReports(reports, QStringLiteral("   ")).size(), 2);
    // The search text is trimmed and compared without regard to case, so " meyer " finds the
    // client project "Meyer". value(0) gives a default report for an empty list, so a miss fails
    // the comparison and does not read out of range.
    EXPECT_EQ(MainViewState::listedFieldReports(reports, QStringLiteral(" meyer ")).value(0).id, roof.id);
    EXPECT_EQ(MainViewState::listedFieldReports(reports, QStringLiteral("HARBOUR")).value(0).id, bridge.id);
    EXPECT_EQ(MainViewState::listedFieldReports(reports, QStringLiteral("PIER")).size(), 1);
    EXPECT_TRUE(MainViewState::listedFieldReports(reports, QStringLiteral("tunnel")).isEmpty());
}

TEST(BrowserHeadingTest, GridColumnsBetween170And220)
{
    struct Case
    {
        double width;
        int count;
        double columnWidth;
    };
    // Columns are at least 170 wide, at most 220, with gaps of 14. Two need 170 + 14 + 170 = 354,
    // so 353 still gives one, held at 220. At 600 three columns share what two gaps leave, 572 /
    // 3, since four would need 722. At 1200 six share 1130, as seven would need 1274. Below the
    // minimum a single column takes the full width of 100.
    for (const Case &c : {Case{170, 1, 170}, Case{353, 1, 220}, Case{354, 2, 170}, Case{600, 3, (600 - 28) / 3.0},
                          Case{1200, 6, (1200 - 70) / 6.0}, Case{100, 1, 100}}) {
        SCOPED_TRACE(c.width);
        const CardGridColumns columns = CardGridColumns::forWidth(c.width);
        EXPECT_EQ(columns.count, c.count);
        EXPECT_DOUBLE_EQ(columns.width, c.columnWidth);
    }
}

TEST(BrowserHeadingTest, PreviewContentChoosesReportThenMemoryThenPlaceholder)
{
    NolvarisReceivedFieldReport report;
    report.id = QUuid::createUuid();
    VeskItem item;
    item.id = QUuid::createUuid();
    const QVector<NolvarisReceivedFieldReport> reports{report};
    const QVector<VeskItem> items{item};
    using Kind = PreviewContent::Kind;
    // A report that is found wins over a memory chosen at the same time. An unknown report id
    // falls through to the memory, and an unknown or absent memory id ends at the placeholder.
    EXPECT_EQ(PreviewContent::choose(report.id, reports, item.id, items).kind, Kind::fieldReport);
    EXPECT_EQ(PreviewContent::choose(QUuid::createUuid(), reports, item.id, items).kind, Kind::memory);
    EXPECT_EQ(PreviewContent::choose(std::nullopt, reports, QUuid::createUuid(), items).kind, Kind::placeholder);
    EXPECT_EQ(PreviewContent::choose(std::nullopt, reports, std::nullopt, items).kind, Kind::placeholder);
    // The scheme name is compared with regard to case: "dark" gives the dark panel, while "Dark"
    // gets the light colour.
    EXPECT_EQ(PreviewContainer::panelColour(QStringLiteral("dark")), QColor(38, 45, 53));
    EXPECT_EQ(PreviewContainer::panelColour(QStringLiteral("Dark")), QColor::fromRgbF(0.91f, 0.93f, 0.95f));
}

} // namespace
