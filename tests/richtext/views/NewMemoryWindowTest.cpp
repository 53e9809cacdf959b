/*
 * Runs the new-memory window against an opened store and checks what ends up in it. The fixture
 * builds one window on the store and counts its requests to be dismissed; the tests type into the
 * note, press a button or call save(), then read the stored title, text and RTF back. The last
 * test discards that window and opens another through the application shell, covering the route
 * from the action to the stored item.
 */
#include "RichTextViewsTestSupport.h"
#include "ui/NolvarisButton.h"
#include "app/VeskApp.h"
#include "richtext/RtfReader.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/views/NolvarisNewMemoryWindow.h"
#include "richtext/views/RichTextWindows.h"
#include "richtext/views/VeskRichTextController.h"
#include "richtext/views/VeskRichTextEditor.h"
#include "store/StoreTestSupport.h"

#include <QAction>
#include <QLineEdit>

using namespace RichTextViewsTest;

namespace {

class NewMemory : public StoreTest
{
protected:
    void SetUp() override
    {
        TestEnvironment::resetFolders();
        openStore();
        // The window is built from *store, so openStore() has to have run by this point.
        window = std::make_unique<NolvarisNewMemoryWindow>(*store);
        QObject::connect(window.get(), &NolvarisNewMemoryWindow::dismissRequested, [this] { ++dismissed; });
        settleEvents();
    }
    QTextEdit *note() { return window->editor()->textView(); }

    std::unique_ptr<NolvarisNewMemoryWindow> window;
    int dismissed = 0;
};

// The remembered note reads back as it was written: the line after a blank one at the body size too.
TEST_F(NewMemory, RememberedNoteReadsBackInTheSizesItShowed)
{
    typeText(note(), QStringLiteral("gamma one\n\ndelta two"));
    window->rememberButton()->click();
    ASSERT_EQ(store->items().size(), 1);
    const QByteArray rtf = store->richText(store->items().first().id).value_or(QByteArray());
    // In RTF, \plain resets character formatting to the defaults, so size and family set before it
    // would no longer hold for the text after it.
    EXPECT_FALSE(rtf.contains("\\plain")) << rtf.constData();
    const auto stored = RtfReader::read(rtf);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toPlainText(), QStringLiteral("gamma one\n\ndelta two"));
    // "gamma one" fills 0 to 8 and the two line breaks sit at 9 and 10, so 11 is the "d" of
    // "delta", the first character after the blank line.
    for (const int at : {0, 11}) {
        EXPECT_EQ(charAt(*stored, at).fontPointSize(), 15) << at;
        EXPECT_EQ(RichTextAttributes::fontFamily(charAt(*stored, at)), VeskRichTextSupport::systemFont(15).family());
    }
}

TEST_F(NewMemory, BlankNoteCannotBeRememberedWhateverTheName)
{
    EXPECT_FALSE(window->rememberButton()->isEnabled());
    // A filled-in name must not enable the button by itself: spaces and a line break still count
    // as a blank note.
    window->nameField()->setText(QStringLiteral("A name"));
    typeText(note(), QStringLiteral("   \n  "));
    EXPECT_FALSE(window->rememberButton()->isEnabled());
    typeText(note(), QStringLiteral("x"));
    EXPECT_TRUE(window->rememberButton()->isEnabled());
}

TEST_F(NewMemory, RememberStoresTextAndRtfWithCheckboxesAndLinksThenCloses)
{
    typeText(note(), QStringLiteral("buy example.com/x."));
    window->richTextController()->toggleList(VeskRichTextListKind::checklist);
    window->rememberButton()->click();

    ASSERT_EQ(store->items().size(), 1);
    const VeskItem &item = store->items().first();
    EXPECT_EQ(item.kind, VeskKind::text);
    EXPECT_EQ(item.title, QStringLiteral("\u2610 buy example.com/x."));
    EXPECT_EQ(item.text, QStringLiteral("\u2610 buy example.com/x."));
    const QByteArray rtf = store->richText(item.id).value_or(QByteArray());
    EXPECT_TRUE(rtf.contains("vesk-check://toggle"));
    EXPECT_TRUE(rtf.contains("https://example.com/x"));
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(window->draftRichText().isEmpty()) << "the drafts stay";
}

TEST_F(NewMemory, NameIsTrimmedAndABlankNameComesFromTheNote)
{
    window->nameField()->setText(QStringLiteral("  Groceries  "));
    typeText(note(), QStringLiteral("milk"));
    window->save();
    // Saving leaves the drafts in place, so both name and note are reset before the second save.
    window->nameField()->setText(QStringLiteral("   "));
    window->draftRichText().clear();
    // The leading line break makes the first line empty, so the title has to come from the line of
    // 100 letters. It is cut to 72 letters plus an ellipsis, 73 characters in all, and "second"
    // plays no part.
    typeText(note(), QStringLiteral("\n") + QString(100, QChar(u'a')) + QStringLiteral("\nsecond"));
    window->save();
    ASSERT_EQ(store->items().size(), 2);
    // The newest item comes first: the one saved earlier has moved to index 1.
    EXPECT_EQ(store->items().at(1).title, QStringLiteral("Groceries"));
    EXPECT_EQ(store->items().at(0).title, QString(72, QChar(u'a')) + QStringLiteral("\u2026"));
}

TEST_F(NewMemory, CancelClosesAndCreatesNothing)
{
    typeText(note(), QStringLiteral("draft"));
    window->cancelButton()->click();
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(store->items().isEmpty());
}

TEST_F(NewMemory, CtrlNInTheMainWindowOpensOneNewMemoryWindowWhichRememberCloses)
{
    // The fixture's own window is not needed here; the one under test is opened by the shell and
    // looked up by its window ID.
    window.reset();
    UserDefaults defaults(TestEnvironment::configHome() + QStringLiteral("/shell.ini"));
    VeskApp shell(defaults);
    shell.setStore(store.get());
    setupRichText(shell);
    NolvarisWindow *main = shell.showMainWindow();
    QAction *newMemory = main->findChild<QAction *>(QStringLiteral("NewMemoryAction"));
    ASSERT_NE(newMemory, nullptr);
    EXPECT_EQ(newMemory->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    newMemory->trigger();
    // A second trigger while the window is open must not add another, hence exactly one entry in
    // the list below.
    newMemory->trigger();
    const QList<NolvarisWindow *> opened = shell.windows(WindowIDs::newMemory);
    ASSERT_EQ(opened.size(), 1);
    auto *content = qobject_cast<NolvarisNewMemoryWindow *>(opened.first()->content());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(opened.first()->contentArea()->size(), QSize(860, 620));
    EXPECT_GE(content->minimumSize().width(), 640);

    typeText(content->editor()->textView(), QStringLiteral("hello"));
    content->save();
    // Pending events are run before the window list is read, so the closing may finish after
    // save() has returned.
    settleEvents();
    EXPECT_TRUE(shell.windows(WindowIDs::newMemory).isEmpty());
    EXPECT_EQ(store->items().size(), 1);
}

} // namespace
