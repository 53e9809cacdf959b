/*
 * Checks how the view follows its window size and its state. Width chooses between the full
 * workspace and the compact one; the library put into MainViewState decides count, browser, empty
 * view and backdrop; the drop flags decide what the drop areas show. A test changes one of these,
 * lets events settle where layout, repainting or a fade needs it, and reads the result back from
 * the widgets. Requests to open a window end up in a list kept by the fixture.
 */
#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "mainwindow/ContentView.h"
#include "mainwindow/WorkspaceViews.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

class WorkspaceViewTest : public ::testing::Test
{
protected:
    // The order of these members matters: the view is built last, because it uses the state and
    // its callback writes to the list, and it is destroyed first.
    MainViewState state{UserDefaults::standard()};
    QStringList opened;
    std::unique_ptr<ContentView> view{
        new ContentView(state, [this](const QString &identifier, const std::optional<QString> &) {
            opened.append(identifier);
        })};
};

// Tests both sides of the limit: 1049 is compact and 1050 is not. View and state are asked
// separately, since each gives its own answer and the two have to agree.
TEST_F(WorkspaceViewTest, SwitchesBetweenBrowserAndDropZoneAt1050)
{
    view->resize(1400, 820);
    view->show();
    settleEvents();
    EXPECT_FALSE(view->isShowingCompactWorkspace());
    EXPECT_FALSE(state.isCompactWorkspace());

    view->resize(1049, 820);
    settleEvents();
    EXPECT_TRUE(view->isShowingCompactWorkspace());
    EXPECT_TRUE(state.isCompactWorkspace());

    view->resize(1050, 820);
    settleEvents();
    EXPECT_FALSE(view->isShowingCompactWorkspace());
    EXPECT_FALSE(state.isCompactWorkspace());
}

TEST_F(WorkspaceViewTest, CompactDropZoneShowsTheCountAndItsThreeStates)
{
    // 600 is below the limit of 1050, so the compact workspace is the one in use.
    view->resize(600, 500);
    view->show();
    settleEvents();
    CompactWorkspace *compact = view->compactWorkspace();

    MainViewLibrary library;
    // Seven items in the library, but two in the filtered list under a search: the count has to
    // show the whole library, not the matches.
    library.itemCount = 7;
    for (int i = 0; i < 2; ++i) {
        VeskItem item;
        item.id = QUuid::createUuid();
        library.filteredItems.append(item);
    }
    library.searchText = QStringLiteral("two");
    state.setLibrary(library);
    EXPECT_EQ(compact->countText(), QStringLiteral("7"));

    struct Case
    {
        bool targeted;
        std::optional<QUuid> success;
        const char *title;
        const char *subtitle;
        bool dashed;
    };
    // The last row sets both inputs: a drag over the window wins over the message for an item just
    // added.
    const Case cases[] = {
        {false, std::nullopt, "Drop Zone", "Files · photos · links · text", false},
        {true, std::nullopt, "Release to remember", "Files · photos · links · text", true},
        {false, QUuid::createUuid(), "Remembered.", "Added to your memories", false},
        {true, QUuid::createUuid(), "Release to remember", "Files · photos · links · text", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        state.setTargeted(c.targeted);
        state.setCompactSuccessID(c.success);
        // lookFor turns a state into texts and symbol without a widget. Going through the state
        // the area displays also checks that the change reached it.
        const CompactDropArea::Look look = CompactDropArea::lookFor(compact->dropArea()->displayedState());
        // Read as UTF-8 because the subtitles contain middle dots.
        EXPECT_EQ(look.title, QString::fromUtf8(c.title));
        EXPECT_EQ(look.subtitle, QString::fromUtf8(c.subtitle));
        EXPECT_EQ(look.dashedAccentOutline, c.dashed);
    }
    const auto remembered = CompactDropArea::lookFor(CompactDropState::remembered);
    EXPECT_EQ(remembered.symbol, QStringLiteral("checkmark.circle.fill"));
    EXPECT_DOUBLE_EQ(remembered.symbolScale, 1.09);
    EXPECT_TRUE(remembered.glow);
    EXPECT_EQ(CompactDropArea::lookFor(CompactDropState::idle).symbol, QStringLiteral("square.and.arrow.down.on.square"));
    EXPECT_EQ(CompactDropArea::lookFor(CompactDropState::targeted).symbol, QStringLiteral("tray.and.arrow.down.fill"));
}

// The wordmark is drawn once per look: a new count leaves it as it is, the other scheme draws it again.
TEST_F(WorkspaceViewTest, CompactWordmarkIsDrawnAgainOnlyForANewLook)
{
    view->resize(600, 500);
    view->show();
    settleEvents();
    CompactWorkspace *compact = view->compactWorkspace();
    QLabel *mark = nullptr;
    // Searches by accessible name, the one the label gives to assistive tools.
    for (QLabel *label : compact->findChildren<QLabel *>())
        if (label->accessibleName() == QStringLiteral("NOLVARIS Zenthar"))
            mark = label;
    ASSERT_NE(mark, nullptr);
    // The key stands for the pixmap's content as it was set, so a redrawn wordmark gets a new key
    // even if its pixels were the same.
    const qint64 drawn = mark->pixmap().cacheKey();
    ASSERT_FALSE(mark->pixmap().isNull());

    MainViewLibrary library;
    library.itemCount = 3;
    state.setLibrary(library);
    // Makes sure the new library has reached the workspace, as an unchanged key would otherwise
    // prove nothing.
    ASSERT_EQ(compact->countText(), QStringLiteral("3"));
    EXPECT_EQ(mark->pixmap().cacheKey(), drawn);

    // Switches to whichever scheme is not in use, so the test works from a light or a dark start.
    compact->setPalette(NolvarisTheme::forScheme(!NolvarisTheme::of(compact).dark).palette());
    settleEvents();
    EXPECT_NE(mark->pixmap().cacheKey(), drawn);

    // Fitted into 174 by 48: its ink is as wide as the artwork's at that size.
    const auto inkWidth = [](const QImage &image) {
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left + 1;
    };
    // Made for the label's own pixel ratio, so both widths are counted in the same pixels.
    const QImage artwork = Artwork::image(QStringLiteral("NolvarisWordmarkDark"), QSizeF(174, 48),
                                          NolvarisTheme::of(compact).dark, mark->devicePixelRatioF())
                               .toImage();
    EXPECT_EQ(inkWidth(mark->pixmap().toImage()), inkWidth(artwork));
}

TEST_F(WorkspaceViewTest, NewNoteOpensTheNewMemoryWindowOnly)
{
    view->resize(600, 500);
    view->show();
    settleEvents();
    NolvarisButton *newNote = view->compactWorkspace()->newNoteButton();
    EXPECT_EQ(newNote->text(), QStringLiteral("New Note"));
    EXPECT_EQ(newNote->toolTip(), QStringLiteral("Create a text memory"));
    // Kept to show that the button opens a window and does not count as a drop.
    const CompactDropState before = state.compactDropState();
    newNote->click();
    // Compares the whole list, so a second window or a second request would fail too.
    EXPECT_EQ(opened, QStringList{QStringLiteral("nolvaris-new-memory")});
    EXPECT_EQ(state.compactDropState(), before);
    EXPECT_NE(view->compactWorkspace()->findChild<QLabel *>(QStringLiteral("CompactMemoryCount"))->toolTip(), QString());
}

TEST_F(WorkspaceViewTest, FullWorkspaceShowsTheEmptyLibraryUntilThereIsSomethingToBrowse)
{
    view->resize(1400, 820);
    view->show();
    settleEvents();
    FullWorkspace *full = view->fullWorkspace();
    EXPECT_EQ(full->headerBar()->height(), 68);
    auto *browser = new QWidget;
    // Handing over a browser is not enough to show it while the library is empty.
    full->setBrowserView(browser);
    EXPECT_FALSE(full->isShowingBrowser());

    // A library without items but with one field report already counts as something to browse.
    MainViewLibrary reportsOnly;
    reportsOnly.fieldReportCount = 1;
    state.setLibrary(reportsOnly);
    EXPECT_TRUE(full->isShowingBrowser());

    // A default library is empty, which has to bring the empty view back even after the browser
    // was shown.
    state.setLibrary(MainViewLibrary());
    EXPECT_FALSE(full->isShowingBrowser());
}

} // namespace

namespace {

TEST_F(WorkspaceViewTest, EmptyLibraryInvitesAFirstMemoryAndOutlinesADrag)
{
    view->resize(1400, 820);
    view->show();
    settleEvents();
    FullWorkspace *full = view->fullWorkspace();
    EXPECT_FALSE(full->isShowingBrowser());
    EmptyLibraryView *empty = full->emptyLibraryView();
    ASSERT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->createButton()->text(), QStringLiteral("Create a text memory"));
    empty->createButton()->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("nolvaris-new-memory")});

    EXPECT_EQ(empty->outlineOpacity(), 0);
    state.setTargeted(true);
    QElapsedTimer waited;
    waited.start();
    // The outline fades, so events are run until it is full. The limit of 2000 ms lets a fade that
    // never finishes fail at the check below instead of looping forever.
    while (empty->outlineOpacity() < 1 && waited.elapsed() < 2000)
        settleEvents();
    EXPECT_EQ(empty->outlineOpacity(), 1);
    state.setTargeted(false);
    waited.restart();
    while (empty->outlineOpacity() > 0 && waited.elapsed() < 2000)
        settleEvents();
    EXPECT_EQ(empty->outlineOpacity(), 0);

    // One received field report is enough for the browser.
    MainViewLibrary library;
    library.fieldReportCount = 1;
    state.setLibrary(library);
    // Here the browser comes after the library, the other way round from the test before; either
    // order has to show it.
    full->setBrowserView(new QWidget);
    EXPECT_TRUE(full->isShowingBrowser());
}

// A library that could not be opened is not shown as an empty one: both workspaces say it could not be opened,
// and nothing invites a memory until it opens.
TEST_F(WorkspaceViewTest, ALibraryThatCouldNotBeOpenedIsSaidToBeSo)
{
    view->resize(1400, 820);
    view->show();
    settleEvents();
    EmptyLibraryView *empty = view->fullWorkspace()->emptyLibraryView();
    // Takes visible labels only, since a hidden one stays in the widget tree and still has its
    // text. This needs the view to be shown.
    const auto texts = [&] {
        QStringList shown;
        for (const QLabel *label : empty->findChildren<QLabel *>())
            if (label->isVisible())
                shown << label->text();
        return shown;
    };
    // Differs from a default library in this one flag, so the changed texts come from the failed
    // opening and not from the missing items.
    MainViewLibrary closed;
    closed.libraryOpen = false;
    state.setLibrary(closed);
    EXPECT_TRUE(texts().contains(QStringLiteral("The library could not be opened.")));
    EXPECT_FALSE(texts().contains(QStringLiteral("Drop something you don't want to lose.")));
    EXPECT_FALSE(empty->createButton()->isVisible());
    // The second argument says whether the library is open; false replaces even the idle look.
    // Asked directly because at this width the full workspace is showing.
    const CompactDropArea::Look compact = CompactDropArea::lookFor(CompactDropState::idle, false);
    EXPECT_EQ(compact.title, QStringLiteral("Library unavailable"));
    EXPECT_EQ(compact.symbol, QStringLiteral("exclamationmark.triangle"));

    // Once the library opens, the invitation and its button have to come back.
    state.setLibrary(MainViewLibrary{});
    EXPECT_TRUE(texts().contains(QStringLiteral("Drop something you don't want to lose.")));
    EXPECT_TRUE(empty->createButton()->isVisible());
}

} // namespace

// The window's backdrop is kept between paints: it still follows the search (its glow brightens) and the size,
// and comes back as it was.
TEST_F(WorkspaceViewTest, BackdropFollowsTheSearchAndTheSize)
{
    view->resize(1400, 820);
    const QImage resting = view->backdrop();
    // Measured without the pixel ratio, so the sizes hold on screens of any density.
    EXPECT_EQ(resting.deviceIndependentSize(), QSizeF(1400, 820));
    // Works on a copy of the current library, so the search text is all that changes between the
    // two backdrops.
    MainViewLibrary library = state.library();
    library.searchText = QStringLiteral("harbour");
    state.setLibrary(library);
    EXPECT_NE(view->backdrop(), resting);
    library.searchText.clear();
    state.setLibrary(library);
    // Equal pixels, not merely a similar glow: clearing the search has to undo its whole effect.
    EXPECT_EQ(view->backdrop(), resting);

    view->resize(1500, 900);
    EXPECT_EQ(view->backdrop().deviceIndependentSize(), QSizeF(1500, 900));
    // Back at the first size, the backdrop must not be the one kept for 1500 by 900.
    view->resize(1400, 820);
    EXPECT_EQ(view->backdrop(), resting);
}
