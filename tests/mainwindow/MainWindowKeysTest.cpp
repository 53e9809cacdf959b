/*
 * Checks how key presses become actions, in two layers. The first tests pass keys straight to
 * handleKey and read its result: true means the window took the key, false that it goes on to
 * whatever has the keyboard. The outcome depends on the search field's focus flag, on whether text
 * is being edited, and on the selection, the search text and the preview panel. The later tests
 * show a real ContentView and send Qt key events, to check that the monitor acts on its own
 * window's keys and leaves editors, dialogs and other windows alone.
 */
#include "MainWindowTestSupport.h"
#include "mainview/WindowCatalog.h"
#include "mainview/QuickLook.h"
#include "mainwindow/ContentView.h"
#include "mainwindow/MainWindowKeyMonitor.h"
#include "mainwindow/VeskQuickLookController.h"
#include "support/LinkOpenRecorder.h"
#include "store/SearchStages.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <functional>

namespace {

// Goes through a QKeyEvent, so the conversion to MainWindowKey is exercised as well.
MainWindowKey keyPress(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    return MainWindowKey::from(event);
}

// Holds three memories with nothing selected and an empty step log. The visible list is the one
// from set-up, so at() keeps its meaning when a test adds files later.
class MainWindowKeysTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        const QDateTime start = QDateTime::currentDateTime();
        for (int i = 0; i < 3; ++i)
            addItem(QStringLiteral("Memory %1").arg(i), start.addSecs(i));
        store->setSelection(std::nullopt, {});
        visible = actions->visibleItems();
        ASSERT_EQ(visible.size(), 3);
        steps.clear();
    }
    // The controller is shared and outlives the test. A panel left open would change what Space
    // and Escape do in the next one.
    void TearDown() override { VeskQuickLookController::shared().close(); }

    QUuid at(int index) const { return visible.at(index).id; }
    // Calls the handler without sending an event. The caller says whether an editor has the
    // keyboard, while the search field's focus is read from the state.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool editingText = false)
    {
        return actions->handleKey(keyPress(key, modifiers), editingText);
    }
    // A memory with a stored file in the temporary folder, selected.
    VeskItem addFileItem(const QString &name, const QByteArray &bytes = "hello")
    {
        VeskItem item = addItem(name);
        item.kind = VeskKind::file;
        item.text.reset();
        item.filePath = writeTempFile(name, bytes);
        // The changes above are made to a local copy, and the store sees them only through this
        // call.
        store->updateItem(item);
        return item;
    }

    QVector<VeskItem> visible;
};

// One key in one keyboard situation that handleKey must answer with false.
struct HandedOnCase
{
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool searchFocused;
    bool editingText;
};

TEST_F(MainWindowKeysTest, KeysTheWindowDoesNotAnswerAreHandedOnUntouched)
{
    // The same key can have different owners: Ctrl+A and Space belong to the search field while it
    // has focus and act on the grid otherwise. Backspace, Delete and Ctrl+Shift+O are handed on
    // because there is nothing to act on, so those rows need an empty selection.
    const QVector<HandedOnCase> cases{
        {"typing in the search field", Qt::Key_X, Qt::NoModifier, true, false},
        {"left in the search field", Qt::Key_Left, Qt::NoModifier, true, false},
        {"right in the search field", Qt::Key_Right, Qt::NoModifier, true, false},
        {"delete in the search field", Qt::Key_Backspace, Qt::NoModifier, true, false},
        {"space in the search field", Qt::Key_Space, Qt::NoModifier, true, false},
        {"select all in the search field", Qt::Key_A, Qt::ControlModifier, true, false},
        {"down in an editor", Qt::Key_Down, Qt::NoModifier, false, true},
        {"return in an editor", Qt::Key_Return, Qt::NoModifier, false, true},
        {"escape in an editor", Qt::Key_Escape, Qt::NoModifier, false, true},
        {"ctrl-f in an editor", Qt::Key_F, Qt::ControlModifier, false, true},
        {"delete with nothing selected", Qt::Key_Backspace, Qt::NoModifier, false, false},
        {"forward delete with nothing selected", Qt::Key_Delete, Qt::NoModifier, false, false},
        {"ctrl-shift-o without a stored file", Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier, false, false},
        {"a plain letter", Qt::Key_A, Qt::NoModifier, false, false},
        {"tab", Qt::Key_Tab, Qt::NoModifier, false, false},
    };
    for (const HandedOnCase &entry : cases) {
        state.searchFieldIsFocused = entry.searchFocused;
        EXPECT_FALSE(press(entry.key, entry.modifiers, entry.editingText)) << entry.name;
        // No row resets the selection, so a key that changed it would make the later rows fail
        // too.
        EXPECT_FALSE(store->selectedID().has_value()) << entry.name;
        EXPECT_FALSE(state.showingDeleteConfirmation) << entry.name;
    }
    EXPECT_TRUE(recordedSelections().isEmpty());
}

// A key and the index in the visible list that it selects.
struct MoveKeyCase
{
    int key;
    Qt::KeyboardModifiers modifiers;
    int landsOn; // from no selection
};

TEST_F(MainWindowKeysTest, ArrowsMoveTheSelectionAndCountItsUse)
{
    // Down and Right step forward, Up and Left step back, so from no selection they enter at index
    // 0 or 2. Ctrl and the keypad flag make no difference to an arrow.
    const QVector<MoveKeyCase> cases{
        {Qt::Key_Down, Qt::NoModifier, 0},  {Qt::Key_Right, Qt::NoModifier, 0},
        {Qt::Key_Up, Qt::NoModifier, 2},    {Qt::Key_Left, Qt::NoModifier, 2},
        {Qt::Key_Down, Qt::ControlModifier, 0}, {Qt::Key_Left, Qt::ControlModifier, 2},
        {Qt::Key_Down, Qt::KeypadModifier, 0},
    };
    for (const MoveKeyCase &entry : cases) {
        store->setSelection(std::nullopt, {});
        steps.clear();
        EXPECT_TRUE(press(entry.key, entry.modifiers)) << entry.key;
        EXPECT_EQ(store->selectedID(), at(entry.landsOn)) << entry.key;
        EXPECT_EQ(recordedSelections(), QStringList{"recordSelection:" + uuidText(at(entry.landsOn))});
    }
    // The last one stays selected at the end.
    EXPECT_TRUE(press(Qt::Key_Down));
    // The table's last row left index 0 selected, so the three presses land on 1, 2 and 2.
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(store->selectedID(), at(2));
}

TEST_F(MainWindowKeysTest, ShortcutsWithCtrl)
{
    // Opening a window and moving the focus are requested by signal, so the test collects the
    // requests and needs no view.
    QStringList windows;
    QObject::connect(actions.get(), &MainWindowActions::windowRequested,
                     [&](const QString &identifier) { windows << identifier; });
    int focus = 0;
    QObject::connect(actions.get(), &MainWindowActions::searchFieldFocusRequested, [&] { ++focus; });

    EXPECT_TRUE(press(Qt::Key_F, Qt::ControlModifier));
    EXPECT_TRUE(state.searchFieldIsFocused);
    EXPECT_EQ(focus, 1);
    // With the flag still up, Ctrl+A below would be handed on to the search field.
    state.searchFieldIsFocused = false;

    EXPECT_TRUE(press(Qt::Key_N, Qt::ControlModifier));
    EXPECT_EQ(windows, QStringList{WindowIDs::newMemory});

    EXPECT_TRUE(press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(state.isPreviewExpanded);
    EXPECT_TRUE(press(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(state.isPreviewExpanded);

    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                                  Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}) {
        // Cleared in each round, so that the second cannot pass on the result of the first.
        store->setSelection(std::nullopt, {});
        EXPECT_TRUE(press(Qt::Key_A, modifiers));
        EXPECT_EQ(store->selectedIDs(), (QSet<QUuid>{at(0), at(1), at(2)}));
    }

    // Ctrl+Shift+O opens the Original viewer on the selected memory's stored file.
    QStringList originals;
    QObject::connect(actions.get(), &MainWindowActions::originalWindowRequested,
                     [&](const QString &path) { originals << path; });
    // The file is added after the select-all checks, which expect exactly the three memories of
    // the set-up.
    const VeskItem file = addFileItem(QStringLiteral("scan.pdf"));
    store->select(file.id);
    EXPECT_TRUE(press(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(originals, QStringList{*file.filePath});
    // Whatever has the keyboard: the search field, or an editor.
    state.searchFieldIsFocused = true;
    EXPECT_TRUE(press(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier));
    state.searchFieldIsFocused = false;
    EXPECT_TRUE(press(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier, true));
    EXPECT_EQ(originals, (QStringList{*file.filePath, *file.filePath, *file.filePath}));
}

TEST_F(MainWindowKeysTest, DeleteAsksFirstAndDeletesNothingByItself)
{
    for (const int key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        int asked = 0;
        // The slot refers to a counter that ends with this round of the loop, so the connection
        // has to be cut before the next round.
        const QMetaObject::Connection counting =
            QObject::connect(actions.get(), &MainWindowActions::deleteConfirmationRequested, [&] { ++asked; });
        store->select(at(1));
        EXPECT_TRUE(press(key));
        EXPECT_TRUE(state.showingDeleteConfirmation);
        EXPECT_EQ(asked, 1);
        QObject::disconnect(counting);
        // The key only records what would be deleted; the three items remain until a confirmation.
        EXPECT_EQ(actions->pendingDeleteIDs(), QSet<QUuid>{at(1)});
        EXPECT_EQ(store->items().size(), 3);
        actions->cancelDelete();
    }
}

TEST_F(MainWindowKeysTest, InTheSearchFieldUpDownMoveAndReturnTakesTheSelectionAndHandsBackTheKeyboard)
{
    state.searchFieldIsFocused = true;
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(store->selectedID(), at(1));
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(store->selectedID(), at(0));
    EXPECT_TRUE(state.searchFieldIsFocused);

    int released = 0;
    QObject::connect(actions.get(), &MainWindowActions::keyboardReleased, [&] { ++released; });
    store->select(at(2));
    steps.clear();
    const bool pulse = state.surfacePulse;
    // The keypad's Enter counts as Return. Taking the memory that is already selected still
    // records its use, flips the pulse and gives up the focus.
    EXPECT_TRUE(press(Qt::Key_Enter, Qt::KeypadModifier));
    EXPECT_EQ(store->selectedID(), at(2));
    EXPECT_EQ(recordedSelections().size(), 1);
    EXPECT_NE(state.surfacePulse, pulse);
    EXPECT_FALSE(state.searchFieldIsFocused);
    EXPECT_EQ(released, 1);

    // Without a visible selection Return takes the first visible memory.
    state.searchFieldIsFocused = true;
    store->setSelection(std::nullopt, {});
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_EQ(store->selectedID(), at(0));
    // The keyboard is the window's now: Space no longer types.
    EXPECT_TRUE(press(Qt::Key_Space));
}

TEST_F(MainWindowKeysTest, EscapeCollapsesAnExpandedPreviewBeforeAnythingElse)
{
    // Each pair is search focus and text editing. In the third, the expanded preview takes Escape
    // even from an editor, which otherwise keeps that key.
    const std::vector<std::pair<bool, bool>> modes{{false, false}, {true, false}, {false, true}};
    for (const auto &[searchFocused, editing] : modes) {
        state.setPreviewExpanded(true);
        state.searchFieldIsFocused = searchFocused;
        // The text is there to survive: the press that collapses the preview must not also clear
        // the search.
        store->search().setSearchText(QStringLiteral("memory"));
        EXPECT_TRUE(press(Qt::Key_Escape, Qt::NoModifier, editing));
        EXPECT_FALSE(state.isPreviewExpanded);
        EXPECT_EQ(store->search().searchText(), QStringLiteral("memory"));
    }
}

TEST_F(MainWindowKeysTest, EscapePeelsQuickLookThenTheSearchThenTheSelection)
{
    const VeskItem file = addFileItem(QStringLiteral("notes.txt"));
    store->select(file.id);
    actions->toggleQuickLook();
    ASSERT_TRUE(VeskQuickLookController::shared().isPanelVisible());
    // Toggling after the panel has opened gives a set of two with at(0) as the single selection,
    // which has to outlive the search below.
    store->toggleSelection(at(0));
    store->search().setSearchText(QStringLiteral("memory"));

    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(VeskQuickLookController::shared().isPanelVisible());
    EXPECT_EQ(store->search().searchText(), QStringLiteral("memory"));
    EXPECT_EQ(store->selectedIDs().size(), 2);

    // The second press clears the search and the set together, keeps the single selection and
    // raises the focus flag.
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_TRUE(store->search().searchText().isEmpty());
    EXPECT_TRUE(store->selectedIDs().isEmpty());
    EXPECT_EQ(store->selectedID(), at(0));
    EXPECT_TRUE(state.searchFieldIsFocused);

    state.searchFieldIsFocused = false;
    // Search and set are both empty now, so the press raises the focus flag again and leaves at(0)
    // selected.
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_EQ(store->selectedID(), at(0));
    EXPECT_TRUE(state.searchFieldIsFocused);

    // Without a search the selection goes whole; blanks count as no search and stay.
    state.searchFieldIsFocused = false;
    // This fills the set as well as the single selection, and Escape then clears both and leaves
    // the focus flag down.
    store->select(at(1));
    store->search().setSearchText(QStringLiteral("   "));
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(store->selectedID().has_value());
    EXPECT_TRUE(store->selectedIDs().isEmpty());
    EXPECT_EQ(store->search().searchText(), QStringLiteral("   "));
    EXPECT_FALSE(state.searchFieldIsFocused);
}

TEST_F(MainWindowKeysTest, CtrlReturnCopiesANotesText)
{
    store->select(at(1));
    EXPECT_TRUE(press(Qt::Key_Return, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), visible.at(1).text.value());
    ASSERT_TRUE(store->intakeNotice().has_value());
    EXPECT_EQ(store->intakeNotice()->kind, VeskIntakeNoticeKind::captured);
    EXPECT_EQ(store->intakeNotice()->title, QStringLiteral("Copied from NOLVARIS"));
    EXPECT_EQ(store->intakeNotice()->detail, visible.at(1).title);
    EXPECT_EQ(store->intakeNotice()->relatedID, at(1));

    // An empty note copies nothing and says nothing.
    store->setIntakeNotice(std::nullopt);
    // A marker text on the clipboard would be lost if anything, even an empty string, were copied.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    VeskItem empty = visible.at(0);
    // The optional holds a value here, an empty string, which is not the same as having no text.
    empty.text = QString();
    store->updateItem(empty);
    store->select(empty.id);
    EXPECT_TRUE(press(Qt::Key_Return, Qt::ControlModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(store->intakeNotice().has_value());

    // A legacy secure note is only selected.
    VeskItem secure = visible.at(2);
    // The searchable text is what marks the note. Its own text is left in place, so a copy would
    // show up on the clipboard.
    secure.searchableText = QStringLiteral("__vesk_secure__");
    store->updateItem(secure);
    store->select(at(0));
    // Two memories are selected, to show that the action narrows the set to the one it handles.
    store->toggleSelection(secure.id);
    steps.clear();
    actions->openOrCopySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{secure.id});
    EXPECT_EQ(recordedSelections().size(), 1);

    // Nothing selected: Ctrl+Return takes the first visible memory.
    store->setSelection(std::nullopt, {});
    EXPECT_TRUE(press(Qt::Key_Return, Qt::ControlModifier));
    // Read afresh from the actions, because the fixture's list dates from before the updates.
    EXPECT_EQ(store->selectedID(), actions->visibleItems().first().id);
}

// An address and whether it should be opened.
struct OpenCase
{
    const char *address;
    bool opens;
};

TEST_F(MainWindowKeysTest, CtrlReturnOpensOnlyWebAndMailLinks)
{
    // The schemes to be refused are listed too, so that an attempt to open one is recorded and
    // fails its row.
    LinkOpenRecorder recorder({"http", "https", "mailto", "file", "javascript", "ftp", "smb"});
    const QVector<OpenCase> cases{
        {"https://example.com/a", true},   {"http://example.com", true},   {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},     {"javascript:alert(1)", false}, {"ftp://example.com/f", false},
        {"smb://server/share", false},     {"not a link", false},
    };
    for (const OpenCase &entry : cases) {
        recorder.opened.clear();
        VeskItem link = visible.at(0);
        link.kind = VeskKind::url;
        // Without a text the address is what the memory has to offer. The same memory is rewritten
        // for each row.
        link.text.reset();
        link.urlString = QString::fromUtf8(entry.address);
        store->updateItem(link);
        store->select(link.id);
        actions->openOrCopySelection();
        EXPECT_EQ(recorder.opened.size(), entry.opens ? 1 : 0) << entry.address;
    }
}

TEST_F(MainWindowKeysTest, CtrlReturnOpensAStoredFileButNeverRunsOne)
{
    LinkOpenRecorder recorder({"file"});
    const VeskItem document = addFileItem(QStringLiteral("letter.txt"), "Dear you");
    store->select(document.id);
    EXPECT_TRUE(press(Qt::Key_Return, Qt::ControlModifier));
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.first().toLocalFile(), *document.filePath);

    recorder.opened.clear();
    const VeskItem script = addFileItem(QStringLiteral("install.sh"), "#!/bin/sh\necho hi\n");
    store->select(script.id);
    // The key is still taken, but no open request is made for the script.
    EXPECT_TRUE(press(Qt::Key_Return, Qt::ControlModifier));
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(MainWindowKeysTest, SpaceSelectsFirstThenTogglesTheQuickLookPanel)
{
    VeskQuickLookController &quickLook = VeskQuickLookController::shared();
    const VeskItem first = addFileItem(QStringLiteral("first.txt"), "first");
    const VeskItem second = addFileItem(QStringLiteral("second.txt"), "second");
    store->setSelection(std::nullopt, {});
    const QVector<VeskItem> shown = actions->visibleItems();

    // With nothing selected the first press goes into selecting, and the panel waits for another
    // one.
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_EQ(store->selectedID(), shown.first().id);
    EXPECT_FALSE(quickLook.isPanelVisible());

    store->select(second.id);
    EXPECT_TRUE(press(Qt::Key_Space));
    ASSERT_TRUE(quickLook.isPanelVisible());
    EXPECT_EQ(quickLook.previewURL(), QUrl::fromLocalFile(*second.filePath));
    EXPECT_EQ(quickLook.numberOfPreviewItems(), 1);

    // An arrow leaves the panel on its file; Space on another memory switches to its file.
    EXPECT_TRUE(press(Qt::Key_Down));
    // Down needs a memory after the second file in the list, or the selection would stay where it
    // is.
    EXPECT_NE(store->selectedID(), second.id);
    EXPECT_EQ(quickLook.previewURL(), QUrl::fromLocalFile(*second.filePath));
    store->select(first.id);
    // The panel is open on another file, so the press changes its file and does not close it.
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_TRUE(quickLook.isPanelVisible());
    EXPECT_EQ(quickLook.previewURL(), QUrl::fromLocalFile(*first.filePath));

    // The same file again closes it.
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_FALSE(quickLook.isPanelVisible());
    // Closing also empties the panel's list, so asking for item 0 gives nothing.
    EXPECT_EQ(quickLook.numberOfPreviewItems(), 0);
    EXPECT_FALSE(quickLook.previewItem(0).has_value());

    // A note has nothing to preview: it is only selected again.
    store->select(at(0));
    steps.clear();
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_FALSE(quickLook.isPanelVisible());
    EXPECT_EQ(recordedSelections().size(), 1);
}

// The keys reach a file panel only through the one the actions are given: without one a file stays
// unshown; a given one sees each toggle, and Escape closes it before touching the search.
TEST_F(MainWindowKeysTest, SpaceAndEscapeDriveOnlyTheQuickLookTheActionsAreGiven)
{
    // Logs the calls and flips its state on each toggle, whatever the file, so that the actions
    // find the panel open when Escape comes.
    struct RecordingQuickLook : QuickLook
    {
        bool showing = false;
        QList<QUrl> toggled;
        int closes = 0;
        bool isShowing() const override { return showing; }
        void toggle(const QUrl &url) override
        {
            toggled << url;
            showing = !showing;
        }
        void close() override
        {
            ++closes;
            showing = false;
        }
    };
    const VeskItem file = addFileItem(QStringLiteral("notes.txt"));
    store->select(file.id);

    MainWindowActions withoutPanel(*store, state);
    // The key is taken even without a panel, and the shared controller is not used as a fallback.
    EXPECT_TRUE(withoutPanel.handleKey(keyPress(Qt::Key_Space), false));
    EXPECT_FALSE(VeskQuickLookController::shared().isPanelVisible());

    RecordingQuickLook panel;
    // The actions get a plain pointer, so the panel is declared first and outlives them.
    MainWindowActions withPanel(*store, state, nullptr, &panel);
    EXPECT_TRUE(withPanel.handleKey(keyPress(Qt::Key_Space), false));
    EXPECT_EQ(panel.toggled, QList<QUrl>{QUrl::fromLocalFile(*file.filePath)});
    // With a search set, one Escape has two candidates: the panel closes and the text stays.
    store->search().setSearchText(QStringLiteral("notes"));
    EXPECT_TRUE(withPanel.handleKey(keyPress(Qt::Key_Escape), false));
    EXPECT_EQ(panel.closes, 1);
    EXPECT_EQ(store->search().searchText(), QStringLiteral("notes"));
    EXPECT_FALSE(VeskQuickLookController::shared().isPanelVisible());
}

// The key monitor of a shown main window, with real key events.
class MainWindowKeyMonitorTest : public MainWindowKeysTest
{
protected:
    // The base set-up runs first because the view is given the filled store. A focused search
    // field would claim Space and Delete, so both the widget's focus and the state's flag are
    // cleared once the events from showing the view have settled.
    void SetUp() override
    {
        MainWindowKeysTest::SetUp();
        view = std::make_unique<ContentView>(state, [this](const QString &identifier, const std::optional<QString> &) {
            opened.append(identifier);
        });
        view->setStore(store.get());
        view->resize(1400, 820);
        view->show();
        settleEvents();
        // The window's own keys, not the search field's.
        if (QWidget *focus = view->focusWidget())
            focus->clearFocus();
        state.searchFieldIsFocused = false;
    }
    // The view was given the store's pointer and uses the state, so it has to go before the base
    // fixture cleans up.
    void TearDown() override
    {
        view.reset();
        MainWindowKeysTest::TearDown();
    }
    // sendEvent delivers at once, so a test can check the effect on its next line. The event
    // carries no text and so would type nothing into a line edit.
    static bool send(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        event.setAccepted(false);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    QStringList opened;
    std::unique_ptr<ContentView> view;
};

TEST_F(MainWindowKeyMonitorTest, KeysOfTheMainWindowReachItsActions)
{
    send(view.get(), Qt::Key_Down);
    EXPECT_EQ(store->selectedID(), at(0));
    send(view.get(), Qt::Key_Down);
    EXPECT_EQ(store->selectedID(), at(1));
    // The key travels from the event through the view's actions to the callback that the view was
    // built with.
    send(view.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(opened, QStringList{WindowIDs::newMemory});
}

// After a confirmation answered with Escape, a prompt or another window, the keyboard is the
// window's again, as it was after Return: Space and Delete reach its own handling and nothing
// lands in the search field.
TEST_F(MainWindowKeyMonitorTest, AfterADialogOrAnotherWindowTheKeysStillReachTheWindow)
{
    // Keys go to the widget that has the keyboard, or to the view itself when none has it.
    const auto focused = [this]() -> QWidget * {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus : view.get();
    };
    // The text matters here: a line edit inserts the event's text, so a Space that reached the
    // search field would show up in the search.
    const auto typeKey = [](QWidget *target, int key, const QString &text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &event);
    };
    // Each entry opens something that takes the keyboard and then closes it. A failed ASSERT
    // inside leaves its lambda and not the test, so the checks in the loop still run.
    const std::pair<const char *, std::function<void()>> interruptions[] = {
        {"the delete confirmation", [&] {
             send(focused(), Qt::Key_Delete);
             ASSERT_NE(view->openConfirmation(), nullptr);
             send(view->openConfirmation(), Qt::Key_Escape);
         }},
        {"the rename prompt", [&] {
             view->actions()->beginRename(visible.at(0));
             ASSERT_NE(view->openPrompt(), nullptr);
             view->openPrompt()->reject();
         }},
        {"another window", [&] {
             // The window is destroyed when the lambda ends, and the focus it held goes with it.
             QWidget other;
             auto *field = new QLineEdit(&other);
             other.show();
             other.activateWindow();
             field->setFocus();
             settleEvents();
         }},
    };
    for (const auto &[name, interrupt] : interruptions) {
        // Delete needs a selected memory to raise a confirmation, so each round selects one first.
        store->select(at(1));
        view->activateWindow();
        settleEvents();
        send(focused(), Qt::Key_Return);
        interrupt();
        settleEvents();
        view->activateWindow();
        settleEvents();
        // In an inactive window the focus checks below would prove nothing, so the test stops
        // here.
        ASSERT_TRUE(view->isActiveWindow()) << name;
        EXPECT_FALSE(state.searchFieldIsFocused) << name;
        EXPECT_FALSE(MainWindowKeyMonitor::isEditableText(QApplication::focusWidget())) << name;
        typeKey(focused(), Qt::Key_Space, QStringLiteral(" "));
        EXPECT_TRUE(store->search().searchText().isEmpty()) << name;
        send(focused(), Qt::Key_Delete);
        EXPECT_NE(view->openConfirmation(), nullptr) << name;
        // Rejecting keeps at(1) in the store and leaves no dialog open for the next round.
        if (QMessageBox *confirmation = view->openConfirmation())
            confirmation->reject();
        settleEvents();
    }
}

TEST_F(MainWindowKeyMonitorTest, KeysTypedInOtherWindowsNeverActOnTheGrid)
{
    // One memory is selected so that a leaked key would show: Down would move to at(1), Escape
    // would clear the selection and Backspace would ask to delete.
    store->select(at(0));
    QWidget receipts;
    auto *button = new QPushButton(QStringLiteral("Import"), &receipts);
    receipts.show();
    // The dialog has the view as its parent but is a window of its own, so parentage alone must
    // not make its keys count.
    QDialog sheet(view.get());
    auto *field = new QPushButton(QStringLiteral("OK"), &sheet);
    sheet.show();
    settleEvents();

    for (QWidget *target : {static_cast<QWidget *>(button), static_cast<QWidget *>(field)}) {
        for (const int key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Return, Qt::Key_Space, Qt::Key_Backspace,
                              Qt::Key_Escape}) {
            send(target, key);
            EXPECT_EQ(store->selectedID(), at(0)) << key;
            EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{at(0)}) << key;
            EXPECT_FALSE(state.showingDeleteConfirmation) << key;
            EXPECT_FALSE(VeskQuickLookController::shared().isPanelVisible()) << key;
        }
    }
    EXPECT_TRUE(store->search().searchText().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MainWindowKeyMonitorTest, AnEditorInTheWindowKeepsItsKeys)
{
    auto *editor = new QLineEdit(view.get());
    editor->show();
    editor->setFocus();
    settleEvents();
    ASSERT_EQ(view->window()->focusWidget(), editor);
    EXPECT_TRUE(MainWindowKeyMonitor::isEditableText(editor));
    // Nothing is selected yet, so either key would select the first memory if the monitor took it.
    send(editor, Qt::Key_Down);
    send(editor, Qt::Key_Space);
    EXPECT_FALSE(store->selectedID().has_value());
}

TEST_F(MainWindowKeyMonitorTest, ClosingRemovesTheMonitorAndShowingAgainInstallsExactlyOne)
{
    const VeskItem file = addFileItem(QStringLiteral("open.txt"));
    store->select(file.id);
    // Opened to show that hiding the window also closes the panel and drops its file.
    actions->toggleQuickLook();
    ASSERT_TRUE(VeskQuickLookController::shared().isPanelVisible());

    view->hide();
    settleEvents();
    EXPECT_EQ(view->keyboardMonitor(), nullptr);
    EXPECT_FALSE(VeskQuickLookController::shared().isPanelVisible());
    EXPECT_FALSE(VeskQuickLookController::shared().previewURL().has_value());
    store->setSelection(std::nullopt, {});
    // The event still goes to the hidden view, but without a monitor it does not become a move.
    send(view.get(), Qt::Key_Down);
    EXPECT_FALSE(store->selectedID().has_value());

    view->show();
    settleEvents();
    // Hidden and shown again without settling in between, so a quick change must not leave a
    // second monitor behind.
    view->hide();
    view->show();
    settleEvents();
    if (QWidget *focus = view->focusWidget())
        focus->clearFocus();
    state.searchFieldIsFocused = false;
    ASSERT_NE(view->keyboardMonitor(), nullptr);
    // One monitor: one press moves one step.
    send(view.get(), Qt::Key_Down);
    // With two monitors the first press would already reach index 1. The list comes from the
    // actions, because the added file is not in the fixture's snapshot.
    EXPECT_EQ(store->selectedID(), actions->visibleItems().at(0).id);
    send(view.get(), Qt::Key_Down);
    EXPECT_EQ(store->selectedID(), actions->visibleItems().at(1).id);
}

} // namespace
