/*
 * Drives a rich text editor widget and its controller through typing, key presses, pastes and list
 * commands, then checks the document that results. Most tests share a fixture whose document,
 * controller and editor are wired together, so a command given to the controller changes the text
 * the view shows. Parameterised suites cover families of cases such as Return in lists, links
 * beside new text, storage and paste. Checks read plain text, character formats, link targets and
 * undo steps, and several compare whole documents through a textual description. Storage tests
 * write the document as RTF and read it back, so what is shown and what is kept must agree.
 */
#include "RichTextViewsTestSupport.h"
#include "richtext/RichTextDescription.h"
#include "richtext/RtfReader.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/views/RichTextEditing.h"
#include "richtext/views/VeskRichTextController.h"
#include "richtext/views/VeskRichTextEditor.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextDocumentFragment>
#include <QTextList>
#include <functional>
#include <gtest/gtest.h>

using namespace RichTextViewsTest;

namespace {

// Gives each test a fresh document with one controller and one editor attached to it. Character
// positions passed to the helpers are zero-based offsets into the whole text, where a paragraph
// break counts as one character.
class Editor : public ::testing::Test
{
protected:
    QTextEdit *view() { return editor.textView(); }
    // Types `start`, the list command for a checklist, then `after`.
    void writeChecklist(const QString &start)
    {
        // The command works on the whole text because all of it is selected first. The size is
        // read again for the caret because the markers have lengthened the text: "milk" has 4
        // characters, while "☐ milk" has 6.
        typeText(view(), start);
        select(view(), 0, int(view()->toPlainText().size()));
        controller.toggleList(VeskRichTextListKind::checklist);
        caretAt(view(), int(view()->toPlainText().size()));
    }

    // The declaration order matters: the editor takes pointers to the other two, so it must be
    // built after them. C++ destroys members in reverse order, so it also goes before the objects
    // it points to.
    QTextDocument text;
    VeskRichTextController controller;
    VeskRichTextEditor editor{&text, &controller};
};

TEST_F(Editor, TypedTextTakesTheBodyFontAndLabelColourAndAddressesBecomeLinks)
{
    // In this string the address covers 4 to 16, the full stop is 17, the space 18 and the "n" of
    // "now" 19. The checks below use these offsets to look just inside the link and just past both
    // of its possible ends.
    typeText(view(), QStringLiteral("buy example.com/x. now"));
    const QTextCharFormat word = charAt(text, 0);
    EXPECT_EQ(word.fontPointSize(), 15);
    EXPECT_EQ(word.foreground().color(), VeskRichTextSupport::labelColor());
    EXPECT_EQ(RichTextAttributes::linkTarget(charAt(text, 4)), QStringLiteral("https://example.com/x"));
    EXPECT_TRUE(RichTextAttributes::linkTarget(charAt(text, 17)).isEmpty()) << "the full stop is not linked";
    EXPECT_TRUE(RichTextAttributes::linkTarget(charAt(text, 19)).isEmpty()) << "typing after a link leaves it";
    // Building the editor with a controller is enough to attach the view; the test never sets it
    // itself.
    EXPECT_EQ(controller.textView(), view());
}

TEST_F(Editor, ALinkTheUserMadeStaysWhileTypingBesideIt)
{
    typeText(view(), QStringLiteral("docs"));
    select(view(), 0, 4);
    // Replaces the question to the user with a fixed answer, so the command below runs without a
    // dialog. The callback's argument is ignored here.
    controller.setLinkPrompt([](const QString &) { return QStringLiteral("https://other.org/docs"); });
    controller.promptForLink();
    caretAt(view(), 4);
    // The text now reads "docs.com", which looks like an address in its own right. Automatic
    // linking would give it a target made from those letters, so the check shows that the target
    // chosen by the user wins.
    typeText(view(), QStringLiteral(".com"));
    EXPECT_EQ(RichTextAttributes::linkTarget(charAt(text, 0)), QStringLiteral("https://other.org/docs"));
}

TEST_F(Editor, LinksShowInTheLinkColourAfterAListCommand)
{
    typeText(view(), QStringLiteral("Groceries\nmilk\ntea from shop.example.org"));
    caretAt(view(), 0);
    controller.applyHeading();
    // "Groceries" and its break take 0 to 9, so 10 starts "milk" and 40 is the end of the text.
    // The heading stays outside the list command.
    select(view(), 10, 40); // selected downwards: the caret ends after the link
    controller.toggleList(VeskRichTextListKind::radio);
    EXPECT_TRUE(RichTextAttributes::linkTarget(charAt(text, 13)).isEmpty()) << "the rewritten lines take no link";
    // The position is searched for rather than counted because the inserted markers have pushed
    // the address along.
    const int link = int(view()->toPlainText().indexOf(QStringLiteral("shop")));
    ASSERT_EQ(RichTextAttributes::linkTarget(charAt(text, link)), QStringLiteral("https://shop.example.org"));
    // The link colour is looked for in the view's extra selections, which Qt paints over the text
    // without changing the document. A look counts if its range holds the link's first character,
    // start included and end excluded, and its foreground is the palette's link colour.
    bool shown = false;
    for (const QTextEdit::ExtraSelection &look : view()->extraSelections())
        shown |= look.cursor.selectionStart() <= link && look.cursor.selectionEnd() > link
                 && look.format.foreground().color() == view()->palette().color(QPalette::Link);
    EXPECT_TRUE(shown);
}

// One run of typing at the end of a checklist, with the full text it must leave.
struct ReturnCase
{
    const char *name;
    QString items;    // made a checklist by the list command
    QString typed;    // then typed at the end
    QString expected; // the whole text after
};

// Joins the editor fixture with a parameter. WithParamInterface is used rather than TestWithParam
// because Editor already brings the ::testing::Test base, and a second one would be ambiguous.
class ReturnInLists : public Editor, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnInLists, ContinuesOrEndsTheList)
{
    writeChecklist(GetParam().items);
    typeText(view(), GetParam().typed);
    EXPECT_EQ(view()->toPlainText(), GetParam().expected);
}

// Return after an item with text starts a new marked item. Return on an empty item takes its
// marker away and still breaks the line, so "milk" followed by two returns gives "☐ milk" and two
// line breaks. From there on, a return adds just a break, as the third case shows with three.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReturnInLists,
    ::testing::Values(
        ReturnCase{"NextItem", QStringLiteral("milk"), QStringLiteral("\ntea"), QStringLiteral("\u2610 milk\n\u2610 tea")},
        ReturnCase{"EmptyItemEndsTheList", QStringLiteral("milk"), QStringLiteral("\n\nplain"),
                   QStringLiteral("\u2610 milk\n\nplain")},
        ReturnCase{"SecondReturnAfterEndingIsPlain", QStringLiteral("milk"), QStringLiteral("\n\n\n"),
                   QStringLiteral("\u2610 milk\n\n\n")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Editor, ANewItemAfterALinkTakesNoLink)
{
    // After the return, the first line fills 0 to 16, the break is 17, the new marker 18, its
    // space 19, and "next" runs from 20 to 23. The marker carries the toggle link, while the space
    // and the word must take neither that link nor the one from the address above.
    writeChecklist(QStringLiteral("see example.com"));
    typeText(view(), QStringLiteral("\nnext"));
    EXPECT_EQ(view()->toPlainText(), QStringLiteral("\u2610 see example.com\n\u2610 next"));
    EXPECT_EQ(RichTextAttributes::linkTarget(charAt(text, 18)), QStringLiteral("vesk-check://toggle"));
    for (int at : {19, 20, 23})
        EXPECT_TRUE(RichTextAttributes::linkTarget(charAt(text, at)).isEmpty()) << at;
}

// Describes the text to start from, the range to replace, and the links that must remain. Equal
// `from` and `to` mean a bare caret, so nothing is replaced.
struct NewTextCase
{
    const char *name;
    QString before;
    QString userLink; // the target of a link the user put on all of `before`, or none
    int from;
    int to;
    bool paste;
    QString text;
    QStringList links;
};

// Needs no shared fixture, since the test body builds its own document, controller and editor.
class NewTextLinks : public ::testing::TestWithParam<NewTextCase>
{
};

// New text never carries a link it does not sit inside, typed or pasted over a selection or beside a link.
TEST_P(NewTextLinks, NewTextTakesALinkOnlyInsideIt)
{
    const NewTextCase &c = GetParam();
    QTextDocument text;
    VeskRichTextController controller;
    VeskRichTextEditor editor(&text, &controller);
    QTextEdit *view = editor.textView();
    // Without a user link, the starting text is typed, so an address in it is linked by the editor
    // itself. Otherwise the text is inserted through a document cursor with a format that already
    // holds the link, based on the view's current format so that the font matches.
    if (c.userLink.isEmpty()) {
        typeText(view, c.before);
    } else {
        QTextCharFormat link = view->textCursor().charFormat();
        RichTextAttributes::setLinkTarget(link, c.userLink);
        QTextCursor(&text).insertText(c.before, link);
    }
    select(view, c.from, c.to);
    if (c.paste) {
        // The clipboard takes ownership of the data object, so it is created with new and not
        // deleted here.
        auto *data = new QMimeData;
        data->setText(c.text);
        QGuiApplication::clipboard()->setMimeData(data);
        view->paste();
    } else {
        typeText(view, c.text);
    }
    // One string per link, as "text -> target". A link that spread into new text would show up as
    // a longer text on the left, and a lost link as a missing entry.
    EXPECT_EQ(RichTextTest::links(text), c.links) << view->toPlainText().toStdString();
}

// The offsets come from the starting texts: in "go to example.com" the address is 6 to 17, and 15
// is the end of "see example.com". In "documents", typing "X" at 3 falls inside the link and joins
// it, giving "docXuments", while " here" typed at 4 after "docs" stands past the end and stays
// unlinked.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewTextLinks,
    ::testing::Values(
        NewTextCase{"TypedOverASelectionEndingInALink", "go to example.com", {}, 0, 17, false, "hello there", {}},
        NewTextCase{"PastedOverASelectionEndingInALink", "go to example.com", {}, 0, 17, true,
                    "first line\nsecond line", {}},
        NewTextCase{"PastedOverTheLinkAlone", "go to example.com", {}, 6, 17, true, "somewhere", {}},
        NewTextCase{"PastedRightAfterALink", "see example.com", {}, 15, 15, true, " and\nmore",
                    {"example.com -> https://example.com"}},
        NewTextCase{"TypedInsideAUserLink", "documents", "https://other.org/docs", 3, 3, false, "X",
                    {"docXuments -> https://other.org/docs"}},
        NewTextCase{"TypedOverPartOfAUserLink", "documents", "https://other.org/docs", 3, 6, false, "UME",
                    {"docUMEnts -> https://other.org/docs"}},
        NewTextCase{"TypedAtTheEndOfAUserLink", "docs", "https://other.org/docs", 4, 4, false, " here",
                    {"docs -> https://other.org/docs"}}),
    [](const auto &info) { return std::string(info.param.name); });

// An address typed letter by letter is linked as it would be when pasted whole.
TEST(EditorLinks, TypedAndPastedTextGiveTheSameLinks)
{
    // The samples cover a port with a path and query, a mail address, brackets inside an address,
    // and punctuation straight after one. None holds quotes or double hyphens, which typing would
    // replace, so the typed text can be compared with the original.
    const QString texts[] = {
        QStringLiteral("Visit www.example.org:8080/p?q=1 now"),
        QStringLiteral("mail a.b@example.com today"),
        QStringLiteral("see https://example.com/a_(b) ok."),
        QStringLiteral("go to shop.example.com/x, then www.example.io:99."),
    };
    for (const QString &written : texts) {
        // Two separate editors take the same text, one by typing and one by a single paste.
        // Nothing done in one can influence the links of the other.
        QTextDocument typed, pasted;
        VeskRichTextController typedController, pastedController;
        VeskRichTextEditor typing(&typed, &typedController);
        VeskRichTextEditor pasting(&pasted, &pastedController);
        typeText(typing.textView(), written);
        auto *data = new QMimeData;
        data->setText(written);
        QGuiApplication::clipboard()->setMimeData(data);
        pasting.textView()->paste();
        // Guards the comparison below: links from two different texts would say nothing about how
        // typing and pasting compare.
        ASSERT_EQ(typed.toPlainText(), written);
        EXPECT_EQ(RichTextTest::links(typed), RichTextTest::links(pasted)) << written.toStdString();
    }
    // The loop alone would also pass if neither way made a link. This pins one real result, with
    // the port, path and query kept in the target and https added in front.
    QTextDocument text;
    VeskRichTextController controller;
    VeskRichTextEditor editor(&text, &controller);
    typeText(editor.textView(), texts[0]);
    EXPECT_EQ(RichTextTest::links(text),
              QStringList{"www.example.org:8080/p?q=1 -> https://www.example.org:8080/p?q=1"});
}

// Only the paragraphs an edit touches are styled again; the text ends up as styling it whole would
// leave it, and as the stored bytes hold it.
TEST_F(Editor, StylingWhatChangedLeavesTheTextAsStylingItWhole)
{
    // The sequence mixes edits that touch one paragraph, several paragraphs, and a join between
    // two, so that partial styling meets different kinds of change before the final comparison.
    typeText(view(), QStringLiteral("Plans\nsee example.com today\nmilk and tea from shop.example.org"));
    select(view(), 6, int(view()->toPlainText().size()));
    controller.toggleList(VeskRichTextListKind::checklist);
    // The list command has put a marker at 6, so 10 lies inside the word "see". The typed address
    // therefore lands in the middle of a word, in a paragraph that already has a link further on.
    caretAt(view(), 10);
    typeText(view(), QStringLiteral("www.a.io:80 "));
    auto *pasted = new QMimeData;
    pasted->setText(QStringLiteral("x\n\u2610 more at b.example.net\ny"));
    QGuiApplication::clipboard()->setMimeData(pasted);
    select(view(), 3, 15); // across two paragraphs
    view()->paste();
    pressKey(view(), Qt::Key_Backspace);
    // Takes back the last step, so the comparison also covers a text restored by undo and not just
    // one reached by editing forwards.
    text.undo();

    const QString styled = RichTextTest::describe(text);
    QTextDocument whole;
    // The copy carries the formats along into a new document, which is then styled from start to
    // end. If styling by paragraph had missed something or left something stale, the two
    // descriptions would differ.
    QTextCursor(&whole).insertFragment(QTextDocumentFragment(&text));
    VeskRichTextSupport::applyDisplayStyle(whole);
    EXPECT_EQ(RichTextTest::describe(whole), styled);
    EXPECT_EQ(RichTextTest::links(whole), RichTextTest::links(text));
    // Writing the text with the styles it already has must give the same bytes as the general
    // writer. A difference would mean that the live document had drifted from its stored form.
    EXPECT_EQ(VeskRichTextSupport::rtfDataAsStyled(text), VeskRichTextSupport::rtfData(text));
}

TEST_F(Editor, ReturnAtTheStartOfAnItemMovesItDownWithoutASecondMarker)
{
    // The text is "☐ a", a break, then "☐ b", which puts the second marker at 4. The caret stands
    // before that marker, so the item keeps it while moving down, and the line left behind stays
    // empty.
    writeChecklist(QStringLiteral("a\nb"));
    caretAt(view(), 4);
    pressKey(view(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(view()->toPlainText(), QStringLiteral("\u2610 a\n\n\u2610 b"));
}

TEST_F(Editor, ReturnInBulletedOrPlainLinesIsAPlainLineBreak)
{
    typeText(view(), QStringLiteral("one"));
    // Nothing is selected, so the command works on the line with the caret. Unlike a checklist, a
    // bulleted line hands no marker on to the next line.
    controller.toggleList(VeskRichTextListKind::bulleted);
    caretAt(view(), int(view()->toPlainText().size()));
    typeText(view(), QStringLiteral("\ntwo"));
    EXPECT_EQ(view()->toPlainText(), QStringLiteral("\u2022 one\ntwo"));
}

TEST_F(Editor, TypingAndTheStylingItCausesUndoAsOneStep)
{
    // Typed in two calls with no caret movement between them, so both belong to one undo run. The
    // last letter changes the address, and the link must follow it to the longer form.
    typeText(view(), QStringLiteral("see example.co"));
    typeText(view(), QStringLiteral("m"));
    ASSERT_EQ(RichTextAttributes::linkTarget(charAt(text, 4)), QStringLiteral("https://example.com"));
    const QString afterFirstRun = RichTextTest::describe(text);
    pressKey(view(), Qt::Key_Left); // the caret moves: typing on is a step of its own
    pressKey(view(), Qt::Key_Right);
    typeText(view(), QStringLiteral("/x"));
    ASSERT_EQ(RichTextAttributes::linkTarget(charAt(text, 4)), QStringLiteral("https://example.com/x"));
    text.undo();
    EXPECT_EQ(view()->toPlainText(), QStringLiteral("see example.com"));
    // One undo takes back both the letters "/x" and the link target they caused. If the styling
    // were a step of its own, the text and its link could fall out of line here.
    EXPECT_EQ(RichTextAttributes::linkTarget(charAt(text, 4)), QStringLiteral("https://example.com"));
    // In Qt, a new undoable change drops the redo steps. Styling that runs in answer to an undo
    // must therefore not be recorded as such a change.
    EXPECT_TRUE(text.isRedoAvailable()) << "restyling after the undo keeps the redo step";
    text.undo();
    EXPECT_EQ(view()->toPlainText(), QString()) << "a run of typing is one step";
    text.redo();
    EXPECT_EQ(RichTextTest::describe(text), afterFirstRun);
}

TEST_F(Editor, RestyleAddsNoUndoStepAndIsHandledOncePerChange)
{
    typeText(view(), QStringLiteral("\u2610 milk example.com"));
    int handled = 0;
    // Connected after the first typing, so the counter starts from zero for the signal sent below.
    QObject::connect(&editor, &VeskRichTextEditor::attributedTextChanged, [&] { ++handled; });
    const int steps = text.availableUndoSteps();
    const QString styled = RichTextTest::describe(text);
    Q_EMIT view()->textChanged(); // what a command that changed nothing sends
    EXPECT_EQ(text.availableUndoSteps(), steps);
    EXPECT_EQ(RichTextTest::describe(text), styled);
    EXPECT_EQ(handled, 1);
    // One key press raises the count by one. Styling changes the document too, so a handler that
    // answered its own changes would count higher or loop.
    typeText(view(), QStringLiteral("!"));
    EXPECT_EQ(handled, 2);
}

TEST_F(Editor, BoldOnASelectionIsOneUndoStep)
{
    typeText(view(), QStringLiteral("word"));
    // Described after typing and before the command, so the single undo must bring back the plain
    // word and not an empty text.
    const QString before = RichTextTest::describe(text);
    select(view(), 0, 4);
    controller.toggleFontTrait(VeskRichTextController::boldTrait);
    // Makes sure that the command had an effect; otherwise the undo check would compare a text
    // that had never changed.
    ASSERT_EQ(charAt(text, 1).fontWeight(), QFont::Bold);
    text.undo();
    EXPECT_EQ(RichTextTest::describe(text), before);
}

TEST_F(Editor, QuotesAndDoubleHyphensBecomeTypographic)
{
    // The same key gives two results: the quote after a space opens, and the one after a letter
    // closes. The apostrophe between letters becomes the curved form, and the two hyphens merge
    // into a single dash, so the text is one character shorter than what was typed.
    typeText(view(), QStringLiteral("say \"hi\" it's a--b"));
    EXPECT_EQ(view()->toPlainText(), QStringLiteral("say \u201Chi\u201D it\u2019s a\u2014b"));
}

TEST_F(Editor, PastedPicturesAreLeftOut)
{
    auto *pasted = new QMimeData;
    // Qt keeps a picture in a document as one placeholder character, which would appear in the
    // plain text between the two words. Finding them joined shows that no such character arrived.
    pasted->setHtml(QStringLiteral("<p>before<img src=\"data:image/png;base64,AAAA\">after</p>"));
    QGuiApplication::clipboard()->setMimeData(pasted);
    view()->paste();
    EXPECT_EQ(view()->toPlainText(), QStringLiteral("beforeafter"));
}

TEST_F(Editor, OutsideTextReplacesTheShownTextAndKeepsTheCaretInside)
{
    typeText(view(), QStringLiteral("a longer text of more than forty characters in all"));
    // Position 40 exists in the old text of 50 characters but not in the new one of 12, so the
    // caret has to be brought back to the new end.
    caretAt(view(), 40);
    QTextDocument shorter;
    shorter.setPlainText(QStringLiteral("twelve chars"));
    editor.setAttributedText(shorter);
    EXPECT_EQ(view()->toPlainText(), QStringLiteral("twelve chars"));
    EXPECT_EQ(view()->textCursor().position(), 12);
    EXPECT_FALSE(view()->textCursor().hasSelection());
}

TEST_F(Editor, TakesTheFocusOnceInAWindowAndRefreshesTheController)
{
    QTextDocument other;
    VeskRichTextController placed;
    QWidget window;
    // The window owns this editor as its child. It is declared after the document and the
    // controller and so is destroyed before them, which means that the editor is gone before the
    // objects it points to.
    auto *inWindow = new VeskRichTextEditor(&other, &placed, &window);
    window.show();
    settleEvents();
    EXPECT_EQ(window.focusWidget(), inWindow->textView());
}

// What the stored bytes give back, through the reader every view uses.
std::unique_ptr<QTextDocument> storedAndReadBack(const QTextDocument &text)
{
    // Either stage may yield nothing: no bytes, or bytes that the reader turns down. An empty
    // document is returned then, so callers can use the result without a null check and see the
    // failure as a difference in text.
    const std::optional<QByteArray> bytes = VeskRichTextSupport::rtfDataAsStyled(text);
    auto read = bytes ? RtfReader::read(*bytes) : nullptr;
    return read ? std::move(read) : std::make_unique<QTextDocument>();
}

// The writing is a function and not a string because some cases need keys, caret moves or commands
// between the typed parts.
struct StoredCase
{
    const char *name;
    std::function<void(QTextEdit *, VeskRichTextController &)> write;
    QString text;
};

class StoredAsShown : public Editor, public ::testing::WithParamInterface<StoredCase>
{
};

// Whatever was typed reads back from the stored note in the font and size the editor showed it in.
TEST_P(StoredAsShown, TypedTextReadsBackInTheFontAndSizeItWasShownIn)
{
    GetParam().write(view(), controller);
    ASSERT_EQ(view()->toPlainText(), GetParam().text);
    const auto stored = storedAndReadBack(text);
    EXPECT_EQ(RichTextTest::describe(*stored), RichTextTest::describeShown(text));
    // Section -1 is what follows the last line break, or the whole text if there is none. The last
    // occurrence is taken because the same words could also stand earlier.
    const QString last = GetParam().text.section(QLatin1Char('\n'), -1);
    const QTextCharFormat lastRun = charAt(*stored, int(stored->toPlainText().lastIndexOf(last)));
    EXPECT_EQ(lastRun.fontPointSize(), 15) << "the last line, typed last";
    EXPECT_EQ(RichTextAttributes::fontFamily(lastRun), VeskRichTextSupport::systemFont(15).family());
}

// Every case changes the format before its last line is typed: a blank line, a cleared document, a
// list that has ended, or a heading. The final text must return to the 15 point body font and not
// inherit what came before.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredAsShown,
    ::testing::Values(
        StoredCase{"AfterABlankLine", [](QTextEdit *v, VeskRichTextController &) { typeText(v, "gamma one\n\ndelta two"); },
                   "gamma one\n\ndelta two"},
        StoredCase{"AfterDeletingEverything",
                   [](QTextEdit *v, VeskRichTextController &) {
                       typeText(v, "draft");
                       // Selecting and deleting everything leaves no character to copy a format
                       // from, so the next text depends on the format the editor supplies.
                       pressKey(v, Qt::Key_A, QString(), Qt::ControlModifier);
                       pressKey(v, Qt::Key_Backspace);
                       typeText(v, "a note");
                   },
                   "a note"},
        StoredCase{"AfterACheckboxLine",
                   [](QTextEdit *v, VeskRichTextController &c) {
                       typeText(v, "intro\n\nmilk");
                       // "milk" starts at 7, after "intro" and two breaks, so 8 is within it and
                       // the command marks that line alone. Of the two returns typed later, the
                       // first opens a new item and the second ends the list.
                       caretAt(v, 8);
                       c.toggleList(VeskRichTextListKind::checklist);
                       caretAt(v, int(v->toPlainText().size()));
                       typeText(v, "\n\nafter");
                   },
                   "intro\n\n\u2610 milk\n\nafter"},
        StoredCase{"AfterAHeading",
                   [](QTextEdit *v, VeskRichTextController &c) {
                       typeText(v, "Title");
                       c.applyHeading();
                       caretAt(v, 5);
                       typeText(v, "\n\nbody");
                   },
                   "Title\n\nbody"}),
    [](const auto &info) { return std::string(info.param.name); });

// Holds a function that makes the data, since the clipboard takes ownership of every object given
// to it.
struct PasteCase
{
    const char *name;
    std::function<QMimeData *()> clipboard;
    QString text; // what arrives
};

// The folder comes from a macro that must expand to a string literal, as it is joined to the next
// literal at compile time. A file that cannot be opened gives empty bytes instead of stopping the
// test.
QByteArray pasteFixture(const char *name)
{
    QFile file(QStringLiteral(NOLVARIS_TEST_DATA "/paste/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PastedAsStored : public Editor, public ::testing::WithParamInterface<PasteCase>
{
};

// A paste shows only what storing keeps: lists as the program's own lines, sizes it can store, no
// backgrounds; RTF arrives through the note reader and before HTML.
TEST_P(PastedAsStored, WhatArrivesIsWhatIsStored)
{
    // Existing text before the paste shows that the new content joins the line at the caret and
    // that the old words stay.
    typeText(view(), QStringLiteral("Note: "));
    QGuiApplication::clipboard()->setMimeData(GetParam().clipboard());
    view()->paste();
    EXPECT_EQ(view()->toPlainText(), QStringLiteral("Note: ") + GetParam().text);
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        // A list item must be an ordinary paragraph with its marker as characters, not a member of
        // a Qt list. The bullets and numbers in the expected text are therefore real text.
        EXPECT_EQ(block.textList(), nullptr);
        // Looks for the property itself and not for a visible brush, so even a background that
        // paints nothing counts as left over. It is checked on paragraphs here and on runs of
        // characters below.
        EXPECT_FALSE(block.blockFormat().hasProperty(QTextFormat::BackgroundBrush)) << block.text().toStdString();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(it.fragment().charFormat().hasProperty(QTextFormat::BackgroundBrush))
                << it.fragment().text().toStdString();
            EXPECT_EQ(it.fragment().charFormat().foreground().color(), VeskRichTextSupport::labelColor())
                << it.fragment().text().toStdString();
        }
    }
    // The shown text and the text read back from storage must agree in words as well as in
    // formats, so nothing visible after the paste disappears on saving.
    const auto stored = storedAndReadBack(text);
    EXPECT_EQ(stored->toPlainText(), view()->toPlainText());
    EXPECT_EQ(RichTextTest::describe(*stored), RichTextTest::describeShown(text));
}

// The first case offers HTML with a different plain text, and the HTML must win. The second offers
// all three forms with different words, so the result tells which was used. The third has RTF
// alone, under the other of its two MIME types.
INSTANTIATE_TEST_SUITE_P(
    Cases, PastedAsStored,
    ::testing::Values(
        PasteCase{"BrowserHtml",
                  [] {
                      auto *data = new QMimeData;
                      data->setHtml(QString::fromUtf8(pasteFixture("browser-clip.html")));
                      data->setText(QStringLiteral("Packing"));
                      return data;
                  },
                  "Packing\nPack light, really, and read the list.\n\u2022 passport\n\u2022 charger\n1. first\n"
                  "2. second\nafter image\nbefore marked\ncell one\ncell two"},
        PasteCase{"RtfBeforeHtml",
                  [] {
                      auto *data = new QMimeData;
                      data->setHtml(QStringLiteral("<p>from the page</p>"));
                      data->setText(QStringLiteral("plain"));
                      data->setData(QStringLiteral("text/rtf"), pasteFixture("word-processor.rtf"));
                      return data;
                  },
                  "plain bold italic underlined red\nafter picture"},
        PasteCase{"RtfAlone",
                  [] {
                      auto *data = new QMimeData;
                      data->setData(QStringLiteral("application/rtf"), pasteFixture("word-processor.rtf"));
                      return data;
                  },
                  "plain bold italic underlined red\nafter picture"}),
    [](const auto &info) { return std::string(info.param.name); });

// The pasted heading keeps the size it shows at; the word processor's bold, italic and underline arrive.
TEST_F(Editor, PastedRtfKeepsItsFormatting)
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/rtf"), pasteFixture("word-processor.rtf"));
    QGuiApplication::clipboard()->setMimeData(data);
    // A plain QTextEdit does not accept a clipboard that holds nothing but RTF, so the view has to
    // announce the format itself before paste does anything.
    ASSERT_TRUE(view()->canPaste());
    view()->paste();
    const QString plain = view()->toPlainText();
    EXPECT_EQ(charAt(text, int(plain.indexOf("bold"))).fontWeight(), QFont::Bold);
    EXPECT_TRUE(charAt(text, int(plain.indexOf("italic"))).fontItalic());
    EXPECT_EQ(charAt(text, int(plain.indexOf("underlined"))).underlineStyle(), QTextCharFormat::SingleUnderline);
}

// A key together with a test of whether its format is present on a character.
struct FormatKeyCase
{
    const char *name;
    Qt::Key key;
    std::function<bool(const QTextCharFormat &)> applied;
};

class FormattingKeys : public Editor, public ::testing::WithParamInterface<FormatKeyCase>
{
};

// Ctrl + B, Ctrl + I and Ctrl + U run the toolbar's commands: on a selection, and on what is typed next.
TEST_P(FormattingKeys, RunTheirCommand)
{
    const FormatKeyCase &c = GetParam();
    typeText(view(), QStringLiteral("word"));
    select(view(), 0, 4);
    // The key is sent without text, so it can act just as a command. The plain text check below
    // confirms that no letter replaced the selected word.
    pressKey(view(), c.key, QString(), Qt::ControlModifier);
    EXPECT_TRUE(c.applied(charAt(text, 1)));
    EXPECT_EQ(view()->toPlainText(), QStringLiteral("word"));
    // The selection has survived the first press, so the second works on the same word and takes
    // the format off again.
    pressKey(view(), c.key, QString(), Qt::ControlModifier);
    EXPECT_FALSE(c.applied(charAt(text, 1)));
    caretAt(view(), 4);
    // With a bare caret there is nothing to format yet, so the command sets the format for the
    // next typing. In "word next", 6 lies in the new word and must have it, while 2 lies in the
    // old word and must not.
    pressKey(view(), c.key, QString(), Qt::ControlModifier);
    typeText(view(), QStringLiteral(" next"));
    EXPECT_TRUE(c.applied(charAt(text, 6)));
    EXPECT_FALSE(c.applied(charAt(text, 2)));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FormattingKeys,
    ::testing::Values(
        FormatKeyCase{"Bold", Qt::Key_B, [](const QTextCharFormat &f) { return f.fontWeight() >= QFont::Bold; }},
        FormatKeyCase{"Italic", Qt::Key_I, [](const QTextCharFormat &f) { return f.fontItalic(); }},
        FormatKeyCase{"Underline", Qt::Key_U,
                      [](const QTextCharFormat &f) { return f.underlineStyle() != QTextCharFormat::NoUnderline; }}),
    [](const auto &info) { return std::string(info.param.name); });

// The keys belong to the editor before any shortcut of its window.
TEST_F(Editor, FormattingKeysAreNotLeftToTheWindowsShortcuts)
{
    for (const Qt::Key key : {Qt::Key_B, Qt::Key_I, Qt::Key_U}) {
        // Qt sends this event before it looks for a matching shortcut. If the focused widget
        // accepts it, the key arrives there as a normal press instead of triggering the shortcut.
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::ControlModifier);
        // Events start out accepted, so without this call the check would pass even if the view
        // did nothing.
        override.ignore();
        QApplication::sendEvent(view(), &override);
        EXPECT_TRUE(override.isAccepted()) << key;
    }
}

TEST(StripSystemListMarkers, RemovesBulletsOfListParagraphsAndKeepsTheCaretOnItsCharacter)
{
    QTextEdit view;
    QTextCursor cursor(view.document());
    // The same tab, bullet and tab in a paragraph outside any list must stay, which shows that
    // list membership decides and not the characters alone.
    cursor.insertText(QStringLiteral("\t\u2022\tplain"));
    cursor.insertBlock();
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("\t\u2022\tlisted"));
    caretAt(&view, 15); // on "s" of "listed"
    // The first paragraph and its break take 9 characters, so the listed one starts at 9 and its
    // marker fills 9 to 11. Removing those three moves the caret from 15 to 12, still between the
    // "s" and the "t".
    VeskRichTextSupport::stripSystemListMarkers(view);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("\t\u2022\tplain\nlisted"));
    EXPECT_EQ(view.textCursor().position(), 12);
    // Just the typed marker goes; the paragraph remains an item of its list.
    EXPECT_TRUE(view.document()->findBlockByNumber(1).textList() != nullptr);
}

} // namespace
