/*
 * Drives a shown browser with synthetic mouse events, key presses and menu entries, then checks
 * the selection, the stored settings and the widgets that follow from them. The fixture adds six
 * memories, clears the selection, shows the browser at 1400 by 800 and notes the order of the
 * cards, which at() uses to name a card by its position. The chosen memories are kept in the
 * store, while the chosen field report, the divider drag and the expanded preview are kept in
 * state. Tests call settleEvents between an action and the widget checks so that the widgets can
 * catch up.
 */
#include "MainWindowTestSupport.h"
#include "ui/NolvarisButton.h"
#include "ui/SlimScrollBars.h"
#include "mainwindow/BrowserView.h"
#include "mainwindow/CardGridView.h"
#include "mainwindow/PreviewContainer.h"
#include "mainwindow/VeskCardDelegate.h"
#include "support/ShownMenus.h"

#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QMouseEvent>
#include <QToolTip>

namespace {

class BrowserViewTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        const QDateTime start = QDateTime::currentDateTime();
        // Dates one second apart leave no ties, so the order of the cards is definite.
        for (int i = 0; i < 6; ++i)
            addItem(QStringLiteral("Memory %1").arg(i), start.addSecs(i));
        store->setSelection(std::nullopt, {});
        browser = std::make_unique<BrowserView>(*store, state, *actions);
        browser->resize(1400, 800);
        browser->show();
        settleEvents();
        // This is a copy of the order at the start; memories that a test adds later do not shift
        // what at() returns.
        visible = actions->visibleItems();
        // Drops whatever the setup recorded, so tests see the calls of their own actions alone.
        steps.clear();
    }

    CardGridView *grid() const { return browser->grid(); }
    QUuid at(int index) const { return visible.at(index).id; }
    // Presses and releases the left button at the centre of a card. The modifier source stays in
    // place until the next click sets another, so each call states the modifiers it wants.
    void click(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF centre = grid()->cellFrame(index).center();
        // The click reads the keyboard as it is, not the event's flags.
        grid()->setModifierSource([modifiers] { return modifiers; });
        // Card frames are in viewport coordinates, and a Qt scroll area takes its mouse input
        // through the viewport, so the events go there and not to the grid itself.
        send(grid()->viewport(), QEvent::MouseButtonPress, centre, Qt::LeftButton);
        send(grid()->viewport(), QEvent::MouseButtonRelease, centre, Qt::NoButton);
        settleEvents();
    }
    // The last argument is the set of buttons still held: left during a press or a drag, none at
    // the release. A move is not caused by a button, so it reports none as its own while the held
    // ones are still passed. The event is handled before sendEvent returns, which is why it can
    // live on the stack.
    static void send(QWidget *target, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    QStringList menuTitles(const VeskItem &item)
    {
        // The menu is made without a parent, so the pointer here owns it.
        std::unique_ptr<QMenu> menu(grid()->makeCardContextMenu(item, nullptr));
        QStringList titles;
        for (QAction *action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }
    // The text has to match in full, including the single ellipsis character; null means that no
    // entry has it.
    QAction *menuAction(QMenu &menu, const QString &title)
    {
        for (QAction *action : menu.actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }

    std::unique_ptr<BrowserView> browser;
    QVector<VeskItem> visible;
};

TEST_F(BrowserViewTest, GridListsTheVisibleMemoriesInOrder)
{
    // An assertion, because the loop below reads six rows of the model.
    ASSERT_EQ(grid()->gridModel()->rowCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(grid()->gridModel()->item(i).id, at(i));
    // Goes from a row to its frame and back to the row, so drawing positions and hit testing have
    // to agree.
    EXPECT_EQ(grid()->indexAt(grid()->cellFrame(4).center().toPoint()).row(), 4);
    // The gap between two cards is no card.
    const QRectF first = grid()->cellFrame(0);
    // Cards stand 14 apart, so 7 past the right edge is the middle of the gap.
    EXPECT_FALSE(grid()->indexAt(QPoint(int(first.right() + 7), int(first.center().y()))).isValid());
}

// The arrow keys bring the card they select into view, down and back up.
TEST_F(BrowserViewTest, ArrowKeysScrollTheGridToTheSelectedCard)
{
    // At this height the cards no longer fit, so the grid has something to scroll.
    browser->resize(1400, 300);
    settleEvents();
    const int last = int(visible.size()) - 1;
    ASSERT_GT(grid()->cellFrame(last).bottom(), grid()->viewport()->height()) << "the last card starts out of view";
    // The frame is read anew at each call because scrolling moves it within the viewport; a card
    // counts as in view only when its whole height fits between 0 and the viewport's height.
    const auto inView = [this](int index) {
        const QRectF frame = grid()->cellFrame(index);
        return frame.top() >= 0 && frame.bottom() <= grid()->viewport()->height();
    };
    // Six presses, one more than the five steps between the first and the last card, because
    // nothing is selected at the start. The way back needs five, as it begins on the last card.
    for (int i = 0; i <= last; ++i)
        actions->handleKey({Qt::Key_Right, Qt::NoModifier, {}}, false);
    ASSERT_EQ(store->selectedID(), at(last));
    EXPECT_TRUE(inView(last));
    for (int i = 0; i < last; ++i)
        actions->handleKey({Qt::Key_Up, Qt::NoModifier, {}}, false);
    ASSERT_EQ(store->selectedID(), at(0));
    EXPECT_TRUE(inView(0));
}

TEST_F(BrowserViewTest, PlainClickSelectsAloneAndLeavesAFieldReport)
{
    // Any id will do here: the click has to clear the chosen report whether or not such a report
    // exists.
    state.selectedFieldReportID = QUuid::createUuid();
    click(2);
    EXPECT_EQ(store->selectedID(), at(2));
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{at(2)});
    EXPECT_EQ(state.selectedFieldReportID, std::nullopt);
    // The recorded steps were cleared by the setup, so this also shows that one click records one
    // selection.
    EXPECT_EQ(recordedSelections(), QStringList{"recordSelection:" + uuidText(at(2))});
    EXPECT_EQ(browser->previewColumn()->shownID(), at(2));
}

TEST_F(BrowserViewTest, CtrlClickTogglesMembershipAndKeepsTheSingleSelection)
{
    click(1);
    click(3, Qt::ControlModifier);
    EXPECT_EQ(store->selectedIDs(), (QSet<QUuid>{at(1), at(3)}));
    EXPECT_EQ(store->selectedID(), at(3));
    // Cleared so that the check below covers the removing click alone, which must record nothing.
    steps.clear();
    click(3, Qt::ControlModifier);
    // The card leaves the set but stays the single selection, so selectedID() can name a memory
    // that selectedIDs() does not contain.
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{at(1)});
    EXPECT_EQ(store->selectedID(), at(3)); // keeps its value
    EXPECT_TRUE(recordedSelections().isEmpty());
    // Ctrl wins over Shift.
    click(5, Qt::ControlModifier | Qt::ShiftModifier);
    // A run ending at card 5 would have brought in card 4 as well; the toggle adds the clicked
    // card alone.
    EXPECT_EQ(store->selectedIDs(), (QSet<QUuid>{at(1), at(5)}));
}

TEST_F(BrowserViewTest, ShiftClickSelectsTheRunInEitherDirection)
{
    click(1);
    click(4, Qt::ShiftModifier);
    // The run includes both the anchor and the clicked card, and the clicked one becomes the
    // single selection.
    EXPECT_EQ(store->selectedIDs(), (QSet<QUuid>{at(1), at(2), at(3), at(4)}));
    EXPECT_EQ(store->selectedID(), at(4));

    // Emptying the selection drops the old anchor, so the next click on card 4 starts a new one
    // and the run goes backwards from there.
    store->setSelection(std::nullopt, {});
    click(4);
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(store->selectedIDs(), (QSet<QUuid>{at(2), at(3), at(4)}));

    // Without an anchor Shift acts as a plain click.
    store->setSelection(std::nullopt, {});
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{at(3)});
    EXPECT_EQ(store->selectedID(), at(3));
}

TEST_F(BrowserViewTest, ContextMenuEntriesFollowTheSelection)
{
    // The menu texts end in the one character U+2026, which three full stops would not match.
    const QString ellipsis = QString(QChar(0x2026));
    store->setSelection(std::nullopt, {});
    EXPECT_EQ(menuTitles(visible.at(0)),
              (QStringList{"Select", "Select All Visible", "-", "Rename" + ellipsis, "-", "Open Group",
                           "Move Memory to Group", "-", "Delete" + ellipsis}));
    // With two memories selected, the first entry depends on whether the card itself is among
    // them, while the last depends on the selection as a whole.
    store->setSelection(at(1), {at(1), at(2)});
    const QStringList multi = menuTitles(visible.at(1));
    EXPECT_EQ(multi.first(), QStringLiteral("Deselect"));
    EXPECT_EQ(multi.last(), "Delete Selected" + ellipsis);
    // A card outside the selection offers the selection's delete too.
    EXPECT_EQ(menuTitles(visible.at(4)).first(), QStringLiteral("Select"));
    EXPECT_EQ(menuTitles(visible.at(4)).last(), "Delete Selected" + ellipsis);

    std::unique_ptr<QMenu> menu(grid()->makeCardContextMenu(visible.at(1), nullptr));
    for (QAction *action : menu->actions())
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    // Takes out this card alone; the other selected memory stays, which leaves one selected for
    // the next part.
    menuAction(*menu, QStringLiteral("Deselect"))->trigger();
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{at(2)});

    // "Delete…" with one or none selected first makes the card the only selection.
    std::unique_ptr<QMenu> single(grid()->makeCardContextMenu(visible.at(5), nullptr));
    QObject::connect(actions.get(), &MainWindowActions::deleteConfirmationRequested, [] {});
    // Only card 2 is selected now, so card 5 offers the single "Delete…", and choosing it moves
    // the selection to card 5. The id then waits as pending behind the confirmation.
    menuAction(*single, "Delete" + ellipsis)->trigger();
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{at(5)});
    EXPECT_EQ(actions->pendingDeleteIDs(), QSet<QUuid>{at(5)});
    EXPECT_TRUE(state.showingDeleteConfirmation);
}

// The grid scrolls with the program's slim bar, not a classic one with arrows and a groove.
TEST_F(BrowserViewTest, TheGridHasTheSlimScrollBar)
{
    EXPECT_TRUE(SlimScrollBars::isSlim(grid()->verticalScrollBar()));
}

// The entries that remove something read in red, as the Delete button of the selection bar does.
TEST_F(BrowserViewTest, DeleteEntriesOfTheCardMenuReadInRed)
{
    const QString ellipsis = QString(QChar(0x2026));
    // The first round runs with nothing selected, as the setup leaves it, and sees "Delete…"; the
    // second selects two memories and sees "Delete Selected…".
    for (const bool several : {false, true}) {
        if (several)
            store->setSelection(at(1), {at(1), at(2)});
        std::unique_ptr<QMenu> menu(grid()->makeCardContextMenu(visible.at(1), nullptr));
        const QImage shown = ShownMenus::drawn(*menu);
        QAction *remove = ShownMenus::entry(*menu, (several ? "Delete Selected" : "Delete") + ellipsis);
        ASSERT_NE(remove, nullptr);
        // The edges of letters blend into the background, so the check asks for more than 10 red
        // pixels and not for an exact number. The Rename entry is the control: it must have none,
        // or the red would come from the menu and not from the entry.
        EXPECT_GT(ShownMenus::redPixels(*menu, shown, remove), 10) << several;
        QAction *rename = ShownMenus::entry(*menu, "Rename" + ellipsis);
        ASSERT_NE(rename, nullptr);
        EXPECT_EQ(ShownMenus::redPixels(*menu, shown, rename), 0) << several;
    }
}

TEST_F(BrowserViewTest, SelectAllVisibleFromTheMenuAndTheSelectionBar)
{
    // The bar is there only while something is selected, so it starts hidden and goes again once
    // the selection is cleared.
    EXPECT_FALSE(browser->selectionBar()->isVisible());
    std::unique_ptr<QMenu> menu(grid()->makeCardContextMenu(visible.at(0), nullptr));
    menuAction(*menu, QStringLiteral("Select All Visible"))->trigger();
    settleEvents();
    EXPECT_EQ(store->selectedIDs().size(), 6);
    EXPECT_TRUE(browser->selectionBar()->isVisible());
    EXPECT_EQ(browser->selectionBar()->countText(), QStringLiteral("6 selected"));
    EXPECT_TRUE(browser->selectionBar()->deleteButton()->isDestructive()) << "reads in red";
    browser->selectionBar()->clearButton()->click();
    settleEvents();
    EXPECT_TRUE(store->selectedIDs().isEmpty());
    EXPECT_EQ(store->selectedID(), at(0)); // the preview keeps its memory
    EXPECT_FALSE(browser->selectionBar()->isVisible());
}

TEST_F(BrowserViewTest, DividerDragStoresTheBoundedWidthWhenItEnds)
{
    QWidget *divider = browser->divider();
    // The widest pane allowed in the cases below belongs to this available width, so it is
    // confirmed first.
    ASSERT_EQ(state.browserAvailableWidth(), 1400);
    const QPointF grip(5, 200);
    struct Case
    {
        int dx;
        double stored;
    };
    // Dragging left widens the preview. From the starting width of 350, -100 gives 450; -500 would
    // give 850 and is held at 700; +800 would give -450 and is raised to 300.
    for (const Case &c : {Case{-100, 450}, Case{-500, 700}, Case{+800, 300}}) {
        // Without this each case would start from the width the one before it stored, and the
        // numbers would no longer add up.
        UserDefaults::standard().remove(MainViewState::previewPaneWidthKey);
        settleEvents();
        send(divider, QEvent::MouseButtonPress, grip, Qt::LeftButton);
        // The move covers half the way and the release the whole, so the stored width must come
        // from the release: for -100 it is 450, not the 400 of the last move.
        send(divider, QEvent::MouseMove, QPointF(grip.x() + c.dx / 2.0, grip.y()), Qt::LeftButton);
        // Nothing is stored while the drag moves.
        EXPECT_EQ(UserDefaults::standard().number(MainViewState::previewPaneWidthKey), std::nullopt);
        // The drag keeps the raw distance. For +800 it reads 400 here, although 350 - 400 lies far
        // below the smallest width; the bounds show in the stored value.
        EXPECT_DOUBLE_EQ(state.previewPaneDrag(), c.dx / 2.0);
        send(divider, QEvent::MouseButtonRelease, QPointF(grip.x() + c.dx, grip.y()), Qt::NoButton);
        settleEvents();
        EXPECT_EQ(UserDefaults::standard().number(MainViewState::previewPaneWidthKey), c.stored) << c.dx;
        // The distance is now part of the stored width, so leaving it in place would count it
        // twice.
        EXPECT_EQ(state.previewPaneDrag(), 0);
        EXPECT_EQ(browser->previewColumn()->width(), int(c.stored));
    }
    // The defaults are shared beyond this test, so the stored width is taken out again.
    UserDefaults::standard().remove(MainViewState::previewPaneWidthKey);
}

TEST_F(BrowserViewTest, ExpandButtonCoversTheBrowserAndRestores)
{
    // A memory is chosen first so that the preview has something to expand.
    click(0);
    NolvarisButton *expand = browser->previewColumn()->expandButton();
    ASSERT_NE(expand, nullptr);
    EXPECT_EQ(expand->text(), QStringLiteral("Expand Preview"));
    expand->click();
    settleEvents();
    EXPECT_TRUE(state.isPreviewExpanded);
    EXPECT_TRUE(browser->expandedPreview()->isVisible());
    // The expanded preview is a second container laid over the whole browser, with its own button
    // and text; the split view underneath is not resized.
    EXPECT_EQ(browser->expandedPreview()->geometry(), browser->rect());
    ASSERT_NE(browser->expandedPreview()->expandButton(), nullptr);
    EXPECT_EQ(browser->expandedPreview()->expandButton()->text(), QStringLiteral("Restore Split"));
    EXPECT_EQ(browser->expandedPreview()->expandButton()->toolTip(), QStringLiteral("Restore card grid (Escape)"));
    // Restoring goes through the button of the covering container, the one a user can reach at
    // this point.
    browser->expandedPreview()->expandButton()->click();
    settleEvents();
    EXPECT_FALSE(state.isPreviewExpanded);
    EXPECT_FALSE(browser->expandedPreview()->isVisible());
}

// The chosen memory's pane stays while its edits from the phone start and end; only its flag changes.
TEST_F(BrowserViewTest, ThePreviewStaysWhenTheMemorysPhoneEditsStartAndEnd)
{
    // A plain widget stands in for the real preview and keeps the pending flag as a property, so
    // the test can tell an updated pane from a rebuilt one. The factory has to be set before the
    // click that makes the preview.
    PreviewContainer::setMemoryPreviewFactory([](const VeskItem &, bool pending, QWidget *parent) {
        auto *preview = new QWidget(parent);
        preview->setObjectName(QStringLiteral("FakePreview"));
        preview->setProperty("isSyncPending", pending);
        return preview;
    });
    click(0);
    QWidget *preview = browser->previewColumn()->findChild<QWidget *>(QStringLiteral("FakePreview"));
    ASSERT_NE(preview, nullptr);
    for (const bool pending : {true, false}) {
        if (pending)
            state.pendingMobileMemoryIDs.insert(at(0));
        else
            state.pendingMobileMemoryIDs.clear();
        // The set of pending ids is a plain member that announces nothing when it changes, so the
        // signal is sent by hand.
        Q_EMIT state.syncMarksChanged();
        settleEvents();
        // The same pointer means the same widget; a rebuilt pane would lose what the user was
        // doing in it.
        EXPECT_EQ(browser->previewColumn()->findChild<QWidget *>(QStringLiteral("FakePreview")), preview);
        EXPECT_EQ(preview->property("isSyncPending").toBool(), pending);
    }
    // The factory is static and would outlive this test, so an empty one is put back.
    PreviewContainer::setMemoryPreviewFactory({});
}

// A card whose phone edits are arriving shows turning arrows that explain themselves; other cards show none.
TEST_F(BrowserViewTest, ArrivingPhoneEditsTurnTheCardsArrowsAndExplainThem)
{
    state.pendingMobileMemoryIDs.insert(at(0));
    Q_EMIT state.syncMarksChanged();
    settleEvents();
    // A delegate of the test's own, used to find the arrows' place and to draw cards at a chosen
    // turn without touching the grid's delegate.
    VeskCardDelegate probe;
    // Row 0 has arriving edits and row 1 has none, so the second round is the control for the
    // first.
    for (const int row : {0, 1}) {
        SCOPED_TRACE(row);
        const bool pending = row == 0;
        const QModelIndex index = grid()->gridModel()->index(row);
        EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(),
                  pending ? QStringLiteral("Syncing from iPhone") : QString());
        // The place is worked out for both cards, so the one without arrows is asked for its
        // tooltip where they would be.
        const QPoint at = probe.syncSymbolRect(grid()->cellFrame(row), grid()->shownCard(row)).center().toPoint();
        QHelpEvent help(QEvent::ToolTip, at, grid()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid()->viewport(), &help);
        // A hidden tooltip is read as empty text, which lets one comparison serve both rows.
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(),
                  pending ? QStringLiteral("Receiving changes from iPhone") : QString());
        QToolTip::hideText();
        // Qt hides a tooltip with a short delay; without the wait the text of row 0 could still be
        // on screen when row 1 is checked.
        ASSERT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
    }

    // The arrows turn from one frame to the next; a card without them looks the same at every turn.
    const NolvarisTheme theme = NolvarisTheme::forScheme(true);
    // Size, background, card and theme are the same in each drawing of a row, so two images of it
    // can differ only through the turn.
    const auto draw = [&](int row, double turn) {
        probe.setSyncTurn(turn);
        QImage image(QSize(360, 260), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        const VeskCard card = grid()->shownCard(row);
        probe.paintCard(painter, QRectF(20, 20, 300, VeskCard::height), card, card.look(), theme, nullptr, 1.0);
        return image;
    };
    // The pending card must change between turns 0 and 45; the other must give equal images, which
    // shows that the difference comes from the arrows.
    EXPECT_NE(draw(0, 0), draw(0, 45));
    EXPECT_EQ(draw(1, 0), draw(1, 45));
    // Clears the mark and announces it, so the browser does not end the test with a card still
    // syncing.
    state.pendingMobileMemoryIDs.clear();
    Q_EMIT state.syncMarksChanged();
}

TEST_F(BrowserViewTest, ANewMemoryIsListedFirst)
{
    // The six fixture memories reach at most five seconds past the start, so a minute ahead makes
    // this one the newest.
    const VeskItem added = addItem(QStringLiteral("Just added"), QDateTime::currentDateTime().addSecs(60));
    settleEvents();
    ASSERT_EQ(grid()->gridModel()->rowCount(), 7);
    EXPECT_EQ(grid()->gridModel()->item(0).id, added.id);
    // at() still uses the order noted by the setup, so this is the former first card, moved down
    // by one.
    EXPECT_EQ(grid()->gridModel()->item(1).id, at(0));
}

TEST_F(BrowserViewTest, RecentBannerShowsPast120AndItsButtonShowsAll)
{
    // A day back, and older with each step, so these memories line up behind the six of the
    // fixture.
    const QDateTime start = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < 115; ++i)
        addItem(QStringLiteral("Older %1").arg(i), start.addSecs(-i));
    settleEvents();
    ASSERT_EQ(store->items().size(), 121);
    // 6 + 115 = 121 memories are in the store, one more than the recent list takes, so the last
    // one is left out.
    EXPECT_EQ(grid()->gridModel()->rowCount(), 120);
    // isHidden() reads the banner's own flag, while isVisible() would also depend on the widgets
    // around it.
    EXPECT_FALSE(browser->recentBanner()->isHidden());
    auto *showAll = browser->recentBanner()->findChild<NolvarisButton *>(QStringLiteral("RecentBannerShowAll"));
    ASSERT_NE(showAll, nullptr);
    EXPECT_EQ(showAll->text(), QStringLiteral("Show All 121"));
    showAll->click();
    settleEvents();
    EXPECT_TRUE(state.showingAllVesks());
    EXPECT_EQ(grid()->gridModel()->rowCount(), 121);
    EXPECT_TRUE(browser->recentBanner()->isHidden());
    EXPECT_EQ(browser->headerRow()->heading().title, QStringLiteral("All Memories"));
    // The footer sits after the last row.
    grid()->verticalScrollBar()->setValue(grid()->verticalScrollBar()->maximum());
    // Index 120 is the 121st and last card. At the end of the scroll range its lower edge must lie
    // within the viewport, so the footer does not push it out of reach or cover the row.
    EXPECT_LE(grid()->cellFrame(120).bottom(), grid()->viewport()->height());
}

} // namespace
