/*
 * Tests two ways the store rewrites saved memories: editing a note's title, text and rich text,
 * and replacing machine-made file titles. Both fixtures seed rows first and then open the store,
 * so each test starts from loaded data. The checks compare the list in memory with the database
 * row, and use the event list, the change counter and the log to show what was published. Failure
 * cases make the database refuse writes and expect memory, row and counters to stay as they were.
 */
#include "StoreTestSupport.h"
#include "capture/CaptureText.h"
#include "capture/FileNameTitles.h"

namespace {

// Holds one note that may be edited and two memories whose edits are refused. The dates make the
// note the newest, which is why tests find it with items().first().
class StoreRichTextTest : public StoreTest
{
protected:
    void SetUp() override
    {
        note = makeItem(QStringLiteral("Shopping"), utc(2025, 1, 3));
        note.text = QStringLiteral("milk");
        // Holds more than the text does, so the edit test can tell a replaced searchable text from
        // one left alone.
        note.searchableText = QStringLiteral("milk recognised words");
        note.note = QStringLiteral("line");
        note.groupID = QUuid::createUuid();
        link = makeItem(QStringLiteral("link"), utc(2025, 1, 2), VeskKind::url);
        clip = makeItem(QStringLiteral("clip"), utc(2025, 1, 1));
        // Also a text memory, but with a marker in its searchable text; RefusedEditsChangeNothing
        // expects an edit of it to be turned down.
        clip.searchableText = QStringLiteral("text __vesk_source_html__");
        seed({note, link, clip});
        openStore();
        store->updateRichText(QByteArray("{\\rtf1 before}"), note.id);
        // Opening the store and saving the first rich text leave events and a counted change
        // behind; both are reset so that tests count from zero.
        events.clear();
        snapshots.changes = 0;
    }
    // Reads the note's row through the store's own connection as one string with "|" between the
    // columns. SQLite's quote() turns the blob into X'...' with upper-case hex digits, so bytes
    // can be compared as text. A missing row gives an empty string.
    QString noteRow()
    {
        const QStringList all = rows(
            QStringLiteral("SELECT title, text_content, searchable_text, note, quote(rich_text_rtf) FROM vesks WHERE id = '%1';")
                .arg(uuidText(note.id)));
        return all.value(0);
    }
    VeskItem note, link, clip;
};

TEST_F(StoreRichTextTest, EditSavesTitleTextAndRichText)
{
    EXPECT_TRUE(store->saveRichTextEdit(note.id, QStringLiteral(" Groceries "), QStringLiteral("\n milk, eggs \n"),
                                        QByteArray("{\\rtf1 after}")));
    const VeskItem edited = store->items().first();
    EXPECT_EQ(edited.title, QStringLiteral("Groceries"));
    EXPECT_EQ(edited.text, QStringLiteral("milk, eggs"));
    // The recognised words are gone: the edit replaces the searchable text with the trimmed text
    // instead of adding to it.
    EXPECT_EQ(edited.searchableText, QStringLiteral("milk, eggs"));
    EXPECT_EQ(edited.note, note.note);
    EXPECT_EQ(edited.groupID, note.groupID);
    EXPECT_EQ(edited.createdAt, note.createdAt);
    EXPECT_EQ(store->richText(note.id), QByteArray("{\\rtf1 after}"));
    // toHex() gives lower-case digits and quote() upper-case ones, hence toUpper(): the opening
    // brace is 7B in the row, not 7b.
    EXPECT_EQ(noteRow(), QStringLiteral("Groceries|milk, eggs|milk, eggs|line|X'") +
                             QString::fromLatin1(QByteArray("{\\rtf1 after}").toHex().toUpper()) + "'");
    EXPECT_EQ(snapshots.changes, 2); // the memory and its rich text
    EXPECT_EQ(eventCount(QStringLiteral("refreshSearch")), 1);
}

TEST_F(StoreRichTextTest, EmptyTitleComesFromTheText)
{
    // The title is blank once trimmed, so it is made from the trimmed text "eggs". Passing nullopt
    // for the rich text means "leave it", so the earlier bytes remain.
    EXPECT_TRUE(store->saveRichTextEdit(note.id, QStringLiteral("  "), QStringLiteral(" eggs "), std::nullopt));
    EXPECT_EQ(store->items().first().title, CaptureText::titleFromText(QStringLiteral("eggs")));
    EXPECT_EQ(store->richText(note.id), QByteArray("{\\rtf1 before}"));
}

TEST_F(StoreRichTextTest, RefusedEditsChangeNothing)
{
    const auto before = store->items();
    // Four reasons to refuse, in turn: text that is empty after trimming, a memory of kind url,
    // the marker in the searchable text, and an unknown ID.
    EXPECT_FALSE(store->saveRichTextEdit(note.id, QStringLiteral("t"), QStringLiteral(" \n "), QByteArray("x")));
    EXPECT_FALSE(store->saveRichTextEdit(link.id, QStringLiteral("t"), QStringLiteral("text"), QByteArray("x")));
    EXPECT_FALSE(store->saveRichTextEdit(clip.id, QStringLiteral("t"), QStringLiteral("text"), QByteArray("x")));
    EXPECT_FALSE(store->saveRichTextEdit(QUuid::createUuid(), QStringLiteral("t"), QStringLiteral("text"), QByteArray("x")));
    EXPECT_EQ(store->items(), before);
    // The one entry is the note's from SetUp; a refused edit must not leave rich text behind under
    // another ID.
    EXPECT_EQ(VeskStoreTestAccess::richTextByID(*store).size(), 1);
    EXPECT_TRUE(events.isEmpty());
}

// The edit answers what the database answered: title, text and rich text land together or not at all.
TEST_F(StoreRichTextTest, FailedSaveChangesNothingAndAnswersFalse)
{
    // Each case gives the SQL that breaks writing, the rich text to pass and the start of the one
    // log line expected. An edit without rich text logs a different message from an edit with it.
    const struct
    {
        const char *name;
        QString breakWrites;
        std::optional<QByteArray> rtf;
        QString logPhrase;
    } cases[] = {
        // Only the rich-text statement fails: a trigger refuses updates of that column.
        {"the rich text is refused",
         QStringLiteral("CREATE TEMP TRIGGER refuse_rtf BEFORE UPDATE OF rich_text_rtf ON main.vesks "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
         QByteArray("{\\rtf1 after}"), QStringLiteral("Vesk rich-text edit save error: ")},
        {"no write reaches the database", QStringLiteral("PRAGMA query_only = ON;"), QByteArray("{\\rtf1 after}"),
         QStringLiteral("Vesk rich-text edit save error: ")},
        {"title and text without rich text", QStringLiteral("PRAGMA query_only = ON;"), std::nullopt,
         QStringLiteral("Vesk SQLite save error: ")},
    };
    const QString rowBefore = noteRow();
    const QVector<VeskItem> itemsBefore = store->items();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Temporary triggers and query_only belong to a single connection, so the SQL has to run
        // on the store's own handle to have any effect on its saves.
        rawExecute(static_cast<Library &>(*store).database()->handle(), c.breakWrites);
        log.clear();
        EXPECT_FALSE(store->saveRichTextEdit(note.id, QStringLiteral("New"), QStringLiteral("eggs"), c.rtf));
        EXPECT_EQ(logCount(c.logPhrase), 1);
        EXPECT_EQ(log.lines().size(), 1);
        EXPECT_EQ(noteRow(), rowBefore);
        EXPECT_EQ(store->items(), itemsBefore);
        EXPECT_EQ(store->richText(note.id), QByteArray("{\\rtf1 before}"));
        EXPECT_EQ(snapshots.changes, 0);
        EXPECT_TRUE(events.isEmpty());
        // Switches off query_only but leaves the trigger of the first case in place, which the
        // update after the loop depends on.
        rawExecute(static_cast<Library &>(*store).database()->handle(), QStringLiteral("PRAGMA query_only = OFF;"));
    }

    // Writes are allowed again, yet the trigger still refuses this column, so the single update
    // fails as well. The log still holds the last case's line, but that one starts differently and
    // is not counted.
    store->updateRichText(QByteArray("{\\rtf1 tick}"), note.id);
    EXPECT_EQ(logCount(QStringLiteral("Vesk rich-text update error: ")), 1);
    EXPECT_EQ(store->richText(note.id), QByteArray("{\\rtf1 before}"));
    EXPECT_EQ(snapshots.changes, 0);
}

TEST_F(StoreRichTextTest, UpdateForAnUnknownIDStillPublishes)
{
    const QUuid stranger = QUuid::createUuid();
    // An SQL UPDATE that matches no row is not an error, so the store goes on: it keeps the bytes
    // under the unknown ID and notes one change.
    store->updateRichText(QByteArray("{\\rtf1 y}"), stranger);
    EXPECT_EQ(store->richText(stranger), QByteArray("{\\rtf1 y}"));
    EXPECT_EQ(snapshots.changes, 1);
}

class StoreCleanupTest : public StoreTest
{
protected:
    // The day sets the place in the list: a higher day is newer and comes earlier.
    VeskItem fileItem(const QString &title, int day)
    {
        VeskItem item = makeItem(title, utc(2025, 1, day), VeskKind::file);
        item.filePath = QStringLiteral("/lib/Items/") + title;
        return item;
    }
    QStringList titles() const
    {
        QStringList result;
        for (const VeskItem &item : store->items())
            result << item.title;
        return result;
    }
};

TEST_F(StoreCleanupTest, ProposalsCoverMachineMadeTitlesOfStoredFiles)
{
    const VeskItem camera = fileItem(QStringLiteral("IMG_4821.JPG"), 3);
    const VeskItem human = fileItem(QStringLiteral("Holiday plans.pdf"), 2);
    // Has a camera title like the first one, but is a text memory without a file path, so no
    // proposal is made for it.
    VeskItem pathless = makeItem(QStringLiteral("IMG_4822.JPG"), utc(2025, 1, 1));
    seed({camera, human, pathless});
    openStore();
    const auto candidates = store->filenameCleanupCandidates();
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(candidates.first().id, camera.id);
    EXPECT_EQ(candidates.first().oldTitle, camera.title);
    // The expected title comes from the same rule the clean-up uses, so this checks that the right
    // arguments reach it, not how the title is worded.
    EXPECT_EQ(candidates.first().newTitle, FileNameTitles::cleanedTitle(camera.title, camera, camera.createdAt));
}

TEST_F(StoreCleanupTest, ApplyingChangesMatchingTitlesOnce)
{
    const VeskItem a = fileItem(QStringLiteral("IMG_0001"), 3);
    const VeskItem b = fileItem(QStringLiteral("IMG_0002"), 2);
    seed({a, b});
    openStore();
    events.clear();
    // One candidate matches, one carries an old title the memory does not have, and one names an
    // unknown ID. Just the first may be applied, hence the count of 1.
    const QVector<VeskFilenameCleanupCandidate> accepted{{a.id, a.title, QStringLiteral("Photo one")},
                                                        {b.id, QStringLiteral("renamed meanwhile"), QStringLiteral("x")},
                                                        {QUuid::createUuid(), QStringLiteral("gone"), QStringLiteral("y")}};
    EXPECT_EQ(store->applyFilenameCleanup({}), 0);
    EXPECT_EQ(store->applyFilenameCleanup(accepted), 1);
    EXPECT_EQ(titles(), (QStringList{"Photo one", "IMG_0002"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT title FROM vesks ORDER BY created_at DESC;")),
              (QStringList{"Photo one", "IMG_0002"}));
    // Exactly one change and one refresh, although two calls were made: the empty batch before
    // published nothing.
    EXPECT_EQ(events, (QStringList{"fake:noteChange", "refreshSearch"}));

    // The old titles no longer match.
    EXPECT_EQ(store->applyFilenameCleanup(accepted), 0);
    // The counter was not reset in this test, so opening the store, the empty batch and the
    // repeated batch all noted no change.
    EXPECT_EQ(snapshots.changes, 1);
}

TEST_F(StoreCleanupTest, FailedWritesAreNotCounted)
{
    const VeskItem a = fileItem(QStringLiteral("IMG_0001"), 3);
    seed({a});
    openStore();
    events.clear();
    breakWrites();
    EXPECT_EQ(store->applyFilenameCleanup({{a.id, a.title, QStringLiteral("Photo")}}), 0);
    EXPECT_EQ(logCount(QStringLiteral("Vesk filename cleanup save error: ")), 1);
    EXPECT_EQ(titles(), QStringList{"IMG_0001"});
    EXPECT_TRUE(events.isEmpty());
}

} // namespace
