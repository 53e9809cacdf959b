/*
 * Exercises the preview pane from the outside: a test stores a memory, shows it, uses the pane's
 * own buttons, menus, fields and sheets, and then compares the widgets with the store, the
 * database rows, the clipboard or the opened links. Many actions reach the pane through queued
 * events, so events are settled before looking, and widgets are looked up again where a rebuild
 * may have replaced them. The tests after these cover the Bring Back notice card, the drawing of
 * rounded frames, and saving moments from a video, which runs in the background and is waited for.
 */
#include "ui/Appearance.h"
#include "ui/MenuText.h"
#include "ui/NolvarisButton.h"
#include "capture/CaptureText.h"
#include "images/views/FullImageOrCached.h"
#include "preview/views/PreviewSheets.h"
#include "preview/views/PreviewPaneTestSupport.h"
#include "ui/ThemedWidgets.h"
#include "preview/views/VeskAudioPlayer.h"
#include "preview/views/VeskPreview.h"
#include "richtext/RichTextDescription.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/RtfReader.h"
#include "richtext/views/RichTextViewsTestSupport.h"
#include "richtext/views/VeskRichTextReadView.h"
#include "richtext/views/VeskRichTextController.h"
#include "richtext/views/VeskRichTextEditor.h"
#include "store/StoreTestSupport.h"
#include "support/LinkOpenRecorder.h"
#include "support/MouseClicks.h"
#include "support/TestMovie.h"
#include "store/SearchStages.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>

namespace {

class PreviewPane : public PreviewPaneTest
{
protected:

    // The title is the fixed "A note" whatever the text is, so tests can tell a change of the
    // title from a change of the text.
    VeskItem addNote(const QString &text, const QString &note = QString())
    {
        VeskItem item = makeItem(QStringLiteral("A note"), utc(2026, 3, 1), VeskKind::text);
        item.text = text;
        item.searchableText = text;
        item.note = note;
        static_cast<Library &>(*store).insertNewItem(item);
        return item;
    }
    // Paths the pane wants opened are collected in `opened`, and no window comes up. The callback
    // holds the fixture's address, which works because TearDown destroys the pane first.
    VeskPreview &show(const VeskItem &item)
    {
        return showPane(item, {520, 900}, [this](const QString &path) { opened << path; });
    }
    // Separators become "---", so one comparison covers the entries, their order and where the
    // groups part.
    QStringList menuTitles(QMenu *menu) const
    {
        QStringList titles;
        for (QAction *action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("---") : shownMenuText(action->text()));
        return titles;
    }
    // Joins the value of every row, so a write to one memory is enough to change the result.
    QString modifiedAt() { return rows(QStringLiteral("SELECT modified_at FROM vesks")).join(QLatin1Char(',')); }
    // Shows `note`, opens its Edit Memory sheet and puts the caret at the end of the text (Ctrl + End); the
    // sheet's text view, or null when no sheet opened.
    QTextEdit *editAtTheEnd(const VeskItem &note)
    {
        show(note);
        pane->editButton()->click();
        QTextEdit *text = pane->editSheet() ? pane->editRichTextController()->textView() : nullptr;
        if (text)
            RichTextViewsTest::pressKey(text, Qt::Key_End, QString(), Qt::ControlModifier);
        return text;
    }
    // The event goes straight to the widget, so the field does not need the keyboard focus.
    void pressReturn(QWidget *target)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(target, &press);
    }

    QStringList opened;
};

} // namespace

TEST_F(PreviewPane, TextSizeMenuMarksTheStoredValueAndNeverRewritesAnUnknownOne)
{
    const VeskItem note = addNote(QStringLiteral("body"));
    show(note);
    // The menu marks the current size with an icon and not with a check state, so the entries with
    // an icon are gathered. With nothing stored yet that is "Large", and the title's 19 points
    // become 19 x 1.22 = 23.18.
    QStringList checked;
    for (QAction *action : pane->textSizeMenu()->actions())
        if (!action->icon().isNull())
            checked << action->text();
    EXPECT_EQ(checked, QStringList{QStringLiteral("Large")});
    EXPECT_DOUBLE_EQ(pane->findChild<QTextEdit *>(QStringLiteral("PreviewTitle"))->font().pointSizeF(),
                     NolvarisFonts::ui(23.18, QFont::Bold).pointSizeF());

    // A value the menu does not know marks no entry and is shown at the factor 1.22. It must stay
    // in the settings as it is until the user picks a size.
    defaults->setString(preview::textSizeKey, QStringLiteral("huge"));
    settleEvents();
    for (QAction *action : pane->textSizeMenu()->actions())
        EXPECT_TRUE(action->icon().isNull()) << action->text().toStdString();
    EXPECT_DOUBLE_EQ(pane->textSizeFactor(), 1.22);
    EXPECT_EQ(defaults->string(preview::textSizeKey), QStringLiteral("huge"));

    // The third entry is the largest size, which gives the title 19 x 1.65 = 31.35 points.
    pane->textSizeMenu()->actions().at(2)->trigger();
    settleEvents();
    EXPECT_EQ(defaults->string(preview::textSizeKey), QStringLiteral("extraLarge"));
    EXPECT_DOUBLE_EQ(pane->findChild<QTextEdit *>(QStringLiteral("PreviewTitle"))->font().pointSizeF(),
                     NolvarisFonts::ui(31.35, QFont::Bold).pointSizeF());
    // The header icon and the menu labels keep their sizes.
    EXPECT_EQ(pane->textSizeMenuButton()->iconSize(), QSize(15, 15));
}

TEST_F(PreviewPane, HeaderOffersTheControlsOfTheMemory)
{
    const VeskItem note = addNote(QStringLiteral("body"));
    show(note);
    EXPECT_NE(pane->editButton(), nullptr);
    EXPECT_EQ(pane->imageButton(), nullptr);
    EXPECT_NE(pane->copyMenu(), nullptr);
    EXPECT_EQ(menuTitles(pane->copyMenu()), QStringList{QStringLiteral("Copy Text")});
    EXPECT_EQ(pane->textSizeMenuButton()->toolTip(), QStringLiteral("Preview text size"));
    EXPECT_EQ(pane->findChild<QWidget *>(QStringLiteral("PreviewSyncBanner")), nullptr);

    // This searchable text marks a memory as secure. The pane already on screen has to follow the
    // update without being shown again, and then offers no copying, no editing and no notes.
    VeskItem secure = note;
    secure.searchableText = QStringLiteral("__vesk_secure__");
    store->updateItem(secure);
    settleEvents();
    EXPECT_EQ(pane->copyMenuButton(), nullptr);
    EXPECT_EQ(pane->editButton(), nullptr);
    EXPECT_EQ(pane->findChild<QWidget *>(QStringLiteral("PreviewNotes")), nullptr);
}

TEST_F(PreviewPane, CopyReplacesThePasteboardAndAMissingImageLeavesIt)
{
    const VeskItem note = addNote(QStringLiteral("line one\n"));
    show(note);
    // Copying a file puts its address on the clipboard without the file having to exist.
    pane->copyFileToPasteboard(QStringLiteral("/nowhere/picture.png"));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(),
              QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/nowhere/picture.png"))});
    // The picture cannot be loaded, so the clipboard keeps the address from the step before and is
    // not emptied.
    pane->copyImageToPasteboard(QStringLiteral("/nowhere/picture.png"));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasUrls());
    pane->copyMenu()->actions().first()->trigger();
    // The line break at the end is part of the stored text and must be copied too. The address put
    // there earlier is gone, as a copy replaces the whole content.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line one\n"));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasUrls());
}

TEST_F(PreviewPane, OpenLinkHandsOverOnlyWebAndMailAddresses)
{
    // The recorder also listens for the schemes that must be refused, so an address that slipped
    // through would be listed and fail the comparison.
    LinkOpenRecorder recorder({QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("mailto"),
                               QStringLiteral("file"), QStringLiteral("javascript"), QStringLiteral("smb")});
    const VeskItem note = addNote(QStringLiteral("body"));
    show(note);
    // Besides the refused schemes, the list has an address without a scheme and one whose host
    // contains a blank. Only the last two entries may be handed over, in the order given.
    for (const char *address : {"file:///etc/passwd", "javascript:alert(1)", "smb://server/share", "example.com",
                                "https://exa mple.com", "https://example.com/a?b=c", "mailto:me@example.com"})
        pane->openLink(QLatin1String(address));
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/a?b=c")),
                                           QUrl(QStringLiteral("mailto:me@example.com"))}));
}

TEST_F(PreviewPane, LinkMemoryShowsItsAddressAndOpensIt)
{
    LinkOpenRecorder recorder({QStringLiteral("https")});
    VeskItem link = makeItem(QStringLiteral("Site"), utc(2026, 3, 1), VeskKind::url);
    // The address has no blank to wrap at, so it must be broken or shortened inside the column;
    // otherwise it would push the column wider than the pane, which is checked below.
    link.urlString = QStringLiteral("https://example.com/a-very-long-path-without-any-spaces-at-all-in-it");
    static_cast<Library &>(*store).insertNewItem(link);
    show(link);
    EXPECT_EQ(pane->shownContent(), preview::KindContent::link);
    auto *address = pane->findChild<ThemedWidgets::FittedText *>(QStringLiteral("PreviewLinkAddress"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), *link.urlString);
    EXPECT_LE(pane->findChild<QWidget *>(QStringLiteral("PreviewColumn"))->width(), pane->width());
    pane->findChild<NolvarisButton *>(QStringLiteral("PreviewOpenLink"))->click();
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl(*link.urlString)});
}

TEST_F(PreviewPane, BringBackMenuOffersPresetsAndCancelOnlyWhenScheduled)
{
    const VeskItem note = addNote(QStringLiteral("body"));
    show(note);
    const QStringList presets{QStringLiteral("Tomorrow at 9 AM"), QStringLiteral("In 1 Week"),
                              QStringLiteral("In 2 Weeks"), QStringLiteral("In 1 Month")};
    // The whole list is compared, so a cancel entry offered while nothing is scheduled would fail
    // here.
    EXPECT_EQ(menuTitles(pane->bringBackMenu()),
              (presets + QStringList{QStringLiteral("---"), QStringLiteral("Choose Date & Time\u2026")}));
    EXPECT_EQ(pane->bringBackButton()->toolTip(), QStringLiteral("Bring this memory back later"));
    EXPECT_FALSE(pane->bringBackButton()->isTinted());
    EXPECT_EQ(pane->findChild<QWidget *>(QStringLiteral("PreviewBringBackBadge")), nullptr);

    pane->bringBackMenu()->actions().at(1)->trigger(); // In 1 Week
    settleEvents();
    const QDateTime date = *store->parts().bringBack.date(note.id);
    // The week is added in local time, so the hour of the day stays the same even when the clocks
    // change in between. The equality is exact because the test's own clock stands still unless it
    // is advanced.
    EXPECT_EQ(date, clock.now().toLocalTime().addDays(7));
    ASSERT_TRUE(store->bringBackNotice());
    EXPECT_EQ(store->bringBackNotice()->kind, VeskBringBackNoticeKind::scheduled);
    // The menu is asked for again after scheduling: it now starts with the scheduled date and ends
    // with the entry that cancels it.
    const QStringList titles = menuTitles(pane->bringBackMenu());
    EXPECT_TRUE(titles.first().startsWith(QStringLiteral("Scheduled ")));
    EXPECT_EQ(titles.last(), QStringLiteral("Cancel Bring Back"));
    EXPECT_TRUE(pane->bringBackButton()->isTinted());
    EXPECT_EQ(pane->bringBackButton()->symbolName(), QStringLiteral("clock.badge.checkmark"));
    EXPECT_NE(pane->findChild<QWidget *>(QStringLiteral("PreviewBringBackBadge")), nullptr);

    pane->bringBackMenu()->actions().last()->trigger();
    settleEvents();
    EXPECT_FALSE(store->parts().bringBack.date(note.id));
    EXPECT_EQ(store->bringBackNotice()->kind, VeskBringBackNoticeKind::cancelled);
}

TEST_F(PreviewPane, PickerStartsTomorrowAndItsCancelChangesNothing)
{
    const VeskItem note = addNote(QStringLiteral("body"));
    show(note);
    pane->showBringBackPicker();
    VeskBringBackPicker *picker = pane->bringBackPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->cancelScheduleButton(), nullptr);
    // Dividing by 60 drops the seconds on both sides, so only the minute has to agree.
    EXPECT_EQ(picker->selectedDate().toSecsSinceEpoch() / 60,
              clock.now().toLocalTime().addDays(1).toSecsSinceEpoch() / 60);
    // This closes the picker without choosing a date. It is not the button that cancels a
    // schedule, which is absent here because nothing is scheduled.
    picker->cancelButton()->click();
    settleEvents();
    EXPECT_FALSE(store->parts().bringBack.date(note.id));
    EXPECT_FALSE(store->bringBackNotice());
    EXPECT_EQ(pane->bringBackPicker(), nullptr);
}

TEST_F(PreviewPane, TagEntryNormalisesAndKeepsWhatItRefuses)
{
    VeskItem note = addNote(QStringLiteral("body"), QStringLiteral("seen at #yosemite"));
    show(note);
    QLineEdit *field = pane->tagField();
    auto *add = pane->findChild<QToolButton *>(QStringLiteral("PreviewAddTagButton"));

    // Blank input disables the button, and Return neither stores a tag nor clears the field.
    field->setText(QStringLiteral("   "));
    EXPECT_FALSE(add->isEnabled());
    pressReturn(field);
    EXPECT_EQ(field->text(), QStringLiteral("   "));
    EXPECT_TRUE(store->parts().tags.tags(note.id).isEmpty());

    // The blanks at the ends and inside, the leading # and the exclamation mark are dropped and
    // the letters made small, which leaves "yosemitevalley". The field is emptied only because the
    // tag was accepted.
    field->setText(QStringLiteral("  #Yosemite Valley! "));
    pressReturn(field);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(store->parts().tags.tags(note.id), QSet<QString>{QStringLiteral("yosemitevalley")});

    // Digits, hyphens and underscores are kept inside a tag; only the # signs around it go and the
    // T becomes small.
    field->setText(QStringLiteral("##Trip-2024_a#"));
    add->click();
    EXPECT_TRUE(store->parts().tags.tags(note.id).contains(QStringLiteral("trip-2024_a")));

    // The first two have nothing left once the marks are dropped, and the third becomes
    // "yosemitevalley", which is already there. The button stays enabled as the field is not
    // blank, and the refused text stays for the user to correct.
    for (const char *refused : {"###", "!?.", "YosemiteValley"}) {
        field->setText(QLatin1String(refused));
        EXPECT_TRUE(add->isEnabled());
        add->click();
        EXPECT_EQ(field->text(), QLatin1String(refused));
    }
    EXPECT_EQ(store->parts().tags.tags(note.id).size(), 2);

    // A hashtag that is also a manual tag is one chip with the remove mark; removing leaves the chip.
    field->setText(QStringLiteral("yosemite"));
    add->click();
    settleEvents();
    // Only visible chips count, so a chip that a rebuild has set aside is not mistaken for the
    // current one.
    const auto chip = [&](const QString &tag) -> ThemedWidgets::TagChip * {
        for (auto *candidate : pane->findChildren<ThemedWidgets::TagChip *>())
            if (candidate->tag() == tag && candidate->isVisible())
                return candidate;
        return nullptr;
    };
    ASSERT_NE(chip(QStringLiteral("yosemite")), nullptr);
    EXPECT_TRUE(chip(QStringLiteral("yosemite"))->isManual());
    // The note's own text still holds #yosemite, so the chip remains but is no longer a manual
    // tag.
    pane->removeTag(QStringLiteral("yosemite"));
    settleEvents();
    ASSERT_NE(chip(QStringLiteral("yosemite")), nullptr);
    EXPECT_FALSE(chip(QStringLiteral("yosemite"))->isManual());

    // The signal is raised directly, as if the chip had asked for the search; the pane puts the #
    // in front of the tag.
    Q_EMIT chip(QStringLiteral("yosemitevalley"))->searchRequested(QStringLiteral("yosemitevalley"));
    EXPECT_EQ(store->search().searchText(), QStringLiteral("#yosemitevalley"));
}

TEST_F(PreviewPane, NotesSheetSavedWithoutChangeLeavesModifiedAtAlone)
{
    // The blanks and the line break at the ends must come back unchanged in the editor; trimming
    // them would turn an untouched note into a change.
    const VeskItem note = addNote(QStringLiteral("body"), QStringLiteral("  first thoughts\n"));
    show(note);
    const QString before = modifiedAt();
    // Moves the time on, so that a needless write would give a different modified_at and be
    // noticed.
    clock.advance(90'000);
    pane->findChild<NolvarisButton *>(QStringLiteral("PreviewNotesEditButton"))->click();
    PreviewNotesSheet *sheet = pane->notesSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->editor()->toPlainText(), QStringLiteral("  first thoughts\n"));
    sheet->saveButton()->click();
    settleEvents();
    EXPECT_EQ(pane->notesSheet(), nullptr);
    EXPECT_EQ(modifiedAt(), before);

    // Cancel keeps the stored note; reopening shows it again.
    pane->showNotesEditor();
    pane->notesSheet()->editor()->setPlainText(QStringLiteral("abandoned"));
    pane->notesSheet()->cancelButton()->click();
    settleEvents();
    pane->showNotesEditor();
    EXPECT_EQ(pane->notesSheet()->editor()->toPlainText(), QStringLiteral("  first thoughts\n"));
    pane->notesSheet()->editor()->setPlainText(QStringLiteral("new thoughts"));
    pane->notesSheet()->saveButton()->click();
    settleEvents();
    EXPECT_EQ(store->items().first().note, QStringLiteral("new thoughts"));
    EXPECT_NE(modifiedAt(), before);
}

// Edits from the phone starting or ending change the banner alone: an open sheet keeps what was typed.
TEST_F(PreviewPane, TheSyncBannerComesAndGoesWithoutClosingASheet)
{
    const VeskItem note = addNote(QStringLiteral("milk"));
    show(note);
    pane->editButton()->click();
    PreviewEditMemorySheet *sheet = pane->editSheet();
    ASSERT_NE(sheet, nullptr);
    // Typed but not saved, so this name exists only in the open sheet and would be lost if the
    // sheet were built again.
    sheet->nameField()->setText(QStringLiteral("Shopping"));
    for (const bool pending : {true, false}) {
        pane->setProperty("isSyncPending", pending);
        settleEvents();
        EXPECT_EQ(pane->findChild<QWidget *>(QStringLiteral("PreviewSyncBanner")) != nullptr, pending);
        // The same pointer means the sheet was neither closed nor replaced by a new one with the
        // same look.
        ASSERT_EQ(pane->editSheet(), sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Shopping"));
    }
}

// A change of the shown memory builds the pane again in place: the note's own text view keeps its place,
// and the icon's arrival pulse does not play again.
TEST_F(PreviewPane, ARebuildKeepsTheNotesPlaceAndDoesNotPulseAgain)
{
    // The group is left open on purpose: each use adds the closing brace, so the same 120 lines
    // can be stored first as they are and then with one more line.
    QByteArray rtf("{\\rtf1 ");
    for (int line = 1; line <= 120; ++line)
        rtf += "Line " + QByteArray::number(line) + "\\par ";
    const VeskItem note = addNote(QStringLiteral("Long list"));
    store->updateRichText(rtf + "}", note.id);
    show(note);
    auto *icon = pane->findChild<ThemedWidgets::HeaderIcon *>();
    ASSERT_NE(icon, nullptr);
    // The first pulse has to be over before the change, or the last check could not tell it from a
    // second one.
    ASSERT_TRUE(waitUntil([&] { return !icon->isPulsing(); }));
    auto *read = pane->findChild<VeskRichTextReadView *>(QStringLiteral("PreviewRichText"));
    ASSERT_NE(read, nullptr);
    QScrollBar *bar = read->textView()->verticalScrollBar();
    // A scroll bar clamps to its maximum, so the note must be long enough for the value 200 to be
    // kept.
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(200);

    store->updateRichText(rtf + "Last\\par }", note.id);
    settleEvents();
    auto *rebuilt = pane->findChild<VeskRichTextReadView *>(QStringLiteral("PreviewRichText"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt, read) << "the note's view stays across the rebuild";
    // The closing \\par starts one more, empty paragraph, which gives the line break after "Last".
    EXPECT_TRUE(rebuilt->textView()->toPlainText().endsWith(QStringLiteral("Last\n")));
    QScrollBar *rebuiltBar = rebuilt->textView()->verticalScrollBar();
    // The place can only be set again once the longer text has been laid out, so the value is
    // waited for.
    EXPECT_TRUE(waitUntil([&] { return rebuiltBar->value() == 200; }))
        << rebuiltBar->value() << " of " << rebuiltBar->maximum();
    auto *newIcon = pane->findChild<ThemedWidgets::HeaderIcon *>();
    ASSERT_NE(newIcon, nullptr);
    EXPECT_FALSE(newIcon->isPulsing());
}

// Escape would drop what was typed: it leaves the sheet open, and nothing is saved; Cancel still closes it.
TEST_F(PreviewPane, EscapeLeavesTheEditSheetOpenWithWhatWasTyped)
{
    const VeskItem note = addNote(QStringLiteral("one two"));
    store->updateRichText(QByteArray("{\\rtf1 one two}"), note.id);
    QTextEdit *text = editAtTheEnd(note);
    ASSERT_NE(text, nullptr);
    PreviewEditMemorySheet *sheet = pane->editSheet();
    RichTextViewsTest::typeText(text, QStringLiteral(" three"));
    // Escape is tried from the text, the sheet itself and the name field, since each of them could
    // handle the key in its own way.
    const QList<QWidget *> targets{text, sheet, sheet->nameField()};
    for (QWidget *target : targets) {
        RichTextViewsTest::pressKey(target, Qt::Key_Escape);
        settleEvents();
        ASSERT_EQ(pane->editSheet(), sheet);
        EXPECT_TRUE(sheet->isVisible());
    }
    EXPECT_EQ(text->toPlainText(), QStringLiteral("one two three"));
    // Both stored forms, the rich text and the plain text, must still be as they were before
    // typing.
    EXPECT_EQ(store->richText(note.id), QByteArray("{\\rtf1 one two}"));
    EXPECT_EQ(store->items().first().text, QStringLiteral("one two"));
    sheet->cancelButton()->click();
    settleEvents();
    EXPECT_EQ(pane->editSheet(), nullptr);
}

// The edited note is stored as the sheet showed it: a paragraph typed after a blank line at its size too.
TEST_F(PreviewPane, EditedNoteReadsBackInTheSizesTheSheetShowed)
{
    const VeskItem note = addNote(QStringLiteral("one two"));
    // RTF gives sizes in half points, so \\fs30 is 15 points.
    store->updateRichText(QByteArray("{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs30 one two}"), note.id);
    QTextEdit *text = editAtTheEnd(note);
    ASSERT_NE(text, nullptr);
    PreviewEditMemorySheet *sheet = pane->editSheet();
    RichTextViewsTest::typeText(text, QStringLiteral("\n\nnew paragraph"));
    // Taken while the sheet is open, because saving closes it and its text view goes with it.
    const QString shown = RichTextTest::describeShown(*text->document());
    sheet->saveButton()->click();
    settleEvents();
    ASSERT_EQ(pane->editSheet(), nullptr);
    const auto stored = RtfReader::read(store->richText(note.id).value_or(QByteArray()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toPlainText(), QStringLiteral("one two\n\nnew paragraph"));
    EXPECT_EQ(RichTextTest::describe(*stored), shown);
    // "one two" has seven characters and two line breaks follow, so position 9 is where the new
    // paragraph starts. It must have the 15 points of the text before the blank line.
    EXPECT_EQ(RichTextTest::formatAt(*stored, 9).fontPointSize(), 15);
}

// A tick is stored, and the note's view is left as it is: the whole note in view at the same height, the
// keyboard still in it (the pane is not built again under the click); so also when the memory is selected again.
TEST_F(PreviewPane, TickingABoxKeepsTheNoteViewAsItIs)
{
    QByteArray rtf("{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 ");
    QStringList lines;
    for (int line = 1; line <= 12; ++line) {
        // 9744 is the decimal code of the empty box U+2610, and the question mark is what a reader
        // without Unicode would show. The last line gets no \\par, since that would add an empty
        // paragraph the plain text does not have.
        rtf += "\\u9744? item " + QByteArray::number(line) + (line < 12 ? "\\par " : "");
        lines << QStringLiteral("\u2610 item %1").arg(line);
    }
    rtf += "}";
    const VeskItem note = addNote(lines.join(QLatin1Char('\n')));
    store->updateRichText(rtf, note.id);
    const VeskItem other = addNote(QStringLiteral("other"));
    const auto noteView = [this] { return pane->findChild<VeskRichTextReadView *>(QStringLiteral("PreviewRichText")); };
    // The frame takes on the note's height after layout, so the scroll range is waited for. An
    // ASSERT in here leaves only the lambda, not the test.
    const auto shownWhole = [&](const char *when) {
        VeskRichTextReadView *read = noteView();
        ASSERT_NE(read, nullptr) << when;
        EXPECT_TRUE(waitUntil([&] { return read->textView()->verticalScrollBar()->maximum() == 0; }))
            << when << ": the note scrolls inside a frame " << read->parentWidget()->height() << " high";
    };
    show(note);
    // Qt gives the keyboard focus only within the active window, and the focus is checked after
    // the click.
    QApplication::setActiveWindow(pane.get());
    shownWhole("shown");
    QWidget *frame = noteView()->parentWidget();
    const int fullHeight = frame->height();
    ASSERT_GT(fullHeight, 180);

    VeskChecklistTextView *textView = noteView()->textView();
    textView->setFocus(Qt::MouseFocusReason);
    QTextCursor onMarker(textView->document());
    // A line reads box, blank, "item 7", so the box is two characters before the word.
    onMarker.setPosition(int(textView->toPlainText().indexOf(QStringLiteral("item 7"))) - 2);
    const QRect caret = textView->cursorRect(onMarker);
    // The caret rectangle lies at the left edge of the box, and four pixels to the right is on the
    // box itself.
    leftClick(textView->viewport(), QPoint(caret.x() + 4, caret.center().y()));
    settleEvents();
    // 9745 is the decimal code of the ticked box U+2611.
    EXPECT_TRUE(store->richText(note.id).value_or(QByteArray()).contains("\\u9745")) << "the tick is stored";
    lines[6] = QStringLiteral("\u2611 item 7");
    // The index is 1 because `other`, added later, stands first in the store's list.
    EXPECT_EQ(store->items().at(1).text, lines.join(QLatin1Char('\n'))) << "the text turns with it";
    shownWhole("ticked");
    // The same frame as before the click shows that the pane was not built again around the note.
    EXPECT_EQ(noteView()->parentWidget(), frame) << "the note's view stays where it is";
    EXPECT_NEAR(noteView()->parentWidget()->height(), fullHeight, 6) << "a ticked box is a little lower";
    EXPECT_EQ(QApplication::focusWidget(), textView) << "the keyboard stays in the note";
    EXPECT_EQ(textView->toPlainText().at(int(textView->toPlainText().indexOf(QStringLiteral("item 7"))) - 2),
              QChar(0x2611));

    // Showing another memory destroys the pane, so `frame` and `textView` are no longer valid and
    // the note's view is looked up anew.
    show(other);
    show(note);
    shownWhole("selected again");
    EXPECT_NEAR(noteView()->parentWidget()->height(), fullHeight, 6);
}

TEST_F(PreviewPane, FailedMemoryEditChangesNothingAndKeepsTheSheetOpenWithTheError)
{
    const VeskItem note = addNote(QStringLiteral("milk"));
    store->updateRichText(QByteArray("{\\rtf1 milk}"), note.id);
    show(note);
    pane->editButton()->click();
    PreviewEditMemorySheet *sheet = pane->editSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("A note"));
    QTextEdit *text = pane->editRichTextController()->textView();
    ASSERT_NE(text, nullptr);
    // A text of only blanks and line breaks cannot be saved, even though the name is filled in.
    text->setPlainText(QStringLiteral("   \n "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    text->setPlainText(QStringLiteral("milk and eggs"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->nameField()->setText(QStringLiteral("Shopping"));

    // The items in memory and the row in the database are both kept for comparison, since a failed
    // save must leave the two as they were.
    const QVector<VeskItem> itemsBefore = store->items();
    const QString rowBefore = rows(QStringLiteral("SELECT title, text_content, rich_text_rtf FROM vesks")).join(',');
    breakWrites();
    sheet->saveButton()->click();
    settleEvents();
    // The sheet must survive the failure with the typed text still in it, so the user can try
    // again.
    ASSERT_EQ(pane->editSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->errorLabel()->isVisible());
    EXPECT_FALSE(sheet->errorLabel()->text().isEmpty());
    EXPECT_EQ(text->toPlainText(), QStringLiteral("milk and eggs"));
    EXPECT_EQ(store->items(), itemsBefore);
    EXPECT_EQ(store->richText(note.id), QByteArray("{\\rtf1 milk}"));
    EXPECT_EQ(rows(QStringLiteral("SELECT title, text_content, rich_text_rtf FROM vesks")).join(','), rowBefore);

    // Makes the database writable again. The second press on the same sheet then saves the name
    // and the text typed before the failure, without typing them again.
    rawExecute(static_cast<Library &>(*store).database()->handle(), QStringLiteral("PRAGMA query_only = OFF;"));
    sheet->saveButton()->click();
    settleEvents();
    EXPECT_EQ(pane->editSheet(), nullptr);
    EXPECT_EQ(store->items().first().title, QStringLiteral("Shopping"));
    EXPECT_EQ(store->items().first().text, QStringLiteral("milk and eggs"));
}

TEST_F(PreviewPane, ContentFollowsTheKindAndOpensTheOriginal)
{
    VeskItem file = makeItem(QStringLiteral("report.pdf"), utc(2026, 3, 1), VeskKind::file);
    // Nothing is written at this path: the pane chooses the file layout from the kind and hands
    // the path to the callback as it is.
    file.filePath = QStringLiteral("/lib/Items/report.pdf");
    static_cast<Library &>(*store).insertNewItem(file);
    show(file);
    EXPECT_EQ(pane->shownContent(), preview::KindContent::file);
    auto *open = pane->findChild<NolvarisButton *>(QStringLiteral("PreviewOpenOriginal"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Open File"));
    open->click();
    EXPECT_EQ(opened, QStringList{*file.filePath});
    // Without a readable birth date only "Created" shows, with the library's date.
    EXPECT_EQ(pane->findChildren<QWidget *>(QStringLiteral("PreviewDate")).size(), 1);
}

// The dates follow the card: a stored copy made at the import says nothing of when its contents were made.
TEST_F(PreviewPane, DatesTakeTheCreationDateByTheCardsRule)
{
    // The file itself is the same in both rows; only the searchable text differs. A capture name
    // with a date in it supplies the creation date, and the time of import then appears as
    // "Remembered". Without such a name the import's date is the only one shown.
    const struct
    {
        const char *searchable;
        QStringList columns;
        const char *created; // a part of the "Created" date, or none for the import's
    } cases[] = {
        {"notes.txt", {"Created"}, nullptr},
        {"Vesk-Photo-2019-07-14-093000 notes.txt", {"Created", "Remembered"}, "2019"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.searchable);
        VeskItem file = makeItem(QStringLiteral("notes.txt"), QDateTime::currentDateTime(), VeskKind::file);
        file.filePath = writeTempFile(QStringLiteral("notes.txt"), "just copied into the library");
        file.searchableText = QString::fromLatin1(c.searchable);
        static_cast<Library &>(*store).insertNewItem(file);
        show(file);
        QStringList columns;
        QString created;
        for (QWidget *date : pane->findChildren<QWidget *>(QStringLiteral("PreviewDate"))) {
            const QList<QLabel *> labels = date->findChildren<QLabel *>();
            // A date is made of two labels, the heading first and the value second, and the
            // indexes below rely on that order.
            ASSERT_EQ(labels.size(), 2);
            columns << labels.at(0)->text();
            if (labels.at(0)->text() == QStringLiteral("Created"))
                created = labels.at(1)->text();
        }
        EXPECT_EQ(columns, c.columns);
        // Shown with no-break spaces inside the day and inside the time.
        created.replace(QChar(0x00A0), QLatin1Char(' '));
        if (c.created)
            EXPECT_TRUE(created.contains(QString::fromLatin1(c.created))) << created.toStdString();
        else
            EXPECT_EQ(created, CaptureText::abbreviatedDateTime(file.createdAt));
    }
}

// At the pane's usual 350 points, at every text size: the header keeps every control and the kind badge
// whole, no one-line text is cut without an ellipsis, and the stored copy's path keeps both its ends.
TEST_F(PreviewPane, AtItsUsualWidthEveryTextStandsWholeOrEndsInAnEllipsis)
{
    const VeskItem note = addNote(QStringLiteral("Walk to the lighthouse, try the fish place on the pier."));
    // A scheduled memory is used because its extra Bring Back badge makes the pane hold more text
    // in the same width.
    store->setBringBack(note, QDateTime(QDate(2026, 12, 18), QTime(9, 30)));
    QStringList plans;
    for (const char *name : {"Harbour plan.pdf", "Harbour plan (1).pdf", "Harbour plan (2).pdf"})
        plans << writeTempFile(QStringLiteral("Items/45294D93-23AB-44CA-BC27-9E54E296A11C/") + QString::fromUtf8(name),
                               "%PDF-1.4 plan");
    VeskItem plan;
    // Goes backwards so that `plan` ends up as the first name, "Harbour plan.pdf", dated 1 March,
    // with the two numbered copies as its other versions.
    for (qsizetype i = plans.size() - 1; i >= 0; --i) {
        VeskItem file = makeItem(QFileInfo(plans[i]).fileName(), utc(2026, 3, 1 + int(i)), VeskKind::file);
        file.filePath = plans[i];
        static_cast<Library &>(*store).insertNewItem(file);
        plan = file;
    }
    for (const char *size : {"normal", "large", "extraLarge"}) {
        defaults->setString(preview::textSizeKey, QString::fromLatin1(size));
        for (const VeskItem &item : {note, plan}) {
            SCOPED_TRACE(std::string(size) + " " + item.title.toStdString());
            showPane(item, {350, 1600});
            QWidget *row = pane->findChild<QWidget *>(QStringLiteral("PreviewHeaderRow"));
            ASSERT_TRUE(row);
            auto *badge = pane->findChild<ThemedWidgets::KindBadge *>(QStringLiteral("PreviewKindBadge"));
            ASSERT_TRUE(badge);
            EXPECT_GE(badge->width(), badge->sizeHint().width()) << badge->text().toStdString();
            // Only the row's direct children are measured; parts inside a control are that
            // control's own concern.
            for (QWidget *control : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                EXPECT_LE(control->geometry().right(), row->width()) << control->objectName().toStdString();
                EXPECT_GE(control->width(), control->minimumSizeHint().width()) << control->objectName().toStdString();
            }
            if (item.id == plan.id) {
                ASSERT_TRUE(pane->findChild<QWidget *>(QStringLiteral("RelatedVersionsPanel")));
                auto *path = pane->findChild<ThemedWidgets::FittedText *>(QStringLiteral("PreviewStoredPath"));
                ASSERT_TRUE(path);
                // What is drawn is shortened in the middle: the first eight characters and the
                // whole file name stay, within two lines plus a point for rounding. The widget's
                // text itself must remain the full path.
                const QString shown = path->shownText();
                EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
                EXPECT_TRUE(shown.endsWith(QStringLiteral("/Harbour plan.pdf"))) << shown.toStdString();
                EXPECT_TRUE(shown.startsWith(item.filePath->left(8))) << shown.toStdString();
                EXPECT_LE(path->document()->size().height(), 2 * QFontMetricsF(path->font()).lineSpacing() + 1);
                EXPECT_EQ(path->text(), *item.filePath);
            }
            for (QLabel *label : pane->findChildren<QLabel *>()) {
                // Hidden and empty labels have nothing to cut, and wrapping labels may use further
                // lines, so the width is compared only for labels of one line.
                if (!label->isVisibleTo(pane.get()) || label->wordWrap() || label->text().isEmpty())
                    continue;
                // One pixel more is allowed because the measured text width is rounded.
                const bool whole =
                    label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width() + 1;
                EXPECT_TRUE(whole || label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
            }
        }
    }
}

// A title longer than three lines ends in an ellipsis on the third, at every text size; the whole title
// stays the text.
TEST_F(PreviewPane, ATitleLongerThanThreeLinesEndsInAnEllipsis)
{
    VeskItem file = makeItem(QStringLiteral("Scanned letters from the harbour office about the mooring fees for the "
                                            "summer season and the winter storage of the boat 2019-2024 final.pdf"),
                             utc(2026, 3, 1), VeskKind::file);
    file.filePath = writeTempFile(QStringLiteral("letters.pdf"), "%PDF-1.4");
    static_cast<Library &>(*store).insertNewItem(file);
    for (const char *size : {"normal", "extraLarge"}) {
        SCOPED_TRACE(size);
        defaults->setString(preview::textSizeKey, QString::fromLatin1(size));
        showPane(file, {350, 1600});
        auto *title = pane->findChild<ThemedWidgets::FittedText *>(QStringLiteral("PreviewTitle"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), file.displayTitle());
        const QString shown = title->shownText();
        const double line = QFontMetricsF(title->font()).lineSpacing();
        // Two points over three line heights are allowed for rounding.
        EXPECT_LE(title->document()->size().height(), 3 * line + 2);
        // The cut is required only at the largest size; at "normal" the title just has to keep
        // within three lines.
        if (QString::fromLatin1(size) == QLatin1String("extraLarge")) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            // Without the ellipsis and the blank before it, what is shown must be the beginning of
            // the title, which rules out a cut in the middle.
            EXPECT_TRUE(file.displayTitle().startsWith(shown.chopped(1).trimmed())) << shown.toStdString();
            EXPECT_GT(title->document()->size().height(), 2 * line + 1) << "three lines are used";
        }
    }
}

// The dates stand each on one line at the pane's usual width at "normal"; at "extraLarge" a date that
// needs two lines breaks between the day and the time, never inside the time.
TEST_F(PreviewPane, DatesBreakOnlyBetweenTheDayAndTheTime)
{
    VeskItem file = makeItem(QStringLiteral("notes.txt"), QDateTime(QDate(2015, 3, 2), QTime(10, 0)), VeskKind::file);
    file.filePath = writeTempFile(QStringLiteral("notes.txt"), "just copied into the library");
    // The capture name gives a creation date in 2014 while the item is dated 2015, so the pane
    // shows two dates.
    file.searchableText = QStringLiteral("Vesk-Photo-2014-12-24-183000 notes.txt");
    static_cast<Library &>(*store).insertNewItem(file);
    for (const char *size : {"normal", "large", "extraLarge"}) {
        SCOPED_TRACE(size);
        defaults->setString(preview::textSizeKey, QString::fromLatin1(size));
        showPane(file, {350, 1600});
        const QList<QLabel *> dates = pane->findChildren<QLabel *>(QStringLiteral("PreviewDateText"));
        ASSERT_EQ(dates.size(), 2);
        for (QLabel *date : dates) {
            const QString text = date->text();
            const int lineHeight = date->fontMetrics().lineSpacing();
            // Where the label's text breaks, as it lays it out in its width.
            QTextLayout layout(text, date->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            QStringList lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(date->contentsRect().width());
                // Trimming removes the blank at which the line was broken, which still counts as
                // part of the upper line.
                lines << text.mid(line.textStart(), line.textLength()).trimmed();
            }
            layout.endLayout();
            if (QString::fromLatin1(size) == QLatin1String("normal")) {
                EXPECT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
                EXPECT_LT(date->height(), 2 * lineHeight);
            }
            // The one ordinary blank is the one between the day and the time.
            EXPECT_EQ(text.count(QLatin1Char(' ')), 1) << text.toStdString();
            // The blanks inside the day and the time are no-break spaces, so this finds only the
            // comma before the time. The upper line keeps the comma, hence cut + 1, and the lower
            // one starts after the blank, hence cut + 2.
            const qsizetype cut = text.indexOf(QStringLiteral(", "));
            ASSERT_LE(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
            if (lines.size() == 2) {
                EXPECT_EQ(lines[0], text.left(cut + 1));
                EXPECT_EQ(lines[1], text.mid(cut + 2));
            }
            EXPECT_GE(date->height(), lines.size() * lineHeight) << "every line shows";
        }
    }
}

// The picture's box is as high as the picture drawn across it, between 180 and 420 points.
TEST_F(PreviewPane, ThePictureBoxHugsThePicture)
{
    const struct
    {
        QSize pixels;
        // The value -1 marks the flat picture, which takes the least height of 180 points.
        double aspect; // height over width the box takes, or 0 for the full 420 points
    } cases[] = {{QSize(1600, 1000), 0.625}, {QSize(900, 1400), 0}, {QSize(3000, 400), -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pixels.width());
        QImage picture(c.pixels, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = TestEnvironment::tempDir() + QStringLiteral("/picture-%1.png").arg(c.pixels.width());
        ASSERT_TRUE(picture.save(path));
        VeskItem image = makeItem(QStringLiteral("Picture"), utc(2026, 3, 1), VeskKind::image);
        image.filePath = path;
        static_cast<Library &>(*store).insertNewItem(image);
        showPane(image, {350, 1200});
        auto *shown = pane->findChild<FullImageOrCached *>();
        ASSERT_TRUE(shown);
        // Until the picture is loaded the box may still have the height of the placeholder, so
        // nothing is measured before that.
        ASSERT_TRUE(waitUntil([&] { return !shown->isShowingPlaceholder(); }, 15000));
        settleEvents();
        QWidget *box = pane->findChild<QWidget *>(QStringLiteral("PreviewPictureBox"));
        ASSERT_TRUE(box);
        // The frame takes one point on each side, so two are subtracted across and added again to
        // the height. At 330 across, the first picture gives 330 x 0.625 = 206 and a box of 208.
        // The second would need 513 and is held at 420; the third would need 44 and is raised to
        // 180.
        const int across = box->width() - 2;
        const int expected = c.aspect > 0 ? int(std::lround(across * c.aspect)) + 2 : (c.aspect == 0 ? 420 : 180);
        EXPECT_NEAR(box->height(), expected, 1);
    }
}

TEST_F(PreviewPane, PickerForAScheduledMemoryStartsThereAndOffersToCancel)
{
    const VeskItem note = addNote(QStringLiteral("body"));
    const QDateTime scheduled = clock.now().addDays(3);
    store->setBringBack(note, scheduled);
    show(note);
    pane->showBringBackPicker();
    VeskBringBackPicker *picker = pane->bringBackPicker();
    ASSERT_NE(picker, nullptr);
    // The comparison uses seconds since the epoch, so it does not matter that one date may be
    // local and the other not.
    EXPECT_EQ(picker->selectedDate().toSecsSinceEpoch() / 60, scheduled.toSecsSinceEpoch() / 60);
    ASSERT_NE(picker->cancelScheduleButton(), nullptr);
    // This button removes the stored date, leaves a cancelled notice and closes the picker, unlike
    // the plain Cancel button.
    picker->cancelScheduleButton()->click();
    settleEvents();
    EXPECT_FALSE(store->parts().bringBack.date(note.id));
    EXPECT_EQ(store->bringBackNotice()->kind, VeskBringBackNoticeKind::cancelled);
    EXPECT_EQ(pane->bringBackPicker(), nullptr);
}

TEST(BringBackNoticeCard, EmptyDetailShowsTheTitleAlone)
{
    VeskBringBackNotice notice{QUuid::createUuid(), VeskBringBackNoticeKind::returned, QUuid::createUuid(),
                               QStringLiteral("Brought Back"), QString()};
    const VeskBringBackNoticeView empty(notice);
    notice.detail.reset();
    const VeskBringBackNoticeView absent(notice);
    EXPECT_FALSE(empty.shownDetail());
    // An empty detail must take no room of its own: the card is as large as one with no detail at
    // all, while a real detail below makes it higher.
    EXPECT_EQ(empty.sizeHint(), absent.sizeHint());
    notice.detail = QStringLiteral("Packing list");
    const VeskBringBackNoticeView withDetail(notice);
    EXPECT_EQ(withDetail.shownDetail(), QStringLiteral("Packing list"));
    EXPECT_GT(withDetail.sizeHint().height(), absent.sizeHint().height());
    EXPECT_EQ(VeskBringBackNoticeView::symbolName(VeskBringBackNoticeKind::returned),
              QStringLiteral("arrow.uturn.backward.circle.fill"));
}

// A date fits its card whole, however its letters round; only a detail longer than the card's widest line is
// shortened in the middle.
TEST(BringBackNoticeCard, TheDateOfBringBackSetIsShownWhole)
{
    QStringList details;
    // Twelve months and three times give 36 texts of differing widths; the 28th exists in every
    // month.
    for (int month = 1; month <= 12; ++month)
        for (const QTime time : {QTime(9, 0), QTime(10, 47), QTime(23, 59)})
            details << CaptureText::abbreviatedDateTime(QDateTime(QDate(2026, month, 28), time));
    for (const QString &detail : std::as_const(details)) {
        const VeskBringBackNotice notice{QUuid::createUuid(), VeskBringBackNoticeKind::scheduled, QUuid::createUuid(),
                                         QStringLiteral("Bring Back set"), detail};
        VeskBringBackNoticeView card(notice);
        // The card gets exactly the size it asks for, so a hint rounded down too far would show up
        // as a shortened date.
        card.resize(card.sizeHint());
        EXPECT_EQ(card.drawnDetail(), detail);
    }
    const VeskBringBackNotice long_{QUuid::createUuid(), VeskBringBackNoticeKind::cancelled, QUuid::createUuid(),
                                    QStringLiteral("Bring Back cancelled"), QString(80, QLatin1Char('x'))};
    VeskBringBackNoticeView card(long_);
    card.resize(card.sizeHint());
    // Eighty characters are beyond the widest line the card allows, so fewer are drawn, with an
    // ellipsis among them.
    EXPECT_EQ(card.drawnDetail().size() < 80 && card.drawnDetail().contains(QChar(0x2026)), true);
}

TEST(RoundedFrame, DrawnFromKeptCornersMatchesTheWholeShape)
{
    // The corners, edges and middle of the kept image meet without seams or doubled edges.
    struct Case
    {
        // The size is in logical units; `ratio` turns it into pixels, so 160 x 120 at 1.25 is
        // drawn on 200 x 150.
        QSize size;
        qreal ratio;
        double radius;
        QColor fill;
        QColor stroke;
        double strokeWidth;
    };
    // The rows vary the pixel ratio, leave out the fill or the stroke, and try a thicker stroke.
    // At 90 x 31 with radius 14 the corners take 28 of the 31 points, which leaves a middle of
    // only three. At 30 x 20 with radius 12 they would need 24 and no longer fit.
    const Case cases[] = {
        {{300, 120}, 1, 12, QColor(20, 40, 200, 60), QColor(0, 0, 0, 40), 1},
        {{200, 60}, 2, 10, QColor(200, 40, 20, 30), Qt::transparent, 1},
        {{160, 120}, 1.25, 10, Qt::transparent, QColor(0, 0, 0, 90), 1},
        {{90, 31}, 1, 14, QColor(10, 10, 10, 255), QColor(250, 0, 0, 128), 2},
        // Too small for the corners: drawn whole.
        {{30, 20}, 1, 12, QColor(20, 40, 200, 60), QColor(0, 0, 0, 40), 1},
    };
    for (const Case &c : cases) {
        const auto drawn = [&c](bool fromCorners) {
            QImage image((QSizeF(c.size) * c.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            // Both ways start from the same empty image, so translucent colours drawn twice at a
            // seam would show as a difference.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            if (fromCorners)
                ThemedWidgets::drawRoundedFrame(painter, c.size, c.ratio, c.radius, c.fill, c.stroke, c.strokeWidth);
            else
                ThemedWidgets::paintRoundedFrame(painter, QRectF(QPointF(), QSizeF(c.size)), c.radius, c.fill, c.stroke,
                                                 c.strokeWidth);
            return image;
        };
        // The images are compared pixel for pixel, with no tolerance.
        EXPECT_EQ(drawn(true), drawn(false)) << c.size.width() << "x" << c.size.height() << "@" << c.ratio;
    }
}

namespace {

class PreviewMoments : public PreviewPaneTest
{
protected:
    // The base closes the pane first; only then is background work, such as an export, waited for,
    // and what it queued at the end is settled before the next test resets the folders.
    void TearDown() override
    {
        PreviewPaneTest::TearDown();
        TestEnvironment::waitForBackgroundWork();
        settleEvents();
    }
    VeskItem addVideo(const QString &path)
    {
        VeskItem video = makeItem(QStringLiteral("Beach walk"), utc(2026, 3, 1), VeskKind::file);
        video.filePath = path;
        static_cast<Library &>(*store).insertNewItem(video);
        return video;
    }
    void show(const VeskItem &item) { showPane(item, {560, 1000}); }
    // Lists what is left of an export in the temporary folder itself, not in folders below it.
    QStringList momentFiles() const
    {
        return QDir(TestEnvironment::tempDir()).entryList({QStringLiteral("Vesk-Moment-*")}, QDir::Files);
    }
};

} // namespace

TEST_F(PreviewMoments, SavedMomentBecomesANewMemoryAndItsTemporaryFileGoes)
{
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/beach.mov");
    TestMovie::write(path, {.seconds = 4});
    const VeskItem video = addVideo(path);
    show(video);
    ASSERT_EQ(pane->shownContent(), preview::KindContent::video);
    ASSERT_NE(pane->momentSaveButton(), nullptr);
    EXPECT_EQ(pane->momentSaveButton()->text(), QStringLiteral("Save 20s Moment"));
    // Index 1 is the 20-second length, chosen when nothing has been stored yet.
    EXPECT_EQ(pane->momentLengthPicker()->currentIndex(), 1);
    auto *row = pane->findChild<ThemedWidgets::FlowRow *>(QStringLiteral("PreviewMomentRow"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->lineCount(1000), 1);
    EXPECT_EQ(row->lineCount(220), 2) << "a narrow pane puts the length picker on a line of its own";

    bool finished = false;
    // Connected before the click so that the end of the save cannot be missed.
    QObject::connect(pane.get(), &VeskPreview::videoMomentSaveFinished, [&] { finished = true; });
    pane->momentSaveButton()->click();
    // Checked without settling events first: the click itself must set the state and lock both
    // controls.
    EXPECT_TRUE(pane->isSavingVideoMoment());
    EXPECT_EQ(pane->videoMomentStatus(), QStringLiteral("Saving 20-second moment\u2026"));
    EXPECT_EQ(pane->momentSaveButton()->text(), QStringLiteral("Saving Moment\u2026"));
    EXPECT_FALSE(pane->momentSaveButton()->isEnabled());
    EXPECT_FALSE(pane->momentLengthPicker()->isEnabled());
    pane->saveMomentAroundPlayhead(path); // ignored while the first runs
    ASSERT_TRUE(waitUntil([&] { return finished; }, 20000));

    EXPECT_EQ(pane->videoMomentStatus(), QStringLiteral("Moment saved around 0:00."));
    EXPECT_FALSE(pane->isSavingVideoMoment());
    EXPECT_EQ(pane->momentSaveButton()->text(), QStringLiteral("Save 20s Moment"));
    ASSERT_EQ(store->items().size(), 2) << "one moment for two presses";
    const VeskItem moment = store->items().first();
    // The new memory stands first and points back to the video it was cut from. It is also the one
    // selected now.
    EXPECT_EQ(moment.sourceItemID, video.id);
    EXPECT_EQ(store->selectedID(), moment.id);
    ASSERT_TRUE(moment.filePath.has_value());
    // The playhead is at the start and the video lasts 4 seconds, so a 20-second moment is limited
    // to what there is. The tolerance of 0.2 allows for where the frames fall.
    EXPECT_NEAR(TestMovie::measure(*moment.filePath).video, 4, 0.2) << "a short video is saved whole";
    EXPECT_TRUE(momentFiles().isEmpty());
}

TEST_F(PreviewMoments, LengthPickerStoresTheChoiceAndAFailedExportSaysWhy)
{
    const QString path = writeTempFile(QStringLiteral("damaged.mov"), QByteArray("no frames in here"));
    show(addVideo(path));
    // With no segment chosen, the click is certain to count as a change.
    pane->momentLengthPicker()->setCurrentIndex(-1);
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(pane->momentLengthPicker()->segmentRect(2).center()),
                      QPointF(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pane->momentLengthPicker(), &click);
    // The default of 0 is not one of the lengths, so 30 can only come from the click having been
    // stored.
    EXPECT_EQ(store->defaults().intValue(QStringLiteral("veskVideoMomentDuration"), 0), 30);
    EXPECT_EQ(pane->momentSaveButton()->text(), QStringLiteral("Save 30s Moment"));
    auto *explanation = pane->findChild<QLabel *>(QStringLiteral("PreviewMomentExplanation"));
    ASSERT_NE(explanation, nullptr);
    // The chosen length is divided evenly around the current point: 30 seconds become 15 before
    // and 15 after.
    EXPECT_EQ(explanation->text(),
              QStringLiteral("Saves 15 seconds before and 15 seconds after the current point, when available."));

    bool finished = false;
    QObject::connect(pane.get(), &VeskPreview::videoMomentSaveFinished, [&] { finished = true; });
    pane->momentSaveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return finished; }, 20000));
    // Only the beginning is compared, as the reason after it comes from the failed export. The
    // button is free again and no second memory has been added.
    EXPECT_TRUE(pane->videoMomentStatus().startsWith(QStringLiteral("Could not save moment: ")))
        << pane->videoMomentStatus().toStdString();
    EXPECT_TRUE(pane->momentSaveButton()->isEnabled());
    EXPECT_EQ(store->items().size(), 1);
    auto *status = pane->findChild<QLabel *>(QStringLiteral("PreviewMomentStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), pane->videoMomentStatus());
}

TEST_F(PreviewMoments, PlayerSurvivesTheRedrawsOfTheSameMemory)
{
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/song.wav");
    writeTestFile(path, TestMovie::wav(3));
    VeskItem song = makeItem(QStringLiteral("Song"), utc(2026, 3, 1), VeskKind::file);
    song.filePath = path;
    static_cast<Library &>(*store).insertNewItem(song);
    show(song);
    auto *player = qobject_cast<VeskAudioPlayer *>(pane->mediaPlayer());
    ASSERT_NE(player, nullptr);
    // The player loads the sound in the background, and playback is started only once it is ready.
    ASSERT_TRUE(waitUntil([&] { return player->controller()->isReady(); }));
    player->togglePlayback();
    ASSERT_TRUE(player->controller()->isPlaying());
    song.title = QStringLiteral("Song, renamed");
    // The changed title makes the pane draw itself again for the same memory. The player must be
    // carried over as the same object, since a new one would start silent, while its title follows
    // the change.
    store->updateItem(song);
    settleEvents();
    EXPECT_EQ(pane->mediaPlayer(), player);
    EXPECT_TRUE(player->isVisible());
    EXPECT_TRUE(player->controller()->isPlaying()) << "a redraw does not stop the sound";
    EXPECT_EQ(player->title(), QStringLiteral("Song, renamed"));
}

TEST_F(PreviewPane, AddTagRowKeptAcrossASchemeChangeLooksAsOneBuiltInTheNewScheme)
{
    const VeskItem item = addNote(QStringLiteral("Harbour ferry"));
    // Rows waiting for deletion are removed first, so the lookup finds the current one. The row is
    // drawn into an image of its own, which makes the two states comparable.
    const auto tagRow = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return pane->findChild<QWidget *>(QStringLiteral("PreviewAddTagRow"))->grab().toImage();
    };
    const QPalette before = QApplication::palette();
    QApplication::setPalette(NolvarisTheme::forScheme(true).palette());
    show(item);
    // As the application changes the scheme: its own palette, then the window's.
    QApplication::setPalette(NolvarisTheme::forScheme(false).palette());
    pane->setPalette(NolvarisTheme::forScheme(false).palette());
    const QImage switched = tagRow();
    // A new pane built wholly in the light scheme gives the picture the kept row has to match.
    show(item);
    const QImage built = tagRow();
    // Put back before the checks, so that a failed ASSERT cannot leave the test's palette to the
    // whole application.
    QApplication::setPalette(before);
    ASSERT_FALSE(built.isNull());
    EXPECT_EQ(switched, built);
}
