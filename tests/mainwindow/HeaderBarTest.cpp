/*
 * Drives the header bar inside a real ContentView with key events, clicks and resizes, then checks
 * what reaches the store, the view state and the dialogs. Typed text travels from the search field
 * into the store's search, and text written by the store comes back into the field. The prompt
 * tests start from the view's actions, fetch the open dialog from the view, press its buttons by
 * label and settle events before they read the state again. The window id that the view asks to
 * open is recorded in a list. The appearance functions are static and are tested without a window.
 */
#include "MainWindowTestSupport.h"
#include "ui/NolvarisButton.h"
#include "mainwindow/ContentView.h"
#include "mainwindow/HeaderBar.h"
#include "mainwindow/WorkspaceViews.h"
#include "platform/NotificationHub.h"
#include "support/ShownMenus.h"
#include "store/SearchStages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QKeyEvent>
#include <QToolButton>

namespace {

// Sends the press and the release straight to the target, so both handlers have run when this
// returns. A line edit inserts the event's text and not its key code, which is why Backspace,
// Return and Escape pass no text. The target has to survive the press, because the release goes to
// the same pointer.
void pressHeaderKey(QWidget *target, int key, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Sends one press and release for each character, so the store sees each partial text as it would
// from a keyboard. Qt's codes for Latin letters are those of the capitals: 'r' goes out with key
// 0x52, which is Qt::Key_R, and with the text "r", so the case typed is the case inserted.
void typeIntoHeader(QWidget *target, const QString &text)
{
    for (const QChar character : text)
        pressHeaderKey(target, character.toUpper().unicode(), QString(character));
}

// Members are destroyed in reverse order of declaration, so the view goes before the viewState it
// was built with. Keep that order when adding fields.
class HeaderBarTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // The optional second argument is ignored; the tests look at the window id alone.
        view = std::make_unique<ContentView>(
            viewState, [this](const QString &id, const std::optional<QString> &) { opened << id; });
        view->setStore(store.get());
        // At 1400 points the view shows the full workspace, whose header is under test; 900
        // points, used further down, brings the compact one.
        view->resize(1400, 820);
        view->show();
        // A widget reports hasFocus() only while its window is the active one, so the focus checks
        // depend on this call and on the events settled after it.
        QApplication::setActiveWindow(view.get());
        settleEvents();
        header = view->fullWorkspace()->headerBar();
    }
    SearchField *search() const { return header->searchField(); }
    // Searches at any depth and returns the first button whose raw text matches exactly, so a
    // mnemonic '&' in a label would count as part of it. The result is nullptr when nothing
    // matches, and most callers use it directly, so the label they pass must be the one the dialog
    // really has.
    QAbstractButton *promptButton(QWidget *dialog, const QString &text) const
    {
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    // Gathers the labels at any depth, hidden ones included. A match therefore proves that the
    // dialog holds the text, not that it is on screen.
    QStringList promptTexts(QWidget *dialog) const
    {
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts << label->text();
        return texts;
    }

    // Works on the shared standard defaults, not on a copy made for the test.
    MainViewState viewState{UserDefaults::standard()};
    std::unique_ptr<ContentView> view;
    // Borrowed from the view's full workspace and valid only as long as the view lives.
    HeaderBar *header = nullptr;
    // Ids of the windows the view asked to open, in the order of the requests.
    QStringList opened;
};

// The symbol and the tooltip ask whether the mode is "dark", while the colours ask whether it is
// "light". An unknown mode such as "sepia" therefore gets the light symbol and tooltip but not the
// light colours. "Dark" with a capital counts as unknown too, since the comparison respects case.
TEST(HeaderAppearance, SymbolTooltipAndColoursFollowTheirOwnTests)
{
    const struct
    {
        QString mode;
        QString symbol;
        QString tooltip;
        bool lightColours;
    } cases[] = {
        {"dark", "moon.fill", "Appearance: Dark", false},
        {"light", "sun.max", "Appearance: Light", true},
        {"sepia", "sun.max", "Appearance: Light", false},
        {"Dark", "sun.max", "Appearance: Light", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HeaderBar::appearanceSymbol(c.mode), c.symbol) << c.mode.toStdString();
        EXPECT_EQ(HeaderBar::appearanceToolTip(c.mode), c.tooltip) << c.mode.toStdString();
        EXPECT_EQ(HeaderBar::usesLightColours(c.mode), c.lightColours) << c.mode.toStdString();
    }
}

// Back from the compact size the keyboard stays with the window (its keys work), not in the search field.
TEST_F(HeaderBarTest, BackFromTheCompactSizeTheKeyboardStaysWithTheWindow)
{
    // The first pass starts with the focus on the view itself, the second with it in the search
    // field; both have to end in the same place.
    for (const bool searchHadIt : {false, true}) {
        if (searchHadIt)
            search()->setFocused(true);
        else
            view->setFocus(Qt::OtherFocusReason);
        settleEvents();
        view->resize(900, 820);
        settleEvents();
        // Without this check the test could pass at a width that never left the full workspace.
        ASSERT_TRUE(view->isShowingCompactWorkspace());
        view->resize(1400, 820);
        settleEvents();
        ASSERT_FALSE(view->isShowingCompactWorkspace());
        // The widget's own focus and the flag in the state are checked separately, because one
        // could be reset without the other.
        EXPECT_FALSE(search()->editor()->hasFocus()) << searchHadIt;
        EXPECT_FALSE(viewState.searchFieldIsFocused) << searchHadIt;
        EXPECT_EQ(view->window()->focusWidget(), view.get()) << searchHadIt;
    }
}

// The header's entries that remove something read in red: Delete Selected… and Clear Library…, and a group's Delete….
TEST_F(HeaderBarTest, DestructiveMenuEntriesReadInRed)
{
    const QString ellipsis = QString(QChar(0x2026));
    const VeskItem kept = addItem(QStringLiteral("kept"));
    // The second argument is the multi-selection. "Delete Selected…" is in the menu only while
    // that set has a member, so a single selection would not be enough here.
    store->setSelection(kept.id, {kept.id});
    ASSERT_TRUE(store->createGroup(QStringLiteral("Trips")));
    settleEvents();
    auto *library = view->findChild<QToolButton *>(QStringLiteral("LibraryActionsMenuButton"));
    ASSERT_NE(library, nullptr);
    QMenu *libraryMenu = library->menu();
    // The picture is taken once and handed to each count below, so all entries are measured in the
    // same drawing.
    const QImage shownLibrary = ShownMenus::drawn(*libraryMenu);
    for (const QString &title : {"Delete Selected" + ellipsis, "Clear Library" + ellipsis}) {
        QAction *entry = ShownMenus::entry(*libraryMenu, title);
        ASSERT_NE(entry, nullptr) << title.toStdString();
        // More than 10 red pixels stands for red lettering; the ordinary entries below are held to
        // exactly 0, which shows that the red belongs to these entries and not to the menu as a
        // whole.
        EXPECT_GT(ShownMenus::redPixels(*libraryMenu, shownLibrary, entry), 10) << title.toStdString();
    }
    EXPECT_EQ(ShownMenus::redPixels(*libraryMenu, shownLibrary, ShownMenus::entry(*libraryMenu, "About NOLVARIS")), 0);

    auto *groups = view->findChild<QToolButton *>(QStringLiteral("ManageGroupsMenuButton"));
    ASSERT_NE(groups, nullptr);
    ShownMenus::drawn(*groups->menu()); // fills it
    QAction *manage = ShownMenus::entry(*groups->menu(), "Manage Groups");
    ASSERT_TRUE(manage && manage->menu());
    QAction *trips = ShownMenus::entry(*manage->menu(), "Trips");
    ASSERT_TRUE(trips && trips->menu());
    QMenu *group = trips->menu();
    // A submenu is a menu of its own and needs its own picture; the one drawn for its parent does
    // not show these entries.
    const QImage shownGroup = ShownMenus::drawn(*group);
    EXPECT_GT(ShownMenus::redPixels(*group, shownGroup, ShownMenus::entry(*group, "Delete" + ellipsis)), 10);
    EXPECT_EQ(ShownMenus::redPixels(*group, shownGroup, ShownMenus::entry(*group, "Rename" + ellipsis)), 0);
}

// Pins sizes, tooltips and accessible texts at the fixture's width of 1400, then repeats the size
// checks on a narrower header that stands alone.
TEST_F(HeaderBarTest, LaysOutItsControlsAt68Points)
{
    EXPECT_EQ(header->height(), 68);
    EXPECT_EQ(header->manageGroupsButton()->size(), QSize(44, 34));
    EXPECT_EQ(header->libraryActionsButton()->size(), QSize(44, 34));
    EXPECT_EQ(header->newNoteButton()->size(), QSize(29, 28));
    EXPECT_EQ(header->appearanceButton()->size(), QSize(25, 28));
    EXPECT_EQ(search()->height(), 36);
    EXPECT_EQ(search()->width(), 480);
    EXPECT_EQ(header->manageGroupsButton()->toolTip(), QStringLiteral("Browse and manage Groups"));
    EXPECT_EQ(header->libraryActionsButton()->toolTip(), QStringLiteral("Library Actions"));
    EXPECT_EQ(header->newNoteButton()->toolTip(), QStringLiteral("New Note"));
    EXPECT_EQ(header->appearanceButton()->accessibleName(), QStringLiteral("Change NOLVARIS appearance"));
    EXPECT_EQ(search()->toolTip(), QStringLiteral("Search your memories"));
    EXPECT_EQ(search()->editor()->placeholderText(), QStringLiteral("What do you want to remember?"));

    // In a narrow row the field gives way, down to 220 points, before the controls do.
    HeaderBar narrow(viewState);
    // At 800 points the field gets 312, so the rest of the row takes 488. With the same rest, 600
    // points would leave 112, which is below the smallest width, so the field stops at 220. At
    // 1400 the rest would leave 912, yet the field stays at the 480 checked above.
    for (const auto &[width, fieldWidth] : {std::pair{800, 312}, std::pair{600, 220}}) {
        narrow.resize(width, HeaderBar::barHeight);
        narrow.show();
        settleEvents();
        EXPECT_EQ(narrow.searchField()->width(), fieldWidth) << width;
        EXPECT_EQ(narrow.newNoteButton()->size(), QSize(29, 28));
        EXPECT_EQ(narrow.manageGroupsButton()->size(), QSize(44, 34));
    }

    // The click travels through the view to the fixture's callback, which makes the recorded id
    // the whole visible effect.
    header->newNoteButton()->click();
    EXPECT_EQ(opened, QStringList{"nolvaris-new-memory"});
}

// Goes both ways between field and store. The clear button depends on whether the text is empty,
// not on whether it has anything to search for.
TEST_F(HeaderBarTest, TypingWritesTheSearchTextAndTheClearButtonFollowsIt)
{
    search()->editor()->setFocus();
    typeIntoHeader(search()->editor(), QStringLiteral("r"));
    EXPECT_EQ(store->search().searchText(), QStringLiteral("r"));
    EXPECT_TRUE(search()->clearButton()->isVisibleTo(search()));
    pressHeaderKey(search()->editor(), Qt::Key_Backspace);
    EXPECT_EQ(store->search().searchText(), QString());
    EXPECT_FALSE(search()->clearButton()->isVisibleTo(search()));
    // One blank is enough to show the clear button, so the text is not trimmed before that
    // decision.
    typeIntoHeader(search()->editor(), QStringLiteral(" "));
    EXPECT_TRUE(search()->clearButton()->isVisibleTo(search()));

    search()->clearButton()->click();
    EXPECT_EQ(store->search().searchText(), QString());
    EXPECT_EQ(search()->editor()->text(), QString());
    EXPECT_FALSE(search()->clearButton()->isVisibleTo(search()));

    // Another writer's text shows in the field, with the clear button, without focus.
    search()->editor()->clearFocus();
    store->searchTag(QStringLiteral("travel"));
    // Compared with the store's own text and not with "travel", so the test does not depend on how
    // searchTag words its query.
    EXPECT_EQ(search()->editor()->text(), store->search().searchText());
    EXPECT_FALSE(store->search().searchText().isEmpty());
    EXPECT_TRUE(search()->clearButton()->isVisibleTo(search()));
}

TEST_F(HeaderBarTest, ReturnTakesTheFirstResultAndTheSummonGivesTheFieldFocusBack)
{
    addItem(QStringLiteral("Harbour walk"));
    // Starts with nothing selected, so the selection found after Return must come from Return.
    store->setSelection(std::nullopt, {});
    search()->setFocused(true);
    typeIntoHeader(search()->editor(), QStringLiteral("harbour"));
    // Results appear only once the search delay has passed on the test's clock; without this step
    // Return would have no first result to take.
    clock.advance(SearchStages::fastSearchDelayMs);
    ASSERT_EQ(store->search().filteredItems().size(), 1);
    pressHeaderKey(search()->editor(), Qt::Key_Return);
    EXPECT_EQ(store->selectedID(), store->search().filteredItems().first().id);
    EXPECT_FALSE(viewState.searchFieldIsFocused);
    EXPECT_FALSE(search()->editor()->hasFocus());
    // Taking a result gives up the focus but leaves the query in the field.
    EXPECT_EQ(search()->editor()->text(), QStringLiteral("harbour"));

    NotificationHub::shared().post(MainWindowReactions::summonSearchNotification);
    // Waits up to 2000 ms instead of checking at once, so the test does not rely on the hub
    // delivering within post().
    ASSERT_TRUE(waitUntil([&] { return viewState.searchFieldIsFocused; }, 2000));
    EXPECT_TRUE(search()->editor()->hasFocus());
}

TEST_F(HeaderBarTest, RenamePromptKeepsRenameDisabledForBlankNamesAndClearsOnEveryWayOut)
{
    const VeskItem item = addItem(QStringLiteral("Harbour notes"));
    // The first pass leaves through Cancel, the second through Escape. Opening the prompt a second
    // time also shows that the first way out left nothing behind.
    for (const bool escape : {false, true}) {
        view->actions()->beginRename(item);
        QDialog *prompt = view->openPrompt();
        ASSERT_NE(prompt, nullptr);
        EXPECT_TRUE(promptTexts(prompt).contains(QStringLiteral("Rename Memory")));
        EXPECT_TRUE(promptTexts(prompt).contains(
            QStringLiteral("Give this memory a meaningful name. The original file stays unchanged.")));
        auto *field = prompt->findChild<QLineEdit *>(QStringLiteral("PromptField"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("Harbour notes"));
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Name"));
        // Three blanks are text to the line edit but no name to the prompt, so the button has to
        // judge the trimmed text.
        field->setText(QStringLiteral("   "));
        EXPECT_FALSE(promptButton(prompt, QStringLiteral("Rename"))->isEnabled());
        // The key goes to the field, as it would from a user who is typing. A line edit does not
        // consume Escape, so the event moves up to the dialog, which closes on it.
        if (escape)
            pressHeaderKey(field, Qt::Key_Escape);
        else
            promptButton(prompt, QStringLiteral("Cancel"))->click();
        settleEvents();
        EXPECT_FALSE(viewState.pendingRenameItemID);
        EXPECT_EQ(view->openPrompt(), nullptr);
    }

    view->actions()->beginRename(item);
    QDialog *prompt = view->openPrompt();
    // The blanks at both ends must be gone from the stored title; the button is enabled because a
    // name remains between them.
    prompt->findChild<QLineEdit *>(QStringLiteral("PromptField"))->setText(QStringLiteral(" Harbour scan "));
    promptButton(prompt, QStringLiteral("Rename"))->click();
    settleEvents();
    EXPECT_FALSE(viewState.pendingRenameItemID);
    EXPECT_EQ(store->items().first().title, QStringLiteral("Harbour scan"));
}

// Walks one group through creation, renaming and deletion, so each part relies on the state the
// part before it left.
TEST_F(HeaderBarTest, GroupPromptsShowTheirTextsAndDeleteAsksWithADestructiveButton)
{
    const VeskItem item = addItem(QStringLiteral("Receipt"));
    view->actions()->beginNewGroup(item);
    QDialog *prompt = view->openPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(promptTexts(prompt).contains(QStringLiteral("New Group")));
    EXPECT_TRUE(promptTexts(prompt).contains(QStringLiteral("Create an optional group for this memory.")));
    // The field starts empty here, and that disables the button just as a blank name does.
    EXPECT_FALSE(promptButton(prompt, QStringLiteral("Create"))->isEnabled());
    prompt->findChild<QLineEdit *>(QStringLiteral("PromptField"))->setText(QStringLiteral("Taxes"));
    promptButton(prompt, QStringLiteral("Create"))->click();
    settleEvents();
    ASSERT_EQ(store->groups().size(), 1);
    const VeskGroup taxes = store->groups().first();

    view->actions()->beginRenameGroup(taxes);
    prompt = view->openPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(promptTexts(prompt).contains(QStringLiteral("Rename Group")));
    EXPECT_TRUE(promptTexts(prompt).contains(QStringLiteral("Change the name of this group.")));
    EXPECT_EQ(prompt->findChild<QLineEdit *>(QStringLiteral("PromptField"))->text(), QStringLiteral("Taxes"));
    // Closing the dialog itself, without any button, must also count as cancelling and reset the
    // state.
    prompt->close();
    settleEvents();
    EXPECT_FALSE(viewState.showingRenameGroupPrompt);
    EXPECT_FALSE(viewState.editingGroupID);

    // Filters on the group that is about to go, so that the move to the ungrouped filter after the
    // deletion can be seen.
    viewState.setGroupFilter(VeskGroupFilter::group(taxes.id));
    view->actions()->requestDeleteGroup(taxes);
    QMessageBox *box = view->openConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Delete this group?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("The memories stay in NOLVARIS and return to No Group."));
    QAbstractButton *remove = promptButton(box, QStringLiteral("Delete Group"));
    ASSERT_NE(remove, nullptr);
    // The role, not the label, tells the message box which button is destructive and which one
    // rejects.
    EXPECT_EQ(box->buttonRole(remove), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->buttonRole(promptButton(box, QStringLiteral("Cancel"))), QMessageBox::RejectRole);
    remove->click();
    settleEvents();
    EXPECT_TRUE(store->groups().isEmpty());
    EXPECT_EQ(viewState.groupFilter(), VeskGroupFilter::ungrouped());
    EXPECT_FALSE(viewState.showingDeleteGroupConfirmation);
}

TEST_F(HeaderBarTest, CleanupSheetShowsItsEmptyStateAndItsCount)
{
    // The library is still empty, and the sheet opens all the same, with a message in place of a
    // list.
    view->actions()->beginFilenameCleanup();
    QDialog *sheet = view->openPrompt();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(640, 520));
    EXPECT_TRUE(promptTexts(sheet).contains(QStringLiteral("Nothing to clean up")));
    EXPECT_FALSE(promptButton(sheet, QStringLiteral("Apply Changes"))->isEnabled());
    promptButton(sheet, QStringLiteral("Close"))->click();
    settleEvents();
    EXPECT_FALSE(viewState.showingFilenameCleanup);

    // Built by hand because the cleanup needs an image with a file path and a camera-style title.
    // The test creates no file at that path; the title is what the cleanup is to change.
    VeskItem camera;
    camera.id = QUuid::createUuid();
    camera.title = QStringLiteral("IMG_4821.JPG");
    camera.kind = VeskKind::image;
    camera.filePath = TestEnvironment::dataHome() + QStringLiteral("/IMG_4821.JPG");
    camera.createdAt = QDateTime::currentDateTime();
    static_cast<Library &>(*store).insertNewItem(camera);
    view->actions()->beginFilenameCleanup();
    sheet = view->openPrompt();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(promptTexts(sheet).contains(QStringLiteral("1 title will change")));
    EXPECT_TRUE(promptTexts(sheet).contains(QStringLiteral("IMG_4821.JPG")));
    promptButton(sheet, QStringLiteral("Apply Changes"))->click();
    settleEvents();
    // Apply replaces the sheet with a message box, and openPrompt() now returns that one, so the
    // old sheet pointer must not be used from here on.
    QDialog *done = view->openPrompt();
    ASSERT_NE(done, nullptr);
    auto *box = qobject_cast<QMessageBox *>(done);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Filename Cleanup Complete"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Updated 1 memory title."));
    promptButton(box, QStringLiteral("OK"))->click();
    settleEvents();
    // The count is optional, and OK empties it; a count of zero would still be a value.
    EXPECT_FALSE(viewState.cleanupFinishedCount);
}

} // namespace
