/*
 * Checks what opening the store does with memories already on disk: an old JSON list beside the
 * database is brought in, and file memories whose names end in a picture extension become images.
 * A test first lays down its starting state, as a JSON file or as database rows, and only then
 * calls openStore(), since the work under test happens during that call. Results are compared in
 * three places: the items the store shows, the rows in the database, and the files left in the
 * library folder. Calling store.reset() and then openStore() stands for quitting and launching
 * again on the same folder.
 */
#include "StoreTestSupport.h"

#include <QCryptographicHash>

namespace {

class StoreLoadingTest : public StoreTest
{
protected:
    QString legacyPath() const { return libraryFolder() + QStringLiteral("/vesks.json"); }
    QString migratedPath() const { return libraryFolder() + QStringLiteral("/vesks-migrated.json"); }
    // Makes the library folder first, because a test may call this before any store has created
    // it. A failed ASSERT_TRUE returns from this helper only, so the calling test runs on and
    // fails at its later checks.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(libraryFolder());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // The marker keeps a file that cannot be opened apart from an empty one, which reads as an
        // empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Keeps the store's own order, so comparing the list checks sorting as well as content.
    QStringList titles() const
    {
        QStringList result;
        for (const VeskItem &item : store->items())
            result << item.title;
        return result;
    }
};

// The entries differ on purpose. The first id is in lower case, though the database is expected to
// hold it in upper case. The second time has an offset: 10:00 at +02:00 is 08:00 UTC, stored as
// 1709712000. The first and third share one time, 1709647620, so only their place in the file can
// order them.
const QByteArray threeMemories = R"([
 {"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","title":"first","kind":"text","createdAt":"2024-03-05T14:07:00Z",
  "searchableText":"","note":"a","text":"hello"},
 {"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3302","title":"second","kind":"url","createdAt":"2024-03-06T10:00:00+02:00",
  "searchableText":"s","note":"","urlString":"https://example.org","groupID":null},
 {"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3303","title":"third","kind":"file","createdAt":"2024-03-05T14:07:00Z",
  "searchableText":"","note":"","filePath":"/tmp/x.pdf"}
])";

TEST_F(StoreLoadingTest, ValidLegacyFileIsMigratedAndMovedAside)
{
    writeFile(legacyPath(), threeMemories);
    openStore();

    // Newest first; the two equal times keep their file order.
    EXPECT_EQ(titles(), (QStringList{"second", "first", "third"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT id, title, created_at FROM vesks ORDER BY title;")),
              (QStringList{"3F2504E0-4F89-41D3-9A0C-0305E82C3301|first|1709647620.0",
                           "3F2504E0-4F89-41D3-9A0C-0305E82C3302|second|1709712000.0",
                           "3F2504E0-4F89-41D3-9A0C-0305E82C3303|third|1709647620.0"}));
    EXPECT_FALSE(QFile::exists(legacyPath()));
    // Compared byte for byte: the file is moved as it was, not written anew from the memories
    // read.
    EXPECT_EQ(readFile(migratedPath()), threeMemories);
    EXPECT_EQ(logCount(QStringLiteral("Vesk SQLite")), 0);
}

TEST_F(StoreLoadingTest, RefusedLegacyFilesStayForTheNextLaunch)
{
    // Each case has one defect. In the first, only the second element lacks its note while the
    // first is sound, so the expected count of 0 rows shows that a file is taken whole or not at
    // all.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"element without note",
         R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","title":"a","kind":"text","createdAt":"2024-03-05T14:07:00Z","searchableText":"","note":""},
             {"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3302","title":"b","kind":"text","createdAt":"2024-03-05T14:07:00Z","searchableText":""}])"},
        {"fractional seconds",
         R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","title":"a","kind":"text","createdAt":"2024-03-05T14:07:00.5Z","searchableText":"","note":""}])"},
        {"no time zone",
         R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","title":"a","kind":"text","createdAt":"2024-03-05T14:07:00","searchableText":"","note":""}])"},
        {"not an array", R"({"memories":[]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs empty folders, or the database and JSON file of the previous case would
        // still be there. The log is cleared too, so that the count of 1 belongs to this case
        // alone.
        TestEnvironment::resetFolders();
        log.clear();
        writeFile(legacyPath(), c.bytes);
        openStore();
        EXPECT_TRUE(store->items().isEmpty());
        EXPECT_EQ(logCount(QStringLiteral("Vesk SQLite load/migration error: ")), 1);
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesks;")), QStringList{"0"});
        EXPECT_EQ(readFile(legacyPath()), c.bytes);
        EXPECT_FALSE(QFile::exists(migratedPath()));
        // Ends this store before the next round resets the folders it works in.
        store.reset();
    }
}

TEST_F(StoreLoadingTest, FailedMigrationIsRetriedEvenAfterACapture)
{
    // This entry has no createdAt, searchableText or note, so the first launch refuses it.
    writeFile(legacyPath(), R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","title":"legacy","kind":"text"}])");
    openStore();
    EXPECT_EQ(logCount(QStringLiteral("Vesk SQLite load/migration error: ")), 1);
    // A capture during the failed run makes the database non-empty.
    EXPECT_EQ(static_cast<Library &>(*store).insertNewItem(makeItem(QStringLiteral("captured"), utc(2026, 1, 1))), VeskStore::Insertion::stored);
    store.reset();

    // The user (or a fixed build) repairs the file; the next launch still migrates it.
    writeFile(legacyPath(), threeMemories);
    openStore();
    // The capture from 2026 leads, followed by the three memories from 2024. A database that
    // already holds rows therefore does not stop the migration.
    EXPECT_EQ(titles(), (QStringList{"captured", "second", "first", "third"}));
    EXPECT_FALSE(QFile::exists(legacyPath()));
    EXPECT_EQ(readFile(migratedPath()), threeMemories);
}

TEST_F(StoreLoadingTest, MigrationKeepsRowsAlreadyInTheDatabase)
{
    // Same id and time as "first" in the JSON but another title and note, so it shows which side
    // wins when both have the memory.
    VeskItem existing = makeItem(QStringLiteral("edited since"), utc(2024, 3, 5, 14, 7));
    existing.id = QUuid::fromString(QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
    existing.note = QStringLiteral("kept");
    seed({existing});
    writeFile(legacyPath(), threeMemories);
    openStore();

    EXPECT_EQ(rows(QStringLiteral("SELECT title, note FROM vesks WHERE id = '3F2504E0-4F89-41D3-9A0C-0305E82C3301';")),
              QStringList{"edited since|kept"});
    // One row was there and two were added; the entry with the known id is skipped.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesks;")), QStringList{"3"});
    EXPECT_EQ(titles(), (QStringList{"second", "edited since", "third"}));
    EXPECT_FALSE(QFile::exists(legacyPath()));
}

TEST_F(StoreLoadingTest, EmptyLegacyListIsMovedAsideAndOldCopyReplaced)
{
    writeFile(migratedPath(), "old copy");
    writeFile(legacyPath(), "[]");
    openStore();
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesks;")), QStringList{"0"});
    EXPECT_FALSE(QFile::exists(legacyPath()));
    EXPECT_EQ(readFile(migratedPath()), QByteArray("[]"));
    EXPECT_EQ(logCount(QStringLiteral("Vesk")), 0);
}

TEST_F(StoreLoadingTest, EmptyLibraryWithoutLegacyFileLogsNothing)
{
    openStore();
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("Vesk")), 0);
}

TEST_F(StoreLoadingTest, FailedMoveLeavesTheLegacyFileAndKeepsTheMigratedMemories)
{
    writeFile(legacyPath(), threeMemories);
    // A folder in the way of the moved file cannot be removed as a file.
    QDir().mkpath(migratedPath() + QStringLiteral("/inside"));
    openStore();
    // The rows stay although the move failed: the migration is not undone for the sake of the
    // file.
    EXPECT_EQ(store->items().size(), 3);
    EXPECT_EQ(logCount(QStringLiteral("Vesk legacy JSON archive error: ")), 1);
    EXPECT_TRUE(QFile::exists(legacyPath()));
}

// A legacy file that stays in place (it could not be moved aside) must not bring back what the user
// deleted or cleared since its one migration.
TEST_F(StoreLoadingTest, ALegacyFileIsMigratedOnlyOnce)
{
    writeFile(legacyPath(), threeMemories);
    const QString blocker = migratedPath() + QStringLiteral("/inside");
    QDir().mkpath(blocker);
    openStore();
    ASSERT_EQ(store->items().size(), 3);
    ASSERT_TRUE(QFile::exists(legacyPath()));
    // The table records the SHA-256 of the file's bytes, by which a file left in place can be
    // known as already migrated.
    EXPECT_EQ(rows(QStringLiteral("SELECT sha256 FROM vesk_legacy_migrations;")),
              QStringList{QString::fromLatin1(QCryptographicHash::hash(threeMemories, QCryptographicHash::Sha256).toHex())});

    // The first item is "second", the newest, so "first" and "third" are what the next launch must
    // show.
    store->select(store->items().first().id);
    store->deleteItems(QSet<QUuid>(store->selectedIDs()));
    store.reset();
    openStore();
    EXPECT_EQ(titles(), (QStringList{"first", "third"}));

    // Now the table of memories is empty while the JSON file is still there. An empty library must
    // not be taken as a sign that the file was never migrated.
    store->clearLibrary();
    store.reset();
    openStore();
    EXPECT_TRUE(store->items().isEmpty());

    // Once the way is free, the file is moved aside; nothing comes back.
    QDir(migratedPath()).removeRecursively();
    store.reset();
    openStore();
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(QFile::exists(legacyPath()));
    EXPECT_EQ(readFile(migratedPath()), threeMemories);
}

// Which rows exist is asked of the table itself: a row the load passes over is never overwritten.
TEST_F(StoreLoadingTest, MigrationKeepsRowsTheLoadPassesOver)
{
    QDir().mkpath(libraryFolder());
    {
        // The inner scope closes this connection before the store opens the database.
        SQLiteDatabase db(libraryFolder(), clock);
        rawExecute(db.handle(), QStringLiteral("INSERT INTO vesks (id, title, kind, created_at, modified_at) VALUES "
                                               "('3F2504E0-4F89-41D3-9A0C-0305E82C3301', 'from a newer build', "
                                               "'hologram', 1700000000, 1700000000);"));
    }
    writeFile(legacyPath(), threeMemories);
    openStore();
    // Only two of the three rows show, as the load passes over the kind "hologram". Had the
    // migration looked for known ids among the loaded items, "first" would have seemed new and
    // replaced that row.
    EXPECT_EQ(titles(), (QStringList{"second", "third"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT title, kind FROM vesks WHERE id = '3F2504E0-4F89-41D3-9A0C-0305E82C3301';")),
              QStringList{"from a newer build|hologram"});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesks;")), QStringList{"3"});
}

TEST_F(StoreLoadingTest, FileMemoriesWithPictureExtensionsBecomeImages)
{
    VeskItem photo = makeItem(QStringLiteral("photo"), utc(2024, 1, 4), VeskKind::file);
    photo.filePath = QStringLiteral("/lib/Items/x/Holiday.final.JPG");
    VeskItem pdf = makeItem(QStringLiteral("pdf"), utc(2024, 1, 3), VeskKind::file);
    pdf.filePath = QStringLiteral("/lib/Items/x/report.pdf");
    // A text memory with a picture's path: the kind must be file before the extension counts.
    VeskItem note = makeItem(QStringLiteral("note"), utc(2024, 1, 2), VeskKind::text);
    note.filePath = QStringLiteral("/lib/Items/x/a.png");
    VeskItem pathless = makeItem(QStringLiteral("pathless"), utc(2024, 1, 1), VeskKind::file);
    seed({photo, pdf, note, pathless});
    openStore();

    QStringList kinds;
    for (const VeskItem &item : store->items())
        kinds << item.title + QLatin1Char('=') + rawText(item.kind);
    EXPECT_EQ(kinds, (QStringList{"photo=image", "pdf=file", "note=text", "pathless=file"}));
    // The new kind is written to the database too, not only shown.
    EXPECT_EQ(rows(QStringLiteral("SELECT title, kind FROM vesks ORDER BY created_at DESC;")),
              (QStringList{"photo|image", "pdf|file", "note|text", "pathless|file"}));
    // Loading and converting together count as one change.
    EXPECT_EQ(snapshots.changes, 1);
}

// A large library's names are read in parts side by side: pictures at the parts' edges and between are all found,
// and nothing else changes.
TEST_F(StoreLoadingTest, PictureNamesAreFoundThroughoutALargeLibrary)
{
    constexpr int count = 20000;
    // The pairs lie on both sides of 8192, 10000 (half the library) and 16384, and the first and
    // last items are included. The loop adds the multiples of 997 up to 19940, which makes 29
    // pictures in all.
    QSet<int> pictures{0, 1, 8191, 8192, 9999, 10000, 16383, 16384, count - 1};
    for (int i = 0; i < count; i += 997)
        pictures.insert(i);
    {
        SQLiteDatabase db(libraryFolder(), clock);
        // One transaction for all 20000 rows, since committing each by itself would be far slower.
        db.transaction([&] {
            for (int i = 0; i < count; ++i) {
                // Each item is a second older than the one before, so newest first puts item i at
                // position i and the chosen numbers are also positions in the loaded list.
                VeskItem item = makeItem(QString::number(i), utc(2026, 1, 1).addSecs(-i), VeskKind::file);
                item.filePath = QStringLiteral("/lib/Items/%1/file.%2").arg(i).arg(pictures.contains(i) ? "png" : "pdf");
                db.upsert(item);
            }
        });
    }
    openStore();
    ASSERT_EQ(store->items().size(), count);
    QSet<int> images;
    for (const VeskItem &item : store->items())
        if (item.kind == VeskKind::image)
            images.insert(item.title.toInt());
    EXPECT_EQ(images, pictures);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesks WHERE kind = 'image';")),
              QStringList{QString::number(pictures.size())});
}

// The extension is the end of the file's name, after its last dot, in any case; a folder's name does not count.
TEST_F(StoreLoadingTest, PictureExtensionsAreReadFromTheNameAloneInAnyCase)
{
    struct Case
    {
        const char *path;
        bool picture;
    };
    // The less plain cases: "dir.jpg/file" has its dot in the folder's name only, "x.jpeg.pdf"
    // counts as pdf, "jpĝ" must not pass for "jpg", and ".heic" is a picture although nothing
    // stands before the dot.
    const Case cases[] = {
        {"/lib/a.JPG", true},      {"/lib/b.Tiff", true},       {"/lib/ünï.png", true},
        {"/lib/c.txt", false},     {"/lib/noext", false},       {"/lib/dir.jpg/file", false},
        {"/lib/x.jpeg.pdf", false}, {"/lib/weird.jpĝ", false},   {"/lib/.heic", true},
    };
    QVector<VeskItem> seeded;
    int minute = 0;
    for (const Case &c : cases) {
        // The path serves as the title as well, so each case can be found again after loading
        // whatever its position.
        VeskItem item = makeItem(QString::fromUtf8(c.path), utc(2026, 1, 1, 0, minute++), VeskKind::file);
        item.filePath = QString::fromUtf8(c.path);
        seeded.append(item);
    }
    seed(seeded);
    openStore();
    for (const Case &c : cases) {
        const auto found = std::find_if(store->items().cbegin(), store->items().cend(),
                                        [&](const VeskItem &item) { return item.title == QString::fromUtf8(c.path); });
        // Must be an ASSERT: it leaves the test before the end iterator would be dereferenced
        // below.
        ASSERT_NE(found, store->items().cend()) << c.path;
        EXPECT_EQ(found->kind, c.picture ? VeskKind::image : VeskKind::file) << c.path;
        EXPECT_EQ(rows(QStringLiteral("SELECT kind FROM vesks WHERE id = '%1';").arg(uuidText(found->id))),
                  QStringList{c.picture ? "image" : "file"})
            << c.path;
    }
}

} // namespace
