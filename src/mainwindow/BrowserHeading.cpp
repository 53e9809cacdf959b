/*
 * Turns a snapshot of library, search and filter into the finished texts and flags of the
 * browser's header, banner and empty state. make() keeps no state and reads nothing but its inputs
 * and the locale, so the caller has to call it again after a change. Within it later assignments
 * override earlier ones, so the order of the subtitle steps matters.
 */
#include "mainwindow/BrowserHeading.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

// Looks the text up while running, under the context "BrowserHeading"; without a translation the
// English source text comes back.
QString headingText(const char *text)
{
    return QCoreApplication::translate("BrowserHeading", text);
}

} // namespace

QString BrowserHeading::groupFilterTitle(const VeskGroupFilter &filter, const QVector<VeskGroup> &groups)
{
    switch (filter.kind()) {
    case VeskGroupFilter::Case::all:
        return headingText("All Memories");
    case VeskGroupFilter::Case::ungrouped:
        return headingText("No Group");
    case VeskGroupFilter::Case::group:
        // The filter holds only an ID, so a group that has been removed finds no match here and
        // falls through to the general word.
        for (const VeskGroup &group : groups)
            if (group.id == filter.groupID())
                return group.name;
        return headingText("Group");
    }
    return {};
}

QString BrowserHeading::libraryClosedText(const LibraryTrouble &trouble)
{
    return trouble.headingLine();
}

BrowserHeading BrowserHeading::make(const Inputs &inputs)
{
    BrowserHeading heading;
    // Spaces alone do not count as a search.
    heading.searching = !inputs.searchText.trimmed().isEmpty();
    const bool unfiltered = inputs.groupFilter == VeskGroupFilter::all();
    // Strictly more than the limit: a list exactly as long as the limit is already shown whole and
    // needs neither toggle nor banner.
    const bool overLimit = inputs.listedCount > MainViewState::recentVeskLimit;

    if (unfiltered)
        heading.title = inputs.showingAllVesks ? headingText("All Memories") : headingText("Recent Memories");
    else
        heading.title = groupFilterTitle(inputs.groupFilter, inputs.groups);
    if (!unfiltered)
        heading.subtitle = headingText("Search still reaches every memory.");
    else if (overLimit)
        heading.subtitle = inputs.showingAllVesks ? headingText("Browsing the full library.")
                                                  : headingText("Search still reaches every memory.");
    // Comes after the other subtitles because a closed library outranks them.
    if (!inputs.libraryOpen)
        heading.subtitle = libraryClosedText(inputs.trouble);
    if (unfiltered && overLimit)
        heading.toggleTitle = inputs.showingAllVesks ? headingText("Show Recent") : headingText("Show All");

    heading.resultCount = QString::number(qlonglong(inputs.listedCount));
    if (inputs.importCountInProgress > 0)
        heading.importingText = headingText("Importing ") + QString::number(qlonglong(inputs.importCountInProgress));
    // Shown with the locale's separators, such as 12,345 in English, while the accessible name
    // below keeps plain digits.
    heading.libraryCountText = QLocale().toString(qlonglong(inputs.libraryCount));
    heading.libraryCountAccessibleName =
        QString::number(qlonglong(inputs.libraryCount)) + headingText(" memories in library");

    heading.showsRecentBanner = !heading.searching && unfiltered && !inputs.showingAllVesks && overLimit;
    heading.recentBannerText = headingText("Showing the ") + QString::number(qlonglong(MainViewState::recentVeskLimit))
        + headingText(" most recent memories");
    heading.recentBannerButton = headingText("Show All") + QLatin1Char(' ') + QString::number(qlonglong(inputs.listedCount));
    // Field reports count as content only without a group filter: with nothing listed and two
    // reports, the unfiltered view is not empty but a filtered one is.
    heading.showsNoResults = inputs.listedCount == 0 && (inputs.fieldReportCount == 0 || !unfiltered);
    return heading;
}
