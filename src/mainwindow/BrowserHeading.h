#pragma once
#include "mainview/MainViewState.h"

#include <QString>
#include <optional>

// What the browser's header row, the recent banner and the no-results state say for the library,
// the search and the window's filter as they are. Free of widgets.
struct BrowserHeading
{
    struct Inputs
    {
        QString searchText;
        qsizetype listedCount = 0; // filteredItems
        qsizetype libraryCount = 0; // items
        QVector<VeskGroup> groups;
        VeskGroupFilter groupFilter = VeskGroupFilter::all();
        bool showingAllVesks = false;
        int importCountInProgress = 0;
        qsizetype fieldReportCount = 0;
        bool libraryOpen = true;
        LibraryTrouble trouble; // why it is not open
    };

    bool searching = false;
    // Library heading; while the library is closed the subtitle says so.
    QString title;
    std::optional<QString> subtitle;
    // "Show All" or "Show Recent"; none when the button is not offered.
    std::optional<QString> toggleTitle;
    // Surfaced heading: the number of results.
    QString resultCount;
    // "Importing 3"; none while nothing imports.
    std::optional<QString> importingText;
    // The library count as shown (with the locale's grouping) and as spoken.
    QString libraryCountText;
    QString libraryCountAccessibleName;
    // The recent banner below the grid.
    bool showsRecentBanner = false;
    QString recentBannerText;
    QString recentBannerButton;
    bool showsNoResults = false;

    static BrowserHeading make(const Inputs &inputs);
    // What the window says while the library database cannot be opened.
    static QString libraryClosedText(const LibraryTrouble &trouble = {});
    // "All Memories", "No Group", the group's name, or "Group" for a group that is gone.
    static QString groupFilterTitle(const VeskGroupFilter &filter, const QVector<VeskGroup> &groups);
};
