/*
 * Drives the person timeline window through its buttons, menus, drops and scrolling, and compares
 * the rows shown, the enabled states and the saved edits with what is expected. The window pulls
 * people and photos through callbacks into the fixture, so a test changes the fixture's data and
 * then calls refresh() to have it seen. Edits go to the shared standard defaults, which is why the
 * tests that loop over cases reset the test folders before each one. The last tests exercise file
 * naming and the edge scroller without a window.
 */
#include "ui/NolvarisButton.h"
#include "platform/UserDefaults.h"
#include "ui/PaletteWidgets.h"
#include "support/TestEnvironment.h"
#include "timelines/VeskPersonTimelineModel.h"
#include "timelines/VeskTimelineMediaCache.h"
#include "timelines/VeskTimelinePDF.h"
#include "timelines/views/PersonTimelineList.h"
#include "timelines/views/VeskPersonTimelineView.h"
#include "timelines/views/VeskTimelineEdgeScroller.h"

#include <QComboBox>
#include <QListWidget>
#include <QThread>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Fixed, so that the creation dates and the order built on them are the same on every run.
const QDateTime kWindowBase(QDate(2020, 5, 1), QTime(9, 0));

// The order is a number of seconds after the base: 2 gives 09:00:02. No file path is set, so a
// test that needs a real thumbnail has to add one.
VeskItem windowPhoto(const QString &title, int order)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.kind = VeskKind::image;
    item.createdAt = kWindowBase.addSecs(order);
    return item;
}

// Used as *textData(...) in a call, the data lives until that full expression ends, which covers
// the drop but nothing after it.
std::unique_ptr<QMimeData> textData(const QString &text)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

// Ada has a, b, c, d (imported in that order); Bo has z.
struct PersonWindowFixture : ::testing::Test
{
    VeskPersonPoolSummary ada{QUuid::createUuid(), QStringLiteral("Ada")};
    VeskPersonPoolSummary bo{QUuid::createUuid(), QStringLiteral("Bo")};
    // Declared after ada and bo because members are initialised in declaration order and this one
    // copies both.
    QVector<VeskPersonPoolSummary> pools{ada, bo};
    QHash<QUuid, QVector<VeskItem>> photos;
    // Holds Ada's photos only; Bo's z is not in it, so id("z") finds nothing.
    QMap<QString, VeskItem> byTitle;
    VeskTimelineMediaCache cache;
    std::optional<QString> destination;
    int chooserCalls = 0;
    QString suggested;

    // Also called by hand between cases, so it clears before it fills. Each call makes new item
    // ids, so an id taken before it no longer matches a photo.
    void SetUp() override
    {
        photos.clear();
        byTitle.clear();
        pools = {ada, bo};
        for (int i = 0; i < 4; ++i) {
            const VeskItem item = windowPhoto(QString(QChar('a' + i)), i);
            byTitle.insert(item.title, item);
            // Prepending hands the window d, c, b, a. The "abcd" that the tests expect therefore
            // cannot come from passing the list through unchanged.
            photos[ada.id].prepend(item);
        }
        photos[bo.id].append(windowPhoto(QStringLiteral("z"), 0));
    }

    // The callbacks capture the fixture and read its members when called, not when the window
    // opens, so later changes to pools, photos or destination take effect. The window also keeps a
    // pointer to the cache, so it must not outlive the fixture.
    std::unique_ptr<VeskPersonTimelineView> open()
    {
        VeskPersonTimelineView::Services services;
        services.people = {[this] { return pools; }, [this](const QUuid &id) { return photos.value(id); }};
        services.defaults = &UserDefaults::standard();
        services.cache = &cache;
        services.chooseDestination = [this](const QString &name) {
            ++chooserCalls;
            suggested = name;
            return destination;
        };
        auto view = std::make_unique<VeskPersonTimelineView>(std::move(services));
        view->show();
        return view;
    }

    QUuid id(const char *title) const { return byTitle.value(QString::fromLatin1(title)).id; }

    // Spells the rows as one string, with a "+" after a row that has an occurrence id of its own.
    // "abcdb+" is the four original photos followed by a pasted second b.
    static QString shown(VeskPersonTimelineView &view)
    {
        QString text;
        for (const VeskTimelinePhoto &photo : view.list()->rows().photos())
            text += photo.item.title + (photo.occurrenceID ? QStringLiteral("+") : QString());
        return text;
    }
};

TEST_F(PersonWindowFixture, EmptyStatesAndEnabling)
{
    struct Case
    {
        const char *what;
        // Runs after the window is open, so each case empties a timeline that was already showing
        // photos.
        std::function<void(PersonWindowFixture &, VeskPersonTimelineView &)> arrange;
        QString title;
        QString description;
        bool arrangeEnabled;
    };
    const Case cases[] = {
        {"no people", [](PersonWindowFixture &f, VeskPersonTimelineView &) { f.pools.clear(); },
         QStringLiteral("No named people yet"), QStringLiteral("Open People and confirm photographs for a named person first."),
         false},
        {"a person without photos", [](PersonWindowFixture &f, VeskPersonTimelineView &) { f.photos[f.ada.id].clear(); },
         QStringLiteral("No photos in this timeline"), QStringLiteral("Confirm faces in People to build this timeline."), true},
        {"every photo removed",
         [](PersonWindowFixture &f, VeskPersonTimelineView &view) {
             // The ids are looked up when the case runs, because SetUp() gives the photos new ones
             // before every case.
             for (const char *title : {"a", "b", "c", "d"})
                 view.timeline().removeFromTimeline(f.id(title));
         },
         QStringLiteral("No photos in this timeline"),
         QStringLiteral("Use Arrange \u2192 Restore Removed Photos to show them again."), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both resets are needed: this one drops the edits saved by the case before, and SetUp()
        // restores the people and photos that a case cleared in the fixture.
        TestEnvironment::resetFolders();
        SetUp();
        pools = {ada, bo};
        auto view = open();
        c.arrange(*this, *view);
        view->refresh();
        ASSERT_TRUE(view->emptyState());
        EXPECT_EQ(view->emptyState()->title(), c.title);
        EXPECT_EQ(view->emptyState()->description(), c.description);
        EXPECT_EQ(view->countLabel()->text(), QStringLiteral("0 photos"));
        EXPECT_FALSE(view->pasteButton()->isEnabled());
        // Arrange depends on there being a person, not on there being photos: it holds the action
        // that restores removed ones, which is needed most when the timeline is empty.
        EXPECT_EQ(view->arrangeButton()->isEnabled(), c.arrangeEnabled);
        EXPECT_FALSE(view->exportButton()->isEnabled());
        if (!c.arrangeEnabled) {
            EXPECT_EQ(view->picker()->count(), 0);
            EXPECT_EQ(view->picker()->currentIndex(), -1);
        }
    }
    // The restore item names the count and brings them back.
    TestEnvironment::resetFolders();
    // The last case hid photos through the timeline's edits and left the fixture's list whole, so
    // resetting the folders is enough here and SetUp() is not repeated.
    auto view = open();
    view->timeline().removeFromTimeline(id("b"));
    view->timeline().removeFromTimeline(id("c"));
    // Made without a parent, so the test has to own the menu.
    std::unique_ptr<QMenu> menu(view->makeArrangeMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Restore Removed Photos (2)"));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(shown(*view), "abcd");
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("4 photos"));
    EXPECT_TRUE(view->exportButton()->isEnabled());
}

TEST_F(PersonWindowFixture, PickerFallsBackWhenThePersonIsMergedAway)
{
    auto view = open();
    EXPECT_EQ(view->picker()->currentText(), QStringLiteral("Ada"));
    EXPECT_EQ(shown(*view), "abcd");
    // QComboBox emits activated only for a choice by the user, so setting the index from code
    // would not stand in for one. Index 1 is Bo, the second pool.
    Q_EMIT view->picker()->activated(1);
    EXPECT_EQ(shown(*view), "z");
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("1 photos"));

    pools = {ada}; // Bo merged into Ada
    view->refresh();
    EXPECT_EQ(view->picker()->currentText(), QStringLiteral("Ada"));
    EXPECT_EQ(shown(*view), "abcd");
    EXPECT_EQ(view->timeline().selectedPersonID, bo.id); // kept until the user chooses

    pools = {ada, bo};
    // Bo's id was never given up, so it matches again as soon as the pool is back, without a new
    // choice in the picker.
    view->refresh();
    EXPECT_EQ(view->picker()->currentText(), QStringLiteral("Bo"));
}

TEST_F(PersonWindowFixture, PasteAtEndFollowsThePersonItCameFrom)
{
    auto view = open();
    // Row 1 is b, the second of a, b, c, d.
    std::unique_ptr<QMenu> menu(view->list()->makeRowMenu(view->list()->rows().photo(1), nullptr));
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    // The empty text is the separator, which counts as an action. Copy is therefore at position 1
    // and Paste Before at 2, still disabled as nothing has been copied.
    EXPECT_EQ(texts, (QStringList{"Cut", "Copy", "Paste Before", "", "Remove from Timeline"}));
    EXPECT_FALSE(menu->actions().at(2)->isEnabled());
    menu->actions().at(1)->trigger(); // Copy b
    EXPECT_TRUE(view->pasteButton()->isEnabled());

    Q_EMIT view->picker()->activated(1);
    EXPECT_FALSE(view->pasteButton()->isEnabled());
    // Called directly, past the disabled button, to show that the paste itself refuses a photo
    // copied from another person's timeline.
    view->pasteAtEnd();
    EXPECT_EQ(shown(*view), "z");

    Q_EMIT view->picker()->activated(0);
    // Going back to Ada makes the copy usable again, so switching people must not discard it. The
    // check stops the test here because a click on a disabled button would do nothing.
    ASSERT_TRUE(view->pasteButton()->isEnabled());
    view->pasteButton()->click();
    EXPECT_EQ(shown(*view), "abcdb+");
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("5 photos"));
}

// Each case starts from "abcd" in a new window and drops one piece of text on a row, or on no row.
// A drop on a row inserts before it and a drop on no row appends, so d on a gives "dabc" and a on
// nothing gives "bcda".
TEST_F(PersonWindowFixture, DropsMoveWhereTheyLand)
{
    struct Case
    {
        const char *what;
        std::function<bool(PersonWindowFixture &, VeskPersonTimelineView &)> drop;
        // The value returned by the drop. It can be true when nothing moved, as for text that is
        // no id; data without text is refused.
        bool accepted;
        QString order;
        // Whether the edits key exists afterwards. Dropping a on b inserts it before b, where it
        // already was: the order stays "abcd", yet the edit is written.
        bool saved;
    };
    // Starts a drag from the row as the list would. The object returned belongs to the caller and
    // is deleted at once, while the window keeps its own record of the drag for the drop that
    // follows.
    const auto drag = [](PersonWindowFixture &f, VeskPersonTimelineView &view, const char *title) {
        for (const VeskTimelinePhoto &photo : view.list()->rows().photos())
            if (photo.item.id == f.id(title))
                delete view.beginDrag(photo);
    };
    const Case cases[] = {
        {"on itself",
         [&](PersonWindowFixture &f, VeskPersonTimelineView &view) {
             drag(f, view, "a");
             return view.handleDrop(*textData(uuidText(f.id("a"))), f.id("a"));
         },
         true, "abcd", false},
        {"on the next row",
         [&](PersonWindowFixture &f, VeskPersonTimelineView &view) {
             drag(f, view, "a");
             return view.handleDrop(*textData(uuidText(f.id("a"))), f.id("b"));
         },
         true, "abcd", true},
        {"on an earlier row",
         [&](PersonWindowFixture &f, VeskPersonTimelineView &view) {
             drag(f, view, "d");
             return view.handleDrop(*textData(uuidText(f.id("d"))), f.id("a"));
         },
         true, "dabc", true},
        {"in a gap or the padding: the end",
         [&](PersonWindowFixture &f, VeskPersonTimelineView &view) {
             drag(f, view, "a");
             return view.handleDrop(*textData(uuidText(f.id("a"))), std::nullopt);
         },
         true, "bcda", true},
        {"a shown occurrence's id from elsewhere",
         [](PersonWindowFixture &f, VeskPersonTimelineView &view) {
             // No drag was begun here, so the id in the text alone identifies the row: c goes
             // before a and gives "cabd".
             return view.handleDrop(*textData(uuidText(f.id("c"))), f.id("a"));
         },
         true, "cabd", true},
        {"other text from elsewhere",
         [](PersonWindowFixture &f, VeskPersonTimelineView &view) {
             return view.handleDrop(*textData(QStringLiteral("hello")), f.id("a"));
         },
         true, "abcd", false},
        {"no text at all",
         [](PersonWindowFixture &, VeskPersonTimelineView &view) { return view.handleDrop(QMimeData(), std::nullopt); },
         false, "abcd", false},
        {"a drag released outside the list is forgotten",
         [&](PersonWindowFixture &f, VeskPersonTimelineView &view) {
             drag(f, view, "a");
             view.endDrag();
             EXPECT_FALSE(view.edgeScroller().isRunning());
             // Dropped on c, a drag of a that was still remembered would move it there and give
             // "bacd"; the unchanged order shows that endDrag() cleared it.
             return view.handleDrop(*textData(QStringLiteral("not an id")), f.id("c"));
         },
         true, "abcd", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Edits left from the case before would change the starting order and also make the check
        // of the saved key true for the wrong reason. The cases never touch the fixture's photos,
        // so those need no reset.
        TestEnvironment::resetFolders();
        auto view = open();
        EXPECT_EQ(c.drop(*this, *view), c.accepted);
        settleEvents();
        EXPECT_EQ(shown(*view), c.order);
        EXPECT_EQ(UserDefaults::standard().contains(VeskPersonTimelineModel::editsKey), c.saved);
        // However the drop ended, moved, ignored or refused, the drag, the insertion target and
        // the scroller must all be over, or they would leak into the next drag.
        EXPECT_FALSE(view->draggingOccurrenceID());
        EXPECT_FALSE(view->insertionTargetID());
        EXPECT_FALSE(view->edgeScroller().isRunning());
    }

    // Without a person every drop is refused.
    pools.clear();
    auto view = open();
    // The id still belongs to a known photo, so the refusal comes from the missing person and not
    // from the text.
    EXPECT_FALSE(view->handleDrop(*textData(uuidText(id("a"))), std::nullopt));
}

TEST_F(PersonWindowFixture, TheInsertionLineShowsOnlyOverOtherRows)
{
    auto view = open();
    delete view->beginDrag(view->list()->rows().photo(0)); // a
    EXPECT_TRUE(view->edgeScroller().isRunning());
    view->setDropTarget(id("a"), true);
    // A row dropped on itself stays where it is, so no line may promise a move.
    EXPECT_FALSE(view->showsInsertionLine(id("a")));
    view->setDropTarget(id("a"), false);
    view->setDropTarget(id("b"), true);
    EXPECT_TRUE(view->showsInsertionLine(id("b")));
    // Entering the next entry before the last one reports its exit keeps the new target.
    view->setDropTarget(id("c"), true);
    view->setDropTarget(id("b"), false);
    EXPECT_FALSE(view->showsInsertionLine(id("b")));
    EXPECT_TRUE(view->showsInsertionLine(id("c")));

    // The line makes room above its row.
    settleEvents();
    // Row 2 is c, the current target, so its layout is the one that includes the line.
    const QModelIndex c = view->list()->rows().index(2);
    const struct { timelines::PersonTimelineRowLayout layout; } probe{view->list()->rowLayout(c)};
    EXPECT_FALSE(probe.layout.insertionLine.isEmpty());
    // The row starts one line height below the line's top, so the entry has to be taller while it
    // is a target. The tolerance allows for fractional layout.
    EXPECT_NEAR(probe.layout.row.top() - probe.layout.insertionLine.top(), timelines::PersonTimelineList::insertionLineHeight, 0.5);
    // Stops the scroller too, as a drag that ends without a drop would otherwise leave it running.
    view->clearDragState();
    EXPECT_FALSE(view->edgeScroller().isRunning());
}

TEST_F(PersonWindowFixture, EntriesTakeDropsAndTheGapsMeanTheEnd)
{
    auto view = open();
    view->resize(1000, 700);
    settleEvents();
    timelines::PersonTimelineList *list = view->list();
    const QRect first = list->entryRect(list->rows().index(0));
    const QRect second = list->entryRect(list->rows().index(1));
    EXPECT_EQ(first.left(), timelines::PersonTimelineList::padding);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: with left 10 and
    // width 5 it is 14, and a viewport 20 wide leaves 20 - 14 - 1 = 5. bottom() works the same way
    // below.
    EXPECT_EQ(list->viewport()->width() - first.right() - 1, timelines::PersonTimelineList::padding);
    EXPECT_EQ(first.top(), timelines::PersonTimelineList::padding);
    EXPECT_EQ(second.top() - first.bottom() - 1, timelines::PersonTimelineList::padding);
    // The fixed offsets assume enough padding: y = 5 is above the first row only if the padding is
    // at least 6, and 10 below its bottom is still in the gap only if it is at least 10.
    EXPECT_FALSE(list->entryAt(QPoint(first.center().x(), 5)));
    EXPECT_EQ(list->entryAt(first.center()), id("a"));
    EXPECT_FALSE(list->entryAt(QPoint(first.center().x(), first.bottom() + 10)));
    EXPECT_EQ(list->entryAt(second.center()), id("b"));
    // The row's own Remove button takes the occurrence off the timeline.
    const timelines::PersonTimelineRowLayout layout = list->rowLayout(list->rows().index(1));
    EXPECT_GT(layout.removeButton.width(), 0);
    EXPECT_TRUE(layout.textColumn.contains(layout.removeButton.center()));
}

// Checks the height in two ways: against the layout's own rectangles, and against the height of a
// row with a one-letter title, below which no row may fall. The titles wrap differently: at
// spaces, inside one long word, with accents, and in CJK text that has no spaces.
TEST_F(PersonWindowFixture, RowHeightsFollowTheWrappedTitle)
{
    auto view = open();
    view->resize(1000, 700);
    settleEvents();
    timelines::PersonTimelineList *list = view->list();
    const double standard = list->rowHeight({windowPhoto(QStringLiteral("a"), 0), std::nullopt});
    const QString words = QStringLiteral("A walk along the harbour wall at dusk ");
    struct Case
    {
        const char *name;
        QString title;
        QString note;
        bool taller;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Vesk-Photo-2001-02-14-101010.jpg"), QString(), false},
        {"short with a note", QStringLiteral("Harbour"), QStringLiteral("A note"), false},
        {"plain, many lines", words.repeated(60), QString(), true},
        {"one long word", QStringLiteral("AV").repeated(800), QString(), true},
        {"accented, many lines", QStringLiteral("\u00c9t\u00e9 \u00e0 la mer, avec les enfants ").repeated(60), QString(), true},
        {"CJK, many lines", QStringLiteral("\u6d77\u8fba\u306e\u5915\u66ae\u308c").repeated(150), QString(), true},
        {"many lines and a note", words.repeated(60), QStringLiteral("A note"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VeskItem item = windowPhoto(c.title, 0);
        item.note = c.note;
        const VeskTimelinePhoto photo{item, std::nullopt};
        // The rectangle starts at 0 and has no height, so the bottoms that come back are heights
        // measured from the top of the row.
        const timelines::PersonTimelineRowLayout layout = list->rowLayout(photo, QRectF(0, 0, list->rowWidth(), 0));
        // The lowest of the three parts decides: bottoms at 90, 120 and 300 give 314. The 14 has
        // to agree with the space that rowHeight() leaves under the lowest part.
        const double laidOut = std::max({layout.dateColumn.bottom(), layout.thumbnail.bottom(), layout.actionLine.bottom()}) + 14;
        EXPECT_NEAR(list->rowHeight(photo), std::max(standard, laidOut), 0.01);
        // The half unit keeps a rounding difference from counting as a taller row.
        EXPECT_EQ(list->rowHeight(photo) > standard + 0.5, c.taller);
    }
}

TEST_F(PersonWindowFixture, ThumbnailsReplaceTheirPlaceholdersAfterAScroll)
{
    // Tall pictures, so that each arrives in a row of its own and the list scrolls between them.
    for (int i = 0; i < 6; ++i) {
        // Offsets 10 to 15 place these after a, b, c and d, which have no file, so the lower part
        // of the list is where pictures must load.
        VeskItem item = windowPhoto(QStringLiteral("p%1").arg(i), 10 + i);
        item.filePath = TestEnvironment::tempDir() + QStringLiteral("/row%1.png").arg(i);
        QImage picture(QSize(600, 1200), QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 50, 200, 200));
        ASSERT_TRUE(picture.save(*item.filePath, "PNG"));
        photos[ada.id].prepend(item);
    }
    auto view = open();
    view->resize(900, 420);
    settleEvents();
    timelines::PersonTimelineList *list = view->list();
    QScrollBar *bar = list->verticalScrollBar();
    // Without a scroll range the setValue() calls below would do nothing and the test would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    // Only the thumbnails are painted again as they come; none is left waiting.
    EXPECT_TRUE(waitUntil([&] {
        // Waiting for the cache does not itself repaint the list, so the condition is polled until
        // the finished previews have replaced the placeholders.
        cache.waitForPreviews();
        return !list->showsPlaceholders();
    }));
    bar->setValue(bar->maximum());
    EXPECT_TRUE(waitUntil([&] { return !list->showsPlaceholders(); }));
}

// Takes one window through a cancelled, a finished and a failed export in turn. The order matters:
// the failure reuses the destination set for the finished export, so the chooser does not cancel
// and the renderer is reached.
TEST_F(PersonWindowFixture, ExportStatesFollowTheBook)
{
    auto view = open();
    // Cancelled: nothing changes.
    destination.reset();
    view->exportButton()->click();
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(suggested, QStringLiteral("Ada - Through the Years.pdf"));
    EXPECT_FALSE(view->exporter().showingExportStatus);
    EXPECT_FALSE(view->exportStatusSheet());

    // Running, then done: the sheet stays with the file's name.
    std::atomic<bool> release = false;
    // Replaces the PDF writing, so no file appears at the destination; the checks below concern
    // only the states around it.
    view->exporter().setRenderer([&](const QVector<VeskTimelinePhoto> &photos, const QString &name, const QString &) {
        EXPECT_EQ(photos.size(), 4);
        EXPECT_EQ(name, QStringLiteral("Ada"));
        while (!release)
            QThread::msleep(2);
    });
    destination = TestEnvironment::tempDir() + QStringLiteral("/Ada - Through the Years.pdf");
    view->exportButton()->click();
    ASSERT_TRUE(view->exportStatusSheet());
    EXPECT_TRUE(view->exporter().exporting);
    EXPECT_FALSE(view->exportButton()->isEnabled());
    view->exportStatusSheet()->reject(); // cannot be dismissed while running
    EXPECT_TRUE(view->exportStatusSheet()->isVisible());
    release = true;
    ASSERT_TRUE(waitUntil([&] { return !view->exporter().exporting; }));
    ASSERT_TRUE(view->exportStatusSheet());
    auto *fileName = view->exportStatusSheet()->findChild<QLabel *>(QStringLiteral("PhotoBookFileName"));
    ASSERT_TRUE(fileName);
    EXPECT_TRUE(fileName->isVisibleTo(view->exportStatusSheet()));
    EXPECT_EQ(fileName->text(), QStringLiteral("Ada - Through the Years.pdf"));
    EXPECT_TRUE(view->exportButton()->isEnabled());
    // The same call that was ignored during the export now closes the sheet.
    view->exportStatusSheet()->reject();
    settleEvents();
    EXPECT_FALSE(view->exporter().showingExportStatus);
    // The destination of the finished export is remembered after its sheet has closed.
    EXPECT_EQ(view->exporter().completedExportURL, destination);

    // Failed: the sheet closes and the alert shows the text.
    view->exporter().setRenderer([](const QVector<VeskTimelinePhoto> &, const QString &, const QString &) {
        // Thrown inside the renderer, this has to reach the window as an alert and not escape from
        // the export.
        throw VeskTimelinePDF::ExportFailure::cannotOpenFile();
    });
    view->exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->exportErrorAlert() != nullptr; }));
    settleEvents();
    EXPECT_FALSE(view->exportStatusSheet());
    EXPECT_EQ(view->exportErrorAlert()->text(), QStringLiteral("Could not export photo book"));
    EXPECT_EQ(view->exportErrorAlert()->informativeText(), QStringLiteral("The PDF destination could not be opened."));
    view->exportErrorAlert()->buttons().constFirst()->click();
    settleEvents();
    EXPECT_FALSE(view->exporter().exportError);
}

TEST(PersonTimelineWindow, SuggestedFileNamesHoldNoSlash)
{
    // A slash is a path separator, so left in a person's name it would turn the part before it
    // into a folder.
    EXPECT_EQ(VeskPersonTimelineView::suggestedFileName(QStringLiteral("Ada/Bo - Through the Years.pdf")),
              QStringLiteral("Ada-Bo - Through the Years.pdf"));
}

TEST(TimelineEdgeScroller, RunsOneTimerAndStopsOnceTheButtonIsUp)
{
    VeskTimelineEdgeScroller scroller;
    bool down = true;
    // Replaces the real mouse state; the lambda holds a reference, so setting down to false later
    // is what the next tick sees.
    scroller.setButtonDown([&] { return down; });
    scroller.start();
    QTimer *first = scroller.timer();
    scroller.start();
    // Lets a deferred deletion of the replaced timer happen before the children are counted.
    settleEvents();
    EXPECT_NE(scroller.timer(), first);
    EXPECT_EQ(scroller.findChildren<QTimer *>().size(), 1);
    scroller.tick(); // no scroll view yet: keeps running
    EXPECT_TRUE(scroller.isRunning());
    down = false;
    scroller.tick();
    EXPECT_FALSE(scroller.isRunning());
}

TEST(TimelineEdgeScroller, ATickNearTheTopScrollsUpUntilTheTop)
{
    QListWidget list;
    for (int i = 0; i < 200; ++i)
        list.addItem(QStringLiteral("row %1").arg(i));
    list.resize(300, 400);
    list.show();
    settleEvents();
    list.verticalScrollBar()->setValue(30);
    VeskTimelineEdgeScroller scroller;
    scroller.setScrollView(&list);
    scroller.setButtonDown([] { return true; });
    const QRect area = VeskTimelineEdgeScroller::visibleArea(list);
    // One pixel inside the top edge, so a tick has to scroll up.
    scroller.setPointerPosition([&] { return QPoint(area.center().x(), area.top() + 1); });
    const int before = list.verticalScrollBar()->value();
    scroller.tick();
    EXPECT_LT(list.verticalScrollBar()->value(), before);
    // After the first tick at most 29 remains to the top. Ticks beyond it do no harm, as a scroll
    // bar does not go below its minimum.
    for (int i = 0; i < 20; ++i)
        scroller.tick();
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
    // Outside the area nothing moves.
    list.verticalScrollBar()->setValue(10);
    scroller.setPointerPosition([&] { return QPoint(area.center().x(), area.top() - 20); });
    scroller.tick();
    EXPECT_EQ(list.verticalScrollBar()->value(), 10);
}

} // namespace
