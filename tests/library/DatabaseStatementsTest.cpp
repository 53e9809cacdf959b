/*
 * Exercises the statements of SQLiteDatabase by writing values, loading them back and comparing
 * whole objects, with raw SQL where the stored form itself matters or where a row is needed that
 * the class would not write. The helpers build items at the two extremes, with every optional set
 * or none. The tests go through the fixture's db and its clock, which moves only when a test
 * advances it, so modified_at can be predicted exactly. They also pin down what loading does with
 * rows it cannot map, with odd blob lengths and with engine errors part-way through.
 */
#include "library/DatabaseTestSupport.h"

#include "values/DateCoding.h"

#include <cmath>
#include <limits>

using namespace DatabaseTesting;

namespace {

// Sets every optional field. The text is present but empty, which must stay distinct from an
// absent one, and the title and path hold characters outside ASCII to test the UTF-8 conversion.
// The random group and source ids need no matching rows, because vesks declares no foreign keys.
VeskItem fullItem(const QDateTime &created)
{
    return VeskItem{QUuid::createUuid(),
                    QStringLiteral("Grüße — ✓"),
                    VeskKind::file,
                    created,
                    QStringLiteral(""),
                    QStringLiteral("https://example.org/a?b=c"),
                    QStringLiteral("/tmp/Items/x/ä.pdf"),
                    QStringLiteral("labels ocr"),
                    QStringLiteral("note line"),
                    QUuid::createUuid(),
                    QUuid::createUuid()};
}

// Leaves every optional unset. The searchable text and the note are null strings although their
// columns are NOT NULL, so saving must turn them into empty text; the round trip still compares
// equal because QString treats null and empty as the same.
VeskItem bareItem(const QString &title, const QDateTime &created)
{
    return VeskItem{QUuid::createUuid(), title, VeskKind::text, created, {}, {}, {}, QString(), QString(), {}, {}};
}

// A C string ends at its first NUL, so the character cannot be written inside one literal. It is
// put between the two converted halves instead: "title" and "rest" give 5 + 1 + 4 = 10 characters.
QString withNul(const char *before, const char *after)
{
    return QString::fromUtf8(before) + QChar(0) + QString::fromUtf8(after);
}

// Gives the value a double has after being stored in single precision, for comparing with loaded
// vectors.
double asFloat(double value)
{
    return double(float(value));
}

} // namespace

TEST_F(LibraryDatabaseTest, FreshFileIsEmptyEverywhere)
{
    EXPECT_TRUE(db->isEmpty());
    EXPECT_TRUE(db->loadItems().isEmpty());
    EXPECT_TRUE(db->loadGroups().isEmpty());
    EXPECT_TRUE(db->loadEmbeddings().isEmpty());
    EXPECT_TRUE(db->loadRichText().isEmpty());
    EXPECT_TRUE(db->loadFaces().isEmpty());
    EXPECT_TRUE(db->loadClusters().isEmpty());
    EXPECT_TRUE(db->loadRejections().isEmpty());
    EXPECT_TRUE(db->loadIgnoredFaceIDs().isEmpty());
    EXPECT_TRUE(db->loadAnalyzedItemIDs().isEmpty());
}

TEST_F(LibraryDatabaseTest, MemoriesRoundTripNewestFirst)
{
    const VeskItem full = fullItem(utc(2024, 3, 5, 14, 7, 0, 250));
    const VeskItem bare = bareItem("bare", utc(2024, 3, 6));
    VeskItem activity = bareItem("older", utc(2023, 1, 1));
    activity.kind = VeskKind::activity;
    // Saved in an order that is neither newest first nor oldest first, so the expected sequence
    // can come only from sorting by creation date.
    db->saveAll({full, activity, bare});

    EXPECT_EQ(db->loadItems(), QVector<VeskItem>({bare, full, activity}));
    EXPECT_FALSE(db->isEmpty());
    // Absent optionals are NULL, an empty text is an empty text, modified_at is the clock's time.
    EXPECT_EQ(value(QStringLiteral("SELECT text_content, url_string, group_id, modified_at FROM vesks WHERE id = '%1'")
                        .arg(uuidText(bare.id))),
              QString("NULL|NULL|NULL|%1").arg(DateCoding::secondsSince1970(clock.now()), 0, 'f', 1));
    // quote() prints an empty text as two quote marks and a missing one as NULL, so the two cannot
    // be confused. The id is checked in its stored spelling as well.
    EXPECT_EQ(value(QStringLiteral("SELECT quote(text_content), id FROM vesks WHERE id = '%1'").arg(uuidText(full.id))),
              "''|" + uuidText(full.id));
}

// A text equal to the title, and a searchable text equal to the text or the address, are read once and shared;
// texts that differ stay their own.
TEST_F(LibraryDatabaseTest, TextsEqualToTheTitleTheTextOrTheAddressShareTheirString)
{
    VeskItem note = bareItem("harbour at dusk", utc(2024, 1, 3));
    note.text = note.title;
    note.searchableText = *note.text;
    VeskItem link = bareItem("link", utc(2024, 1, 2));
    link.kind = VeskKind::url;
    link.urlString = QStringLiteral("https://example.org/harbour");
    link.searchableText = *link.urlString;
    VeskItem other = bareItem("other", utc(2024, 1, 1));
    other.kind = VeskKind::url;
    other.urlString = QStringLiteral("https://example.org/");
    other.searchableText = QStringLiteral("Example page");
    db->saveAll({note, link, other});

    const QVector<VeskItem> loaded = db->loadItems();
    // Stops the test here if a row is missing, since the lines below index into the result.
    ASSERT_EQ(loaded, QVector<VeskItem>({note, link, other}));
    // QString shares its buffer between copies, so equal addresses mean one string in memory.
    // Comparing contents could not show this, because two separately read strings would be equal
    // too.
    EXPECT_EQ(loaded[0].text->constData(), loaded[0].title.constData());
    EXPECT_EQ(loaded[0].searchableText.constData(), loaded[0].text->constData());
    EXPECT_EQ(loaded[1].searchableText.constData(), loaded[1].urlString->constData());
    // The searchable text differs from the address here, so sharing must not replace it.
    EXPECT_NE(loaded[2].searchableText.constData(), loaded[2].urlString->constData());
    // Sharing must not fill in a text that was never stored.
    EXPECT_FALSE(loaded[1].text.has_value());
}

TEST_F(LibraryDatabaseTest, TextsWithAnEmbeddedNulSurviveWhole)
{
    VeskItem item = bareItem(withNul("title", "rest"), utc(2024, 1, 1));
    // With the NUL in front, code that reads up to the first NUL would load an empty string here.
    item.text = withNul("", "after a leading NUL");
    // The check mark takes three bytes in UTF-8, so a length counted in characters would cut this
    // text short.
    item.searchableText = withNul("ocr ✓", "tail");
    item.note = withNul("n", "");
    item.filePath = withNul("/a", "b");
    db->upsert(item);
    EXPECT_EQ(db->loadItems(), QVector<VeskItem>{item});
    // SQLite's length() of a text stops at the first NUL; the cast to BLOB makes it count all the
    // stored bytes, 5 + 1 + 4.
    EXPECT_EQ(value("SELECT length(CAST(title AS BLOB)) FROM vesks"), "10");

    const VeskGroup group{QUuid::createUuid(), withNul("Family", "2024"), utc(2024, 1, 1)};
    db->upsert(group);
    EXPECT_EQ(db->loadGroups(), QVector<VeskGroup>{group});

    const VeskFaceClusterRecord pool{QUuid::createUuid(), withNul("Ann", "Lee"), utc(2024, 1, 1), utc(2024, 1, 2)};
    db->upsert(pool);
    EXPECT_EQ(db->loadClusters(), QVector<VeskFaceClusterRecord>{pool});
}

// Saving an existing id has to update the row in place. Replacing the whole row would lose the
// vector and the rich text, which are written by methods of their own and are not part of
// VeskItem.
TEST_F(LibraryDatabaseTest, SavingAgainKeepsCreationDateVectorAndRichText)
{
    VeskItem item = fullItem(utc(2024, 3, 5));
    db->upsert(item);
    db->updateEmbedding("model-a", {0.5, -1.0}, item.id);
    db->updateRichText(QByteArray("{\\rtf1 hi}"), item.id);

    // Moves the clock on by a minute, so the second save gets a modified_at different from the
    // first.
    clock.advance(60'000);
    item.title = "Renamed";
    // This later date must be ignored: the creation date belongs to the first save.
    item.createdAt = utc(2030, 1, 1);
    // An optional that has been cleared must overwrite the old value with NULL, not leave it
    // standing.
    item.groupID.reset();
    item.text = "now set";
    db->upsert(item);

    const QVector<VeskItem> items = db->loadItems();
    ASSERT_EQ(items.size(), 1);
    VeskItem expected = item;
    expected.createdAt = utc(2024, 3, 5);
    EXPECT_EQ(items.first(), expected);
    EXPECT_EQ(db->loadEmbeddings().value(item.id), QVector<double>({0.5, -1.0}));
    EXPECT_EQ(db->loadRichText().value(item.id), QByteArray("{\\rtf1 hi}"));
    EXPECT_EQ(value("SELECT embedding_model, modified_at FROM vesks"),
              QString("model-a|%1").arg(DateCoding::secondsSince1970(clock.now()), 0, 'f', 1));
}

TEST_F(LibraryDatabaseTest, RowsThatDoNotMapAreSkippedButStayCounted)
{
    const VeskItem good = bareItem("good", utc(2024, 1, 1));
    db->upsert(good);
    // Three of these rows cannot become items: one has a malformed id, one an unknown kind, and
    // one a kind in the wrong letter case. The fourth has a usable id in lower case and only its
    // two references are bad, so the item is kept without them.
    rawExecute(db->handle(),
               "INSERT INTO vesks (id, title, kind, created_at, modified_at, group_id, source_item_id) VALUES "
               "('not-a-uuid', 'bad id', 'text', 1, 1, NULL, NULL), "
               "('0A000000-0000-4000-8000-000000000001', 'video', 'video', 2, 2, NULL, NULL), "
               "('0A000000-0000-4000-8000-000000000002', 'upper kind', 'Text', 3, 3, NULL, NULL), "
               "('0a000000-0000-4000-8000-000000000003', 'bad group', 'url', 4, 4, 'nope', 'x');"
               "INSERT INTO vesk_groups VALUES ('broken', 'g', 1, 1);");
    const QVector<VeskItem> items = db->loadItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], good);
    EXPECT_EQ(items[1].title, "bad group");
    EXPECT_EQ(items[1].id, QUuid("0A000000-0000-4000-8000-000000000003"));
    EXPECT_FALSE(items[1].groupID.has_value());
    EXPECT_FALSE(items[1].sourceItemID.has_value());
    // A group with a malformed id is passed over in the same way.
    EXPECT_TRUE(db->loadGroups().isEmpty());

    db->clearAll();
    EXPECT_TRUE(db->isEmpty());
    rawExecute(db->handle(), "INSERT INTO vesks (id, title, kind, created_at, modified_at) "
                             "VALUES ('0A000000-0000-4000-8000-000000000001', 'video', 'video', 2, 2);");
    // isEmpty looks at the stored rows and not at what can be mapped, so it can be false while
    // loadItems returns nothing. An empty load is therefore no proof of an empty database.
    EXPECT_FALSE(db->isEmpty());
    EXPECT_TRUE(db->loadItems().isEmpty());
}

// Tens of thousands of memories, read in stretches side by side, come back exactly: newest first with equal times
// in the order saved, whatever the rows passed over between them, with the rich texts of every stretch.
TEST_F(LibraryDatabaseTest, ALargeLibraryLoadsInOrderAcrossUnmappableRows)
{
    QVector<VeskItem> saved;
    for (int i = 0; i < 25000; ++i) {
        // Seven neighbours share each second: items 0 to 6 have the start time, 7 to 13 one second
        // less, and so on. The list is thus already newest first, and since the ids are random,
        // only the order of saving can settle the ties.
        VeskItem item = bareItem(QStringLiteral("memory %1").arg(i), utc(2024, 1, 1).addSecs(-(i / 7)));
        if (i % 2)
            item.text = QStringLiteral("text of %1 ☂").arg(i);
        // Every number with remainder 1 after division by 4 is odd, so the text was set just above
        // and may be dereferenced.
        if (i % 4 == 1)
            item.searchableText = *item.text;
        if (i % 5 == 0)
            item.note = QStringLiteral("note %1").arg(i);
        if (i % 7 == 0)
            item.filePath = QStringLiteral("/files/%1.pdf").arg(i);
        saved.append(item);
    }
    db->saveAll(saved);
    QHash<QUuid, QByteArray> richTexts;
    // Picks items 0, 997, 1994 and so on up to 24925, which makes 26 rich texts spread over the
    // whole list.
    for (int i = 0; i < saved.size(); i += 997) {
        richTexts.insert(saved.at(i).id, QByteArrayLiteral("{\\rtf1 ") + QByteArray::number(i) + '}');
        db->updateRichText(richTexts.value(saved.at(i).id), saved.at(i).id);
    }
    rawExecute(db->handle(), QStringLiteral("INSERT INTO vesks (id, title, kind, created_at, modified_at) VALUES "
                                            "('not-a-uuid', 'bad id', 'text', %1, 1), "
                                            "('0A000000-0000-4000-8000-000000000001', 'video', 'video', %2, 1), "
                                            "('0A000000-0000-4000-8000-000000000002', 'video', 'video', %3, 1);")
                                 .arg(DateCoding::secondsSince1970(saved.at(2100).createdAt))
                                 .arg(DateCoding::secondsSince1970(saved.at(8190).createdAt))
                                 .arg(DateCoding::secondsSince1970(saved.at(16390).createdAt)));
    QHash<QUuid, QByteArray> loadedRichTexts;
    // With a pointer, loadItems also fills in the rich texts; the separate loadRichText below must
    // give the same result.
    EXPECT_EQ(db->loadItems(&loadedRichTexts), saved);
    EXPECT_EQ(loadedRichTexts, richTexts);
    EXPECT_EQ(db->loadRichText(), richTexts);
}

TEST_F(LibraryDatabaseTest, DeletingMemories)
{
    const VeskItem a = bareItem("a", utc(2024, 1, 1));
    const VeskItem b = bareItem("b", utc(2024, 1, 2));
    const VeskItem c = bareItem("c", utc(2024, 1, 3));
    db->saveAll({a, b, c});

    // An empty list must delete nothing, rather than become a statement without a condition.
    db->deleteItems({});
    EXPECT_EQ(db->loadItems().size(), 3);
    // An id that matches no row is passed over without an error and does not stop the others from
    // being deleted.
    db->deleteItems({a.id, c.id, QUuid::createUuid()});
    EXPECT_EQ(db->loadItems(), QVector<VeskItem>{b});
}

TEST_F(LibraryDatabaseTest, ClearingEmptiesEveryTableAndStaysUsable)
{
    const VeskItem item = bareItem("a", utc(2024, 1, 1));
    const VeskItem other = bareItem("b", utc(2024, 1, 2));
    db->saveAll({item, other});
    db->upsert(VeskGroup{QUuid::createUuid(), "g", utc(2024, 1, 1)});
    const VeskFaceClusterRecord pool{QUuid::createUuid(), {}, utc(2024, 1, 1), utc(2024, 1, 1)};
    db->upsert(pool);
    const VeskFaceRecord face{QUuid::createUuid(), item.id, pool.id, 0, 0, 0, 1, 1, 1, "m", {1}, utc(2024, 1, 1)};
    db->replaceFaces({face}, item.id);
    db->addRejection(face.id, pool.id);
    db->ignoreFace(face.id);
    db->markAnalyzed(item.id);
    // Both ends of a relationship are foreign keys to vesks, so two saved items are needed. The
    // row is written directly to give this table something to clear.
    rawExecute(db->handle(), QStringLiteral("INSERT INTO vesk_relationships VALUES ('%1', '%2', 'near', 1, 1);")
                                 .arg(uuidText(item.id), uuidText(other.id)));

    db->clearAll();
    // The table names come from the file itself, so a table added to the schema later is checked
    // without a change here.
    for (const QString &table : rows("SELECT name FROM sqlite_master WHERE type = 'table'"))
        EXPECT_EQ(value("SELECT count(*) FROM " + table), "0") << table.toStdString();
    db->upsert(item);
    EXPECT_EQ(db->loadItems(), QVector<VeskItem>{item});
}

TEST_F(LibraryDatabaseTest, GroupsRoundTripOldestFirstAndDeletingUngroups)
{
    const VeskGroup late{QUuid::createUuid(), "Work", utc(2024, 5, 1, 8, 0, 0, 5)};
    const VeskGroup early{QUuid::createUuid(), "Home", utc(2023, 5, 1)};
    db->upsert(late);
    db->upsert(early);
    EXPECT_EQ(db->loadGroups(), QVector<VeskGroup>({early, late}));

    VeskGroup renamed = late;
    renamed.name = "Office";
    // As with items, a later save may rename a group but must not move its creation date. With
    // 2020 taken over, it would sort ahead of the other group and no longer be last.
    renamed.createdAt = utc(2020, 1, 1);
    db->upsert(renamed);
    EXPECT_EQ(db->loadGroups().last(), VeskGroup({late.id, "Office", late.createdAt}));

    VeskItem member = bareItem("member", utc(2024, 1, 1));
    member.groupID = late.id;
    db->upsert(member);
    const QString modifiedBefore = value("SELECT modified_at FROM vesks");
    // Time has to move before the deletion; otherwise an unwanted update of modified_at would
    // write the same value and go unnoticed.
    clock.advance(5000);
    // No foreign key links group_id to vesk_groups, so deleteGroup has to clear the column of the
    // members itself.
    db->deleteGroup(late.id);
    EXPECT_EQ(db->loadGroups(), QVector<VeskGroup>{early});
    EXPECT_EQ(value("SELECT group_id, modified_at FROM vesks"), "NULL|" + modifiedBefore);
}

TEST_F(LibraryDatabaseTest, VectorsAreLittleEndianSinglePrecision)
{
    const VeskItem item = bareItem("v", utc(2024, 1, 1));
    db->upsert(item);
    // Holds an exact value, two that must be rounded, a very small one, and one above the largest
    // finite single-precision number of about 3.4e38, which becomes infinity in IEEE arithmetic.
    const QVector<double> vector{1.0, 0.1, -1.0 / 3.0, 1e-10, 3.5e38};
    db->updateEmbedding("Apple-NLEmbedding-English", vector, item.id);

    // Five elements of four bytes make 20. The first, 1.0, has the bit pattern 3F800000 and is
    // stored with its lowest byte first.
    EXPECT_EQ(value("SELECT length(embedding_blob), hex(substr(embedding_blob, 1, 4)) FROM vesks"), "20|0000803F");
    QVector<double> rounded;
    for (double element : vector)
        rounded.append(asFloat(element));
    EXPECT_EQ(db->loadEmbeddings().value(item.id), rounded);
    // Makes sure the rounding is visible at all; if 0.1 were kept in double precision, the
    // comparison above would prove nothing.
    EXPECT_NE(rounded[1], 0.1);

    // An empty vector is a zero-length blob that a load passes over; an unknown id is no error.
    db->updateEmbedding("m", {}, item.id);
    // The type is checked too, because an empty vector stored as NULL could not be told from one
    // that was never written.
    EXPECT_EQ(value("SELECT typeof(embedding_blob), length(embedding_blob) FROM vesks"), "blob|0");
    EXPECT_TRUE(db->loadEmbeddings().isEmpty());
    EXPECT_NO_THROW(db->updateEmbedding("m", {1.0}, QUuid::createUuid()));
}

TEST_F(LibraryDatabaseTest, VectorBlobLengthsThatAreNotAMultipleOfFour)
{
    const VeskItem ten = bareItem("ten", utc(2024, 1, 1));
    const VeskItem three = bareItem("three", utc(2024, 1, 2));
    db->saveAll({ten, three});
    // The first blob has 10 bytes: two whole elements, 1.0 and -2.0, and two bytes left over that
    // are dropped. The second has three bytes and so no whole element.
    rawExecute(db->handle(), QStringLiteral("UPDATE vesks SET embedding_blob = x'0000803F000000C0FFFF' WHERE id = '%1';"
                                            "UPDATE vesks SET embedding_blob = x'0000C0' WHERE id = '%2';")
                                 .arg(uuidText(ten.id), uuidText(three.id)));
    const auto vectors = db->loadEmbeddings();
    EXPECT_EQ(vectors.value(ten.id), QVector<double>({1.0, -2.0}));
    // Unlike a zero-length blob, which is left out of the result, this one keeps its entry with an
    // empty vector.
    ASSERT_TRUE(vectors.contains(three.id));
    EXPECT_TRUE(vectors.value(three.id).isEmpty());

    EXPECT_EQ(SQLiteDatabase::vectorFromBlob(QByteArray::fromHex("0000803F000000C0FFFF").constData(), 10),
              QVector<double>({1.0, -2.0}));
    EXPECT_EQ(SQLiteDatabase::vectorBlob({1.0, -2.0}).toHex(), "0000803f000000c0");
}

TEST_F(LibraryDatabaseTest, RichTextRoundTripsByteForByte)
{
    const VeskItem a = bareItem("a", utc(2024, 1, 1));
    const VeskItem b = bareItem("b", utc(2024, 1, 2));
    const VeskItem c = bareItem("c", utc(2024, 1, 3));
    db->saveAll({a, b, c});
    // The length is given because the constructor would otherwise stop at the NUL in the middle.
    // The bytes ff and 80 are not valid UTF-8 here, so handling the data as text would damage
    // them.
    const QByteArray rtf("{\\rtf1\\ansi \0\xff\x80 tail}", 20);
    db->updateRichText(rtf, a.id);
    db->updateRichText(QByteArray("x"), b.id);
    db->updateRichText(std::nullopt, b.id);
    // An empty array is a value and is stored as a zero-length blob, while nullopt above sets the
    // column to NULL. The load passes over both, so only the raw query can tell them apart.
    db->updateRichText(QByteArray(), c.id);

    EXPECT_EQ(db->loadRichText(), (QHash<QUuid, QByteArray>{{a.id, rtf}}));
    EXPECT_EQ(rows("SELECT title, typeof(rich_text_rtf), length(rich_text_rtf) FROM vesks ORDER BY title"),
              QStringList({"a|blob|20", "b|null|NULL", "c|blob|0"}));
    EXPECT_NO_THROW(db->updateRichText(rtf, QUuid::createUuid()));
}

// A step that fails part-way through a load is the load's error, never a shorter result.
TEST_F(LibraryDatabaseTest, AStepErrorInAnyLoadIsReported)
{
    QVector<VeskItem> items;
    for (int i = 0; i < 40; ++i)
        items.append(bareItem(QString::number(i), utc(2024, 1, 1).addSecs(i)));
    db->saveAll(items);
    // One id serves as item, group, cluster and face, which is possible because these are separate
    // tables. The calls follow the foreign keys: the cluster before its face, the face before its
    // rejection and ignore mark.
    for (const VeskItem &item : items) {
        db->upsert(VeskGroup{item.id, item.title, item.createdAt});
        db->updateEmbedding("m", {1, 2}, item.id);
        db->updateRichText(QByteArray("rtf"), item.id);
        const VeskFaceClusterRecord pool{item.id, item.title, item.createdAt, item.createdAt};
        db->upsert(pool);
        const VeskFaceRecord face{item.id, item.id, pool.id, 0, 0, 0, 1, 1, 1, "m", {1}, item.createdAt};
        db->replaceFaces({face}, item.id);
        db->addRejection(face.id, pool.id);
        db->ignoreFace(face.id);
        db->markAnalyzed(item.id);
    }

    // Each loader is wrapped in a function without a result, so that the same check can run on all
    // of them.
    const struct
    {
        const char *name;
        std::function<void()> load;
    } loads[] = {
        {"items", [&] { db->loadItems(); }},
        {"groups", [&] { db->loadGroups(); }},
        {"embeddings", [&] { db->loadEmbeddings(); }},
        {"rich text", [&] { db->loadRichText(); }},
        {"faces", [&] { db->loadFaces(); }},
        {"clusters", [&] { db->loadClusters(); }},
        {"rejections", [&] { db->loadRejections(); }},
        {"ignored", [&] { db->loadIgnoredFaceIDs(); }},
        {"analysed", [&] { db->loadAnalyzedItemIDs(); }},
    };
    for (const auto &load : loads) {
        SCOPED_TRACE(load.name);
        // Interrupts the engine after a few rows have been read.
        int ticks = 0;
        // The handler is called after every instruction of SQLite's virtual machine. It returns 0
        // for the first 25 calls and 1 from the 26th, which makes the running step fail as
        // interrupted. Forty rows in each table keep a load busy well beyond that point.
        sqlite3_progress_handler(
            db->handle(), 1, [](void *counter) { return ++*static_cast<int *>(counter) > 25 ? 1 : 0; }, &ticks);
        DatabaseError error = expectDatabaseError(load.load);
        // The handler must be removed before the next load and before ticks goes out of scope, as
        // the connection would otherwise keep a pointer to a dead variable.
        sqlite3_progress_handler(db->handle(), 0, nullptr, nullptr);
        // Confirms that the handler really reached its limit, so the error came from the
        // interruption.
        EXPECT_GT(ticks, 25);
        EXPECT_EQ(error.errorCase(), DatabaseError::Case::stepFailed);
        EXPECT_EQ(error.description(), "Could not complete NOLVARIS database command: interrupted");
        EXPECT_NO_THROW(load.load()); // the same load succeeds once the engine runs undisturbed
    }
}
