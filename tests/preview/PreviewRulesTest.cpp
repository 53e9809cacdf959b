/*
 * Checks the decisions behind a memory's preview: which content it shows, which header, badge,
 * menus and notes go with it, when a change is a mere tick, and which date a bring-back choice
 * gives. Most tests build a VeskItem with previewItem, set a field or two and compare what a free
 * function in the preview namespace returns, so they need neither a window nor a store. The text
 * size test uses a settings file, and the PreviewNotesSave tests at the end go through an open
 * store and its clock.
 */
#include "platform/UserDefaults.h"
#include "preview/BringBackPresets.h"
#include "preview/PreviewEdits.h"
#include "preview/PreviewRules.h"
#include "store/StoreTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

using preview::KindContent;

namespace {

// One row of the content table. searchableText stands apart from text because the protection
// markers are looked for there, and it comes last with a default so that rows without a marker can
// leave it out.
struct KindCase
{
    const char *name;
    VeskKind kind;
    std::optional<QString> filePath;
    std::optional<QString> text;
    std::optional<QString> urlString;
    KindContent expected;
    QString searchableText = {};
};

// Leaves an omitted field as nullopt, which the rules tell apart from an empty string: a text
// memory with QString() as its text shows text, one with nullopt shows nothing.
VeskItem previewItem(VeskKind kind, std::optional<QString> filePath = std::nullopt,
                     std::optional<QString> text = std::nullopt, std::optional<QString> urlString = std::nullopt)
{
    VeskItem item = makeItem(QStringLiteral("Memory"), utc(2026, 3, 5), kind);
    item.filePath = std::move(filePath);
    item.text = std::move(text);
    item.urlString = std::move(urlString);
    return item;
}

QString path(const char *name)
{
    return QStringLiteral("/lib/Items/") + QLatin1String(name);
}

} // namespace

// Read together, the rows fix the order of the tests: note package, activity, video, image, audio,
// text, link, then a plain stored file, and none when nothing is left. For example, walk.mov on an
// activity stays an activity although .mov alone means video, and song.mp3 on an image memory
// stays an image. A protection marker gives none even when a png file or text is present.
TEST(PreviewRules, ContentByKindTakesTheFirstTestThatHolds)
{
    const QString text = QStringLiteral("words");
    const QString link = QStringLiteral("https://example.com");
    const KindCase cases[] = {
        {"note package in any case, before activity and text", VeskKind::activity, path("Trip.VeskNote"), text,
         std::nullopt, KindContent::photoNote},
        {"activity whatever its file", VeskKind::activity, path("walk.mov"), std::nullopt, std::nullopt,
         KindContent::activity},
        {"activity without a file", VeskKind::activity, std::nullopt, std::nullopt, std::nullopt, KindContent::activity},
        {"MOV in capitals", VeskKind::file, path("clip.MOV"), std::nullopt, std::nullopt, KindContent::video},
        {"video wins over kind image", VeskKind::image, path("clip.mp4"), std::nullopt, std::nullopt,
         KindContent::video},
        {"tiff file", VeskKind::file, path("scan.tiff"), std::nullopt, std::nullopt, KindContent::image},
        {"kind image with an mp3 file", VeskKind::image, path("song.mp3"), std::nullopt, std::nullopt,
         KindContent::image},
        {"AIFF in capitals", VeskKind::file, path("take.AIFF"), std::nullopt, std::nullopt, KindContent::audio},
        {"audio wins over text", VeskKind::text, path("memo.m4a"), text, std::nullopt, KindContent::audio},
        {"stored file with text", VeskKind::text, path("page.html"), text, std::nullopt, KindContent::text},
        {"stored file with a link", VeskKind::url, path("page.webloc"), std::nullopt, link, KindContent::link},
        {"pdf without text or link", VeskKind::file, path("report.pdf"), std::nullopt, std::nullopt,
         KindContent::file},
        {"image without a file", VeskKind::image, std::nullopt, std::nullopt, std::nullopt, KindContent::image},
        {"empty text still shows", VeskKind::text, std::nullopt, QString(), std::nullopt, KindContent::text},
        {"text wins over a link", VeskKind::url, std::nullopt, text, link, KindContent::text},
        {"link alone", VeskKind::url, std::nullopt, std::nullopt, link, KindContent::link},
        {"text kind without anything", VeskKind::text, std::nullopt, std::nullopt, std::nullopt, KindContent::none},
        {"file kind without anything", VeskKind::file, std::nullopt, std::nullopt, std::nullopt, KindContent::none},
        {"protected note", VeskKind::text, path("a.png"), text, std::nullopt, KindContent::none,
         QStringLiteral("x __vesk_secure__")},
        {"protected card", VeskKind::image, std::nullopt, text, std::nullopt, KindContent::none,
         QStringLiteral("__vesk_secure_credit_card__")},
        {"marker after a near miss", VeskKind::text, std::nullopt, text, std::nullopt, KindContent::none,
         QStringLiteral("__vesk_secure_x __vesk_secure__")},
        {"only near misses", VeskKind::text, std::nullopt, text, std::nullopt, KindContent::text,
         QStringLiteral("__vesk_secure_ __vesk_secure_credit_card_ __vesk_secure")},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.name);
        VeskItem item = previewItem(c.kind, c.filePath, c.text, c.urlString);
        // A marker counts anywhere in the string but must be complete. In "__vesk_secure_x
        // __vesk_secure__" the first word fails and the search has to go on to the second, while
        // "__vesk_secure" without its closing underscores hides nothing.
        item.searchableText = c.searchableText;
        EXPECT_EQ(preview::kindContent(item), c.expected);
    }
}

// A tick turns markers of the text and nothing else; any other change is one the pane must show.
TEST(PreviewRules, OnlyTurnedMarkersCountAsATick)
{
    VeskItem shown = previewItem(VeskKind::text, std::nullopt, QStringLiteral("\u2610 milk\n\u25CB tea"));
    shown.searchableText = *shown.text;
    // Works on a fresh copy, so one change does not carry over to the next check. shown is
    // captured by reference, which is why the note set further down also reaches the copy made
    // after it.
    const auto changed = [&](const std::function<void(VeskItem &)> &change) {
        VeskItem item = shown;
        change(item);
        return preview::onlyMarkersTurned(shown, item);
    };
    EXPECT_TRUE(changed([](VeskItem &i) {
        i.text = QStringLiteral("\u2611 milk\n\u25CF tea");
        i.searchableText = *i.text;
    }));
    EXPECT_TRUE(changed([](VeskItem &) {}));
    // The turned box does not excuse the extra letter: the rest of the text has to stay the same.
    EXPECT_FALSE(changed([](VeskItem &i) { i.text = QStringLiteral("\u2611 milk\n\u25CB teas"); }));
    // U+2612 is a crossed box, not the ticked form of U+2610, so this counts as an edit.
    EXPECT_FALSE(changed([](VeskItem &i) { i.text = QStringLiteral("\u2612 milk\n\u25CB tea"); }));
    EXPECT_FALSE(changed([](VeskItem &i) { i.title = QStringLiteral("Shopping"); }));
    EXPECT_FALSE(changed([](VeskItem &i) { i.note = QStringLiteral("a note"); }));
    EXPECT_FALSE(changed([](VeskItem &i) { i.text.reset(); }));
    // A note that repeats the text is not shown; once the text turns it no longer repeats it.
    shown.note = *shown.text;
    EXPECT_FALSE(changed([](VeskItem &i) { i.text = QStringLiteral("\u2611 milk\n\u25CB tea"); }));
}

TEST(PreviewRules, TextSectionIsHeadedPageTextOnlyForWebClips)
{
    VeskItem item = previewItem(VeskKind::text, path("page.html"), QStringLiteral("words"));
    EXPECT_EQ(preview::textSectionHeader(item), QStringLiteral("Page Text"));
    item.filePath.reset();
    EXPECT_EQ(preview::textSectionHeader(item), QStringLiteral("Contents"));
    item.title = QStringLiteral("Saved.HTM");
    EXPECT_EQ(preview::textSectionHeader(item), QStringLiteral("Page Text"));
}

// Names are matched exactly: Normal with a capital is as unknown as huge or an empty string, and
// gets 1.22 like large.
TEST(PreviewRules, TextSizeFactorsTreatUnknownValuesAsLarge)
{
    const struct
    {
        QString value;
        double factor;
    } cases[] = {{QStringLiteral("normal"), 1.0},      {QStringLiteral("large"), 1.22},
                 {QStringLiteral("extraLarge"), 1.65}, {QStringLiteral("huge"), 1.22},
                 {QStringLiteral("Normal"), 1.22},     {QString(), 1.22}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_DOUBLE_EQ(preview::textSizeFactor(c.value), c.factor);
    }
    // The title's 19 points at each size.
    EXPECT_NEAR(19 * preview::textSizeFactor(QStringLiteral("large")), 23.18, 1e-9);
    EXPECT_NEAR(19 * preview::textSizeFactor(QStringLiteral("extraLarge")), 31.35, 1e-9);
}

// The default and the fallback live in the reading, not in the file. A missing key reads as large
// but stays missing, and an unknown value comes back as stored, while textSizeFactor treats it as
// large.
TEST(PreviewRules, ReadingTheTextSizeNeverWritesIt)
{
    TestEnvironment::resetFolders();
    UserDefaults defaults(TestEnvironment::configHome() + QStringLiteral("/text-size.ini"));
    EXPECT_EQ(preview::storedTextSize(defaults), QStringLiteral("large"));
    EXPECT_FALSE(defaults.contains(preview::textSizeKey));
    defaults.setString(preview::textSizeKey, QStringLiteral("gigantic"));
    EXPECT_EQ(preview::storedTextSize(defaults), QStringLiteral("gigantic"));
    EXPECT_DOUBLE_EQ(preview::textSizeFactor(preview::storedTextSize(defaults)), 1.22);
    EXPECT_EQ(defaults.string(preview::textSizeKey), QStringLiteral("gigantic"));
}

// A text memory with an HTML file is a web clip: it gets its own symbol and badge and loses the
// edit button that a plain text note has. An empty badge string means that no badge is shown.
TEST(PreviewRules, HeaderSymbolAndBadgeFollowTheMemory)
{
    // The jpeg row takes its expected symbol from symbolName() itself, so it checks that the
    // header passes the item's own symbol through, whatever that is.
    const struct
    {
        const char *name;
        VeskItem item;
        QString symbol;
        QString badge;
        bool edit;
    } cases[] = {
        {"text note", previewItem(VeskKind::text, std::nullopt, QStringLiteral("t")), QStringLiteral("text.alignleft"),
         QStringLiteral("Text"), true},
        {"link", previewItem(VeskKind::url, std::nullopt, std::nullopt, QStringLiteral("https://a.b")),
         QStringLiteral("link"), QStringLiteral("Link"), false},
        {"web clip", previewItem(VeskKind::text, path("clip.html"), QStringLiteral("t")), QStringLiteral("globe"),
         QStringLiteral("HTML"), false},
        {"image shows no badge", previewItem(VeskKind::image, path("a.png")), QStringLiteral("photo"), QString(),
         false},
        {"file with an image extension", previewItem(VeskKind::file, path("a.jpeg")),
         previewItem(VeskKind::file, path("a.jpeg")).symbolName(), QString(), false},
        {"activity", previewItem(VeskKind::activity), QStringLiteral("figure.walk.motion"), QStringLiteral("Activity"),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preview::headerSymbolName(c.item), c.symbol);
        EXPECT_EQ(preview::kindBadgeText(c.item), c.badge);
        EXPECT_EQ(preview::showsEditButton(c.item), c.edit);
    }
    // This item is the first row's text note plus a marker, so the differences come from the
    // marker alone: text.alignleft becomes lock.shield.fill, Text becomes SECURE and the edit
    // button goes.
    for (const char *marker : {"__vesk_secure__", "__vesk_secure_credit_card__"}) {
        VeskItem secure = previewItem(VeskKind::text, std::nullopt, QStringLiteral("t"));
        secure.searchableText = QLatin1String(marker);
        EXPECT_EQ(preview::headerSymbolName(secure), QStringLiteral("lock.shield.fill"));
        EXPECT_EQ(preview::kindBadgeText(secure), QStringLiteral("SECURE"));
        EXPECT_FALSE(preview::showsCopyMenu(secure));
        EXPECT_FALSE(preview::showsEditButton(secure));
        EXPECT_FALSE(preview::showsNotesBlock(secure));
    }
    EXPECT_FALSE(preview::showsNotesBlock(previewItem(VeskKind::activity)));
}

TEST(PreviewRules, CopyEntriesFollowTheFields)
{
    using preview::CopyEntry;
    const QString link = QStringLiteral("https://example.com");
    // The same string as text and link still gives two entries; they are not merged, and the link
    // comes first.
    EXPECT_EQ(preview::copyEntries(previewItem(VeskKind::url, std::nullopt, link, link)),
              (QVector<CopyEntry>{CopyEntry::link, CopyEntry::text}));
    EXPECT_EQ(preview::copyEntries(previewItem(VeskKind::image, path("a.png"))),
              (QVector<CopyEntry>{CopyEntry::file, CopyEntry::image}));
    // A note with empty text gets the menu, but no entry.
    const VeskItem empty = previewItem(VeskKind::text, std::nullopt, QString());
    EXPECT_TRUE(preview::showsCopyMenu(empty));
    EXPECT_TRUE(preview::copyEntries(empty).isEmpty());
    // A link address on a memory that is not a link offers no "Copy Link".
    EXPECT_TRUE(preview::copyEntries(previewItem(VeskKind::text, std::nullopt, std::nullopt, link)).isEmpty());
    EXPECT_FALSE(preview::showsCopyMenu(previewItem(VeskKind::text)));
}

// Both strings are trimmed before they are compared. A note of blanks counts as missing and gives
// the placeholder; the two forms of "same text" differ as typed but match once trimmed, so nothing
// is shown.
TEST(PreviewRules, NotesBodyHidesANoteThatRepeatsTheText)
{
    using preview::NotesBody;
    EXPECT_EQ(preview::notesBody(QStringLiteral(" \n\t "), QStringLiteral("x")), NotesBody::placeholder);
    EXPECT_EQ(preview::notesBody(QStringLiteral("\n same text "), QStringLiteral("same text\n")), NotesBody::none);
    EXPECT_EQ(preview::notesBody(QStringLiteral("other"), std::nullopt), NotesBody::note);
}

// The preset steps to the next calendar date and takes nine o'clock there, however near midnight
// is. Two minutes apart, 23:59 on the 5th gives the 6th and 0:01 on the 6th gives the 7th.
TEST(BringBackPresets, TomorrowMorningIsNineOnTheNextCalendarDay)
{
    const QDateTime lateEvening(QDate(2026, 3, 5), QTime(23, 59, 0), Qt::LocalTime);
    const QDateTime pastMidnight(QDate(2026, 3, 6), QTime(0, 1, 0), Qt::LocalTime);
    const auto fromEvening = preview::bringBackPresetDate(preview::BringBackPreset::tomorrowMorning, lateEvening);
    const auto fromNight = preview::bringBackPresetDate(preview::BringBackPreset::tomorrowMorning, pastMidnight);
    ASSERT_TRUE(fromEvening && fromNight);
    EXPECT_EQ(fromEvening->toLocalTime(), QDateTime(QDate(2026, 3, 6), QTime(9, 0, 0), Qt::LocalTime));
    EXPECT_EQ(fromNight->toLocalTime(), QDateTime(QDate(2026, 3, 7), QTime(9, 0, 0), Qt::LocalTime));
    // From 0:01 to nine on the next day is 24 hours plus 8 hours 59 minutes, about 32.98 hours.
    // This holds as long as the local clock is not changed in between.
    EXPECT_NEAR(pastMidnight.secsTo(*fromNight) / 3600.0, 32.98, 0.02);
}

// A month is a calendar month, cut to the last day when the target month is shorter: 31 January
// gives 28 February, or 29 in the leap year 2028, and does not run over into March. Weeks are 7
// and 14 days, with the seconds kept as well.
TEST(BringBackPresets, WeeksAndMonthsKeepTheClockTime)
{
    const QDateTime afternoon(QDate(2026, 1, 31), QTime(14, 37, 12), Qt::LocalTime);
    EXPECT_EQ(preview::bringBackPresetDate(preview::BringBackPreset::inOneWeek, afternoon)->toLocalTime(),
              QDateTime(QDate(2026, 2, 7), QTime(14, 37, 12), Qt::LocalTime));
    EXPECT_EQ(preview::bringBackPresetDate(preview::BringBackPreset::inTwoWeeks, afternoon)->toLocalTime(),
              QDateTime(QDate(2026, 2, 14), QTime(14, 37, 12), Qt::LocalTime));
    EXPECT_EQ(preview::bringBackPresetDate(preview::BringBackPreset::inOneMonth, afternoon)->toLocalTime(),
              QDateTime(QDate(2026, 2, 28), QTime(14, 37, 12), Qt::LocalTime));
    const QDateTime leapYear(QDate(2028, 1, 31), QTime(8, 0), Qt::LocalTime);
    EXPECT_EQ(preview::bringBackPresetDate(preview::BringBackPreset::inOneMonth, leapYear)->toLocalTime().date(),
              QDate(2028, 2, 29));
}

// With no date set the picker opens one day after now, at the same 10:15. A scheduled date is
// returned as it is, and now plays no part.
TEST(BringBackPresets, PickerStartsAtTheScheduledDateOrTomorrow)
{
    const QDateTime now(QDate(2026, 3, 5), QTime(10, 15), Qt::LocalTime);
    EXPECT_EQ(preview::bringBackPickerStart(std::nullopt, now).toLocalTime(),
              QDateTime(QDate(2026, 3, 6), QTime(10, 15), Qt::LocalTime));
    const QDateTime scheduled(QDate(2026, 4, 1), QTime(9, 0), Qt::LocalTime);
    EXPECT_EQ(preview::bringBackPickerStart(scheduled, now), scheduled);
}

class PreviewNotesSave : public StoreTest
{
protected:
    void SetUp() override
    {
        TestEnvironment::resetFolders();
        openStore();
        note = makeItem(QStringLiteral("Note"), utc(2026, 3, 1), VeskKind::text);
        note.text = QStringLiteral("body");
        note.note = QStringLiteral("kept as typed ");
        static_cast<Library &>(*store).insertNewItem(note);
    }
    // Joins the values of all rows, so a new time on any memory changes the string.
    QString modifiedAt() { return rows(QStringLiteral("SELECT modified_at FROM vesks")).join(QLatin1Char(',')); }

    VeskItem note;
};

TEST_F(PreviewNotesSave, UnchangedNoteWritesNothing)
{
    const QString before = modifiedAt();
    // Without this step a needless write could carry the same time as the insert and go unnoticed.
    clock.advance(60'000);
    EXPECT_TRUE(preview::saveNotes(*store, note.id, QStringLiteral("kept as typed ")));
    EXPECT_EQ(modifiedAt(), before);

    EXPECT_TRUE(preview::saveNotes(*store, note.id, QStringLiteral(" changed\n")));
    EXPECT_NE(modifiedAt(), before);
    EXPECT_EQ(store->items().first().note, QStringLiteral(" changed\n"));
}

// A false result says that nothing was saved, both for an id the store does not know and for a
// protected memory.
TEST_F(PreviewNotesSave, GoneOrProtectedMemoryKeepsTheSheetOpen)
{
    EXPECT_FALSE(preview::saveNotes(*store, QUuid::createUuid(), QStringLiteral("x")));
    VeskItem secure = note;
    secure.searchableText = QStringLiteral("__vesk_secure_credit_card__");
    store->updateItem(secure);
    EXPECT_FALSE(preview::saveNotes(*store, note.id, QStringLiteral("x")));
    EXPECT_EQ(store->items().first().note, note.note);
}
